#pragma once

#include <QByteArray>
#include <QString>

namespace lumo {

// The page served at the redirect address. Its script takes the token and the state out of the
// address's fragment and hands both to the redirect server with a POST of its own origin, then
// closes the tab. A state the server refuses, none, or more than one: nothing is handed over or
// copied, and the page says that the answer is not one to this program's request (any web page
// can send the browser to the redirect address with a token of its own). When the POST fails on
// its way, the page copies "oauth:" and the token to the clipboard instead.
QString redirectPage();
QByteArray redirectPageUtf8();

} // namespace lumo
