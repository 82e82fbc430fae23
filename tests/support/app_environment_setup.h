#pragma once

#include "app_environment.h"

namespace lumo::test {

class HttpsHost;
class TempFolder;

// The window's environment in a test: the executable "lumoSetup", the token key "token.key" and
// the proof key "proof.key" inside `folder` (so the template, the settings file and the keys are
// the test's own), the build's addresses otherwise.
AppEnvironment appEnvironment(const TempFolder &folder);

// The same, with the token's validation answered by `host` (trusted through its CA), the redirect
// page server on a port nothing else listens on, and a registered Twitch application, so that
// a token request can run from the button to the validated account.
AppEnvironment appEnvironment(const TempFolder &folder, const HttpsHost &host);

} // namespace lumo::test
