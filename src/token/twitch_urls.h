#pragma once

#include <QString>

// The Twitch addresses of the implicit grant, built from the build-time client id and hosts.
namespace lumo {

// The port of the redirect address registered with Twitch (http://localhost:13515).
inline constexpr quint16 RedirectPort = 13515;

// A fresh `state` for one token request: 256 bits from the system's CSPRNG, as base64url
// without padding (43 characters of A-Z a-z 0-9 - _, the same after any URL encoding). Twitch
// returns it in the redirect's fragment; the redirect page copies the token only when it matches,
// so that an answer planted by another page is not taken for the user's own.
QString newRequestState();

QString authorizeUrl(const QString &state);
QString signInUrl(const QString &state);
QString validateAddress();

} // namespace lumo
