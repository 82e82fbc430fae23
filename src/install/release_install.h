#pragma once

#include "config_builder.h"
#include "http_client.h"
#include "proof_key.h"
#include "swap_outcome.h"

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QUrl>
#include <QWaitCondition>
#include <functional>

namespace lumo {

// The download address of the release that `realUrl` names: realUrl + "/paroLumo_windows.zip",
// with every "releases/tag/" turned into "releases/download/".
QString downloadAddress(const QString &realUrl);

// The worker of one install command: finds the newest release by where the
// latest-release page redirects, downloads its archive into the install folder as it arrives,
// expands it beside the release it replaces, swaps the two with renames, checks that paroLumo.exe
// came with it and removes the archive. One install runs per folder at a time; an update found
// stopped half-way is finished (or undone) first. It never touches a widget: it reports through
// queued signals, and its outcome is read after `finished`.
class ReleaseInstall : public QThread
{
    Q_OBJECT

public:
    struct Settings
    {
        QString installFolder; // the folder as typed; the install works on its real path
        // Run once the folder's install lock is held, before the download: writes config.py and
        // says what the write did to the config.py it replaced. A failure (lumo::Error) is
        // reported by configFinished; the install goes on.
        std::function<ConfigReplacement()> writeConfig;
        QUrl latestReleaseUrl;
        HttpOptions http;
        ProofKey proofKey; // proves the swap's record and what the install makes in the folder
        std::chrono::milliseconds releasePageTimeLimit{60000}; // the whole first request
    };

    struct Outcome
    {
        bool installed = false;
        QString reason;                  // Japanese, when not installed
        QString releaseUrl;              // the last address a redirect led to
        bool cancelled = false;          // the user chose not to update an earlier install
        QString backupFolder;            // where an update kept the files it replaced
        QString recovery;                // what was done about an update found stopped half-way
        std::optional<SwapOutcome> swap; // what the swap did, once it started
    };

    explicit ReleaseInstall(Settings settings, QObject *parent = nullptr);
    ~ReleaseInstall() override;

    // The redirect rule: a target holding "404.htm" is refused; any other is recorded.
    bool acceptRedirect(const QString &dest, int numRedirect);

    // Read after `finished` only: the thread writes it while it runs.
    Outcome outcome() const { return m_outcome; }

    // The user's answer to updateQuestion; any thread.
    void answerUpdate(bool update);

Q_SIGNALS:
    void statusChanged(const QString &text);
    // writeConfig has run: `error` (Japanese) says why it failed when not `written`; `copy` is
    // where the config.py it replaced was kept; `cevioTurnedOff`, that the replaced one read
    // aloud with CeVIO and the new one with gTTS.
    void configFinished(bool written, const QString &error, const QString &copy,
                        bool cevioTurnedOff);
    // Files of the archive are in the install folder already: whether to update the install,
    // keeping the replaced files in a new backup folder inside it. The worker waits for
    // answerUpdate (or for the window to close, which cancels).
    void updateQuestion(const QStringList &existing);
    // At a bounded rate; total is -1 while unknown.
    void progressChanged(qint64 received, qint64 total);

protected:
    void run() override;

private:
    void install();
    void download(const QString &zipPath);
    bool askUpdate(const QStringList &existing);
    // The archive and its note, once this install wrote them.
    void removeDownload();

    Settings m_settings;
    QString m_zipPath; // in the folder's real path, once known
    QString m_realUrl;
    bool m_zipWritten = false;
    bool m_zipNoteWritten = false;
    Outcome m_outcome;
    enum class Answer { Pending, Yes, No } m_answer = Answer::Pending;
    QMutex m_answerMutex;
    QWaitCondition m_answered;
};

} // namespace lumo
