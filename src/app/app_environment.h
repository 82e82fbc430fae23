#pragma once

#include "paths.h"
#include "twitch_urls.h"

#include <QString>
#include <QUrl>

namespace lumo {

// What the window needs from outside: where the executable lives (the template and the settings
// file sit beside it), where the token key is kept, and the endpoints it talks to. The program
// fills it from the build-time settings; tests point it at temporary folders and local servers.
struct AppEnvironment
{
    QString executablePath;
    QString secretKeyPath;
    QString proofKeyPath; // the key proving the install's records and marks (ProofKey)
    QUrl validateUrl;
    QUrl latestReleaseUrl;
    QString caFile; // extra CA bundle for HTTPS; empty: the system store
    quint16 redirectPort = RedirectPort;
    // False when the build has no Twitch application id of its own (the placeholder).
    bool twitchAppRegistered = false;
    int watcherLifetimeMs = 10 * 60 * 1000; // how long a token request waits for the token
    int clipboardDeadlineMs = 2000; // how long one look at the clipboard waits for its owner

    static AppEnvironment forExecutable(const QString &executablePath);

    QString executableFolder() const;
    QString installFolderDefault() const; // without its trailing separator
    paths::SettingsFiles settingsFiles() const;
    QString templatePath() const;
};

} // namespace lumo
