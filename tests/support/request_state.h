#pragma once

#include <QStringView>
#include <algorithm>

namespace lumo::test {

// A text newRequestState() could have made: 43 characters of base64url without padding.
inline bool isRequestState(QStringView state)
{
    return state.size() == 43 && std::all_of(state.begin(), state.end(), [](QChar c) {
               return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                      (c >= u'0' && c <= u'9') || c == u'-' || c == u'_';
           });
}

} // namespace lumo::test
