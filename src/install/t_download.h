#pragma once

#include "http_client.h"

#include <QString>
#include <QThread>
#include <QUrl>
#include <memory>

namespace lumo {

// The download address of the release that `realUrl` names: realUrl + "/paroLumo_windows.zip",
// with every "releases/tag/" turned into "releases/download/".
QString downloadAddress(const QString &realUrl);

// `tDownload`, the worker of one install command: finds the newest release by where the
// latest-release page redirects, downloads its archive, writes it into the install folder,
// expands it there, checks that paroLumo.exe came with it and removes the archive. It never touches
// a widget: it reports through queued signals, and its outcome is read after `finished`.
class tDownload : public QThread
{
    Q_OBJECT

public:
    struct Settings
    {
        QString InstallFolder; // file names are appended to it directly
        QUrl LatestReleaseURL;
        HttpOptions http;
        std::chrono::milliseconds releasePageTimeLimit{60000}; // the whole first request
    };

    struct Outcome
    {
        bool installed = false;
        QString reason;  // Japanese, when not installed
        QString RealURL; // the last address a redirect led to
    };

    explicit tDownload(Settings settings, QObject *parent = nullptr);
    ~tDownload() override;

    // The redirect rule: a target holding "404.htm" is refused; any other is recorded.
    bool ReleaseRedirect(const QString &dest, int numRedirect);

    const QString &InstallFolder() const { return m_settings.InstallFolder; }
    // Read after `finished` only: the thread writes it while it runs.
    Outcome outcome() const { return m_outcome; }

Q_SIGNALS:
    void statusChanged(const QString &text);
    // At a bounded rate; total is -1 while unknown.
    void progressChanged(qint64 received, qint64 total);

protected:
    void run() override;

private:
    void install();

    Settings m_settings;
    std::unique_ptr<HttpClient> htp;
    QString m_realUrl;
    bool m_zipWritten = false;
    Outcome m_outcome;
};

} // namespace lumo
