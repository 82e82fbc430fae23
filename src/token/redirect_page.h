#pragma once

#include <QByteArray>
#include <QString>

namespace lumo {

// The page served at the redirect address. Its script takes the token out of the address's
// fragment and, when the fragment's `state` is `state`, copies "oauth:" and the token to the
// clipboard and closes the tab. Another state, none, or more than one, or a page made without a
// state: nothing is copied, and the page says that the answer is not one to this program's
// request (any web page can send the browser to the redirect address with a token of its own).
QString redirectPage(QStringView state = {});
QByteArray redirectPageUtf8(QStringView state = {});

// `text` as a JavaScript string literal, quotes included, safe inside a script element.
QString jsStringLiteral(QStringView text);

} // namespace lumo
