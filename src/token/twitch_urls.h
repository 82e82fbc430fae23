#pragma once

#include <QString>

// The Twitch addresses of the implicit grant, built from the build-time client id and hosts.
namespace lumo {

// The port of the redirect address registered with Twitch (http://localhost:13515).
inline constexpr quint16 RedirectPort = 13515;

QString AuthorizeUrl();
QString SignInUrl();
QString ValidateUrl();

} // namespace lumo
