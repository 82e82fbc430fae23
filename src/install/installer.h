#pragma once

#include "http_client.h"
#include "installer_settings.h"
#include "proof_key.h"
#include "release_install.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace lumo {

// The install command: checks the folder, makes it, starts the worker (ReleaseInstall) that
// writes config.py once it holds the folder's install lock, then downloads and swaps in the
// release; passes on the worker's reports and the question whether to update an earlier install,
// and reports the outcome. At the start it also finishes or undoes an update found stopped
// half-way. It shows nothing: a window shows what its signals report.
class Installer : public QObject
{
    Q_OBJECT

public:
    struct Settings
    {
        QUrl latestReleaseUrl;
        HttpOptions http;     // the worker's transfers
        QString templatePath; // the bot's baseconfig.py, from which config.py is written
        ProofKey proofKey;    // proves the swap's record and the install's marks
    };

    struct Outcome
    {
        bool installed = false;
        bool cancelled = false;          // the user chose not to update an earlier install
        QString reason;                  // Japanese, when neither installed nor cancelled
        QString backupFolder;            // where an update kept the files it replaced
        QString recovery;                // what was done about an update found stopped half-way
        std::optional<SwapOutcome> swap; // what the swap did, once it started
        bool configWritten = false;      // config.py was written for this install
        QString configCopy;              // where the config.py it replaced was kept, or empty
        // The config.py it replaced read aloud with CeVIO, the one written with gTTS.
        bool configCevioTurnedOff = false;
    };

    explicit Installer(Settings settings, QObject *parent = nullptr);
    // A running worker is asked to stop and waited for; it reports nothing more.
    ~Installer() override;

    // Why config.py or an install may not go into `folder` (Japanese), or empty when it may: the
    // field left empty, a relative folder (which would put the token wherever the program runs),
    // a drive's or the file system's root, or on Windows a name Windows reserves or would not
    // keep as written.
    static QString folderRefusal(const QString &folder);

    // Starts an install into settings.Location (with a separator added at its end when it has
    // none): a refused folder, or one that cannot be made, goes to errorOccurred and nothing
    // starts (false). Otherwise `started` comes and the worker runs; once it holds the folder's
    // install lock, config.py is written from `settings` and configDone reports it (a failure goes
    // to errorOccurred too). `finished` follows once the worker ends.
    bool start(InstallerSettings settings);

    // The answer to updateQuestion; the worker waits for it.
    void answerUpdate(bool update);

    // Whether the last start wrote config.py.
    bool configWritten() const { return m_configWritten; }
    // Where the last start kept the config.py it replaced, or empty when it kept none.
    QString configCopy() const { return m_configCopy; }
    // Whether the last start's write turned a config.py that read aloud with CeVIO to gTTS.
    bool configCevioTurnedOff() const { return m_configCevioTurnedOff; }

    // What was done about an update of `folder` found stopped half-way (Japanese), or empty when
    // nothing was found; also when it could not be done now (another copy of the program holds
    // the folder, the folder cannot be written). A failure goes to errorOccurred. `setAside`
    // tells that a record could not be trusted and was set aside: the text says where it and the
    // staging folder went, and what to do.
    QString recoverInterruptedInstall(const QString &folder, bool *setAside = nullptr);

    // Whether a started install's worker is still at work (config.py may be being replaced).
    bool isRunning() const { return m_install && m_install->isRunning(); }

    // The worker of the last start; for tests.
    ReleaseInstall *releaseInstall() const { return m_install; }

Q_SIGNALS:
    // An error to show the user (Japanese).
    void errorOccurred(const QString &message);
    // The folder is there and the worker is about to start.
    void started();
    void statusChanged(const QString &text);
    // config.py was written for the install (or could not be).
    void configDone(bool written);
    // At a bounded rate; total is -1 while unknown.
    void progressChanged(qint64 received, qint64 total);
    // Files of the release are in the folder already: answerUpdate says whether to replace
    // them, keeping the replaced ones in a backup folder.
    void updateQuestion(const QStringList &existing);
    void finished(const lumo::Installer::Outcome &outcome);

private:
    template <typename Step> bool reported(Step &&step);
    void finish(const ReleaseInstall *worker);

    Settings m_settings;
    QPointer<ReleaseInstall> m_install;
    bool m_configWritten = false;
    QString m_configCopy;
    bool m_configCevioTurnedOff = false;
};

} // namespace lumo
