#include "installer.h"

#include "config_builder.h"
#include "error.h"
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
    if (folder.isEmpty())
        return u"インストール先のフォルダを指定して下さい。"_s;
    // An emptied field becomes the separator alone when it loses the focus: never the root.
    if (paths::isRoot(folder))
        return u"ドライブのいちばん上のフォルダ（%1）にはインストールできません。"
               u"インストール先のフォルダを指定して下さい。"_s.arg(folder);
    return {};
}

bool Installer::start(const InstallerSettings &settings)
{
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
    auto *worker = new ReleaseInstall(workerSettings, this);
    connect(worker, &ReleaseInstall::statusChanged, this, &Installer::statusChanged);
    connect(worker, &ReleaseInstall::progressChanged, this, &Installer::progressChanged);
    connect(worker, &ReleaseInstall::updateQuestion, this, &Installer::updateQuestion);
    // Delivered to the worker's own context: a report still queued when it goes is dropped.
    connect(worker, &QThread::finished, worker, [this, worker] { finish(worker); });
    if (m_install && m_install->isFinished())
        m_install->deleteLater();
    m_install = worker;
    // Until the write below is done, a report of this install says config.py was not written.
    m_configWritten = false;
    worker->start();

    m_configWritten = reported([&] { buildConfig(settings, true, m_settings.templatePath); });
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
    outcome.configWritten = m_configWritten;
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
        } catch (const Error &) {
            return;
        }
        const RecoveryOutcome outcome = recoverInterruptedUpdate(root);
        text = outcome.text;
        if (setAside)
            *setAside = outcome.what == RecoveryOutcome::SetAside;
    });
    return text;
}

} // namespace lumo
