#pragma once

#include <QString>

// The Twitch addresses of the implicit grant, built from the build-time client id and hosts.
namespace lumo {

QString AuthorizeUrl();
QString SignInUrl();
QString ValidateUrl();

} // namespace lumo
