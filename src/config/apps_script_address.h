#pragma once

#include <QString>
#include <QStringView>
#include <optional>

namespace lumo {

// The key of a Google Apps Script web app that `text` is the address of, or nothing when it is
// no such address. The Apps Script editor hands out the whole address
// (`https://script.google.com/macros/s/KEY/exec`), where the window asks for the key alone.
// Taken, once white space around the text is dropped, is the web-app host, with `https://` or
// `http://` before it, then `/macros/s/KEY/exec` or `/dev` (a Workspace account's
// `/a/macros/DOMAIN/s/KEY/…` too), then at most one `/` and a query or fragment without white
// space. The scheme and the host are compared in any case of ASCII letters. KEY is ASCII letters,
// digits, `-` and `_`. Anything else is no address: another host, a port, a user name, a deeper
// path, a key with other characters.
std::optional<QString> keyFromWebAppAddress(QStringView text);

} // namespace lumo
