#pragma once

#include <QString>
#include <QStringView>
#include <optional>

namespace lumo {

// Whether `text` is a Twitch login, the name the bot joins a channel by: 4 to 25 ASCII letters,
// digits or underscores.
bool isTwitchLogin(QStringView text);

// The login a Twitch channel address names, as written (its case kept), or nothing when `text`
// is no such address. Taken, once white space around the text is dropped (a paste often brings
// a line break), is `twitch.tv/NAME`, with `www.` or `m.` before the host, with `http://` or
// `https://` before that, and after NAME at most one `/`, then a query (`?…`) or a fragment
// (`#…`) without white space. The scheme and the host are compared in any case of ASCII letters
// only. Anything else is no channel address: another host (`evil.example/twitch.tv/NAME`,
// `twitch.tv.evil.example/NAME`), a port, a user name, a deeper path (`twitch.tv/NAME/videos`),
// or a NAME that is no Twitch login (`twitch.tv/`, full-width letters).
std::optional<QString> loginFromChannelAddress(QStringView text);

} // namespace lumo
