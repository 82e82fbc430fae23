#pragma once

#include <QByteArray>
#include <QString>

namespace lumo {

// The page served at the redirect address. Its script takes the token out of the address's
// fragment, copies "oauth:" and the token to the clipboard and closes the tab.
const QString &RedirectPage();
const QByteArray &RedirectPageUtf8();

} // namespace lumo
