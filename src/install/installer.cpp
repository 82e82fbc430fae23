#include "installer.h"

#include "config_builder.h"
#include "error.h"
#include "file_identity.h"
#include "install_lock.h"
#include "install_names.h"
#include "paths.h"
#include "release_swap.h"
#include "update_recovery.h"

#include <QFileInfo>
#include <optional>

using namespace Qt::StringLiterals;

namespace lumo {

Installer::Installer(Settings settings, QObject *parent)
    : QObject(parent), m_settings(std::move(settings))
{
}

Installer::~Installer()
{
    if (m_install) {
        m_install->disconnect();
        delete m_install.data(); // asks the download to stop and waits for it
    }
}

template <typename Step> bool Installer::reported(Step &&step)
{
    try {
        step();
        return true;
    } catch (const Error &e) {
        Q_EMIT errorOccurred(e.message());
    } catch (const std::exception &e) {
        Q_EMIT errorOccurred(QString::fromLocal8Bit(e.what()));
    }
    return false;
}

QString Installer::folderRefusal(const QString &folder)
{
    const QString choose = u"インストール先のフォルダを指定して下さい。"_s;
    if (folder.isEmpty())
        return choose;
    // An emptied field becomes the separator alone when it loses the focus: never the root.
    if (paths::isRoot(folder))
        return u"ドライブのいちばん上のフォルダ（%1）にはインストールできません。"
               u"インストール先のフォルダを指定して下さい。"_s.arg(folder);
    const paths::FolderTextProblem problem = paths::folderTextProblem(folder);
    switch (problem.kind) {
    case paths::FolderTextProblem::None:
        return {};
    case paths::FolderTextProblem::NotAbsolute:
        // Relative to wherever the program happens to run: as good as no folder.
        return choose;
    case paths::FolderTextProblem::DeviceName:
        return u"「%1」は Windows が予約している名前のため、フォルダの名前に使えません。"
               u"インストール先のフォルダを指定し直して下さい。"_s.arg(problem.part);
    case paths::FolderTextProblem::ChangedName:
        return u"フォルダの名前「%1」は、末尾の空白や点、または使えない文字のため、Windows では"
               u"書いたとおりの名前になりません。インストール先のフォルダを指定し直して下さい。"_s
                   .arg(problem.part);
    }
    return choose;
}

bool Installer::start(InstallerSettings settings)
{
    settings.Location = paths::withTrailingSeparator(settings.Location);
    const QString folder = settings.Location;
    if (const QString refusal = folderRefusal(folder); !refusal.isEmpty()) {
        Q_EMIT errorOccurred(refusal);
        return false;
    }
    if (!paths::folderExists(folder) && !reported([&] { makeFolderChain(folder); }))
        return false;
    Q_EMIT started();

    ReleaseInstall::Settings workerSettings;
    workerSettings.installFolder = folder;
    workerSettings.latestReleaseUrl = m_settings.latestReleaseUrl;
    workerSettings.http = m_settings.http;
    workerSettings.proofKey = m_settings.proofKey;
    // The CeVIO check reads the config.py this write replaces, in the worker, under the lock.
    workerSettings.writeConfig = [settings, templatePath = m_settings.templatePath,
                                  key = m_settings.proofKey] {
        ConfigReplacement replaced;
        buildConfig(settings, true, templatePath, &replaced, key);
        return replaced;
    };
    auto *worker = new ReleaseInstall(workerSettings, this);
    connect(worker, &ReleaseInstall::statusChanged, this, &Installer::statusChanged);
    connect(worker, &ReleaseInstall::progressChanged, this, &Installer::progressChanged);
    connect(worker, &ReleaseInstall::updateQuestion, this, &Installer::updateQuestion);
    connect(worker, &ReleaseInstall::configFinished, this,
            [this](bool written, const QString &error, const QString &copy, bool cevioTurnedOff) {
                m_configWritten = written;
                m_configCopy = copy;
                m_configCevioTurnedOff = cevioTurnedOff;
                if (!written)
                    Q_EMIT errorOccurred(error);
                Q_EMIT configDone(written);
            });
    // Delivered to the worker's own context: a report still queued when it goes is dropped.
    connect(worker, &QThread::finished, worker, [this, worker] { finish(worker); });
    if (m_install && m_install->isFinished())
        m_install->deleteLater();
    m_install = worker;
    // Until the worker reports the write, a report of this install says config.py was not
    // written.
    m_configWritten = false;
    m_configCopy.clear();
    m_configCevioTurnedOff = false;
    worker->start();
    return true;
}

void Installer::answerUpdate(bool update)
{
    if (m_install)
        m_install->answerUpdate(update);
}

void Installer::finish(const ReleaseInstall *worker)
{
    const ReleaseInstall::Outcome done = worker->outcome();
    Outcome outcome;
    outcome.installed = done.installed;
    outcome.cancelled = done.cancelled;
    outcome.reason = done.reason;
    outcome.backupFolder = done.backupFolder;
    outcome.recovery = done.recovery;
    outcome.swap = done.swap;
    outcome.configWritten = m_configWritten;
    outcome.configCopy = m_configCopy;
    outcome.configCevioTurnedOff = m_configCevioTurnedOff;
    Q_EMIT finished(outcome);
}

QString Installer::recoverInterruptedInstall(const QString &folder, bool *setAside)
{
    // An update stopped half-way (the program killed, the machine off) is finished or undone at
    // the next start, unless an install by another copy holds the folder.
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty() || !hasInstallLeftovers(root))
        return {};
    QString text;
    reported([&] {
        std::optional<InstallLock> lock;
        try {
            lock.emplace(root);
        } catch (const Error &e) {
            // Left for later. Only a half-done update is said: what an install leaves behind
            // (a backup folder after every update) can wait without a word.
            bool link = false;
            if (!fs::identityBelow(root, UpdateRecordName.toString(), &link) && !link)
                return;
            text =
                u"インストール先に中断されたパロリーLumoの更新が残っていますが、今は続けられません"
                u"（%1）。次に起動したとき、または「インストール」を押したときに続けます。"_s.arg(
                    e.message());
            return;
        }
        try {
            const RecoveryOutcome outcome = recoverInterruptedUpdate(root, m_settings.proofKey);
            text = outcome.text;
            if (setAside)
                *setAside = outcome.what == RecoveryOutcome::SetAside;
        } catch (const Error &e) {
            // The box says why and what is where; the status bar keeps saying it after the box is
            // gone.
            text = e.message();
            throw;
        }
    });
    return text;
}

} // namespace lumo
