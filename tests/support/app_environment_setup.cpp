/*
 * Keeps the program under test inside the test's own folder; the second form starts from the
 * first, sends token validation to the given host and picks a free redirect port, so that host
 * must already know its port.
 */
#include "app_environment_setup.h"

#include "https_host.h"
#include "raw_socket.h"
#include "temp_folder.h"

using namespace Qt::StringLiterals;

namespace lumo::test {

AppEnvironment appEnvironment(const TempFolder &folder)
{
    AppEnvironment env = AppEnvironment::forExecutable(folder.file(u"lumoSetup"_s));
    env.secretKeyPath = folder.file(u"token.key"_s);
    env.proofKeyPath = folder.file(u"proof.key"_s);
    return env;
}

AppEnvironment appEnvironment(const TempFolder &folder, const HttpsHost &host)
{
    AppEnvironment env = appEnvironment(folder);
    env.validateUrl = host.url(u"/oauth2/validate"_s);
    env.caFile = host.caFile();
    env.redirectPort = freePort();
    env.twitchAppRegistered = true;
    return env;
}

} // namespace lumo::test
