/*
 * Fills an environment from the build's constants and the default paths, then derives folders and
 * files from its executablePath anew at each call, so a changed path is followed at once.
 */
#include "app_environment.h"

#include "build_info.h"
#include "paths.h"

using namespace Qt::StringLiterals;

namespace lumo {

AppEnvironment AppEnvironment::forExecutable(const QString &executablePath)
{
    AppEnvironment env;
    env.executablePath = executablePath;
    env.secretKeyPath = paths::defaultSecretKeyPath();
    env.proofKeyPath = paths::defaultProofKeyPath();
    env.validateUrl = QUrl(validateAddress());
    // Views compare the characters themselves; only an id that differs from the placeholder's text
    // sets this true.
    env.twitchAppRegistered =
        QStringView(build::TwitchClientId) != QStringView(build::PlaceholderClientId);
    env.latestReleaseUrl = QUrl(QString::fromUtf16(build::latestReleaseUrl));
    return env;
}

QString AppEnvironment::executableFolder() const
{
    return paths::folderOf(executablePath);
}

QString AppEnvironment::installFolderDefault() const
{
    return paths::defaultInstallFolder(executableFolder());
}

paths::SettingsFiles AppEnvironment::settingsFiles() const
{
    return paths::settingsFilesFor(executablePath);
}

QString AppEnvironment::templatePath() const
{
    return paths::templatePathIn(executableFolder());
}

} // namespace lumo
