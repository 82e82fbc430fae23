#include "t_download.h"

#include "archive_extractor.h"
#include "file_system.h"
#include "paths.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace lumo {
namespace {
constexpr qint64 ProgressIntervalMs = 100;
} // namespace

QString downloadAddress(const QString &realUrl)
{
    QString address = realUrl + u"/paroLumo_windows.zip"_s;
    return address.replace(u"releases/tag/"_s, u"releases/download/"_s);
}

tDownload::tDownload(Settings settings, QObject *parent)
    : QThread(parent), m_settings(std::move(settings))
{
}

tDownload::~tDownload()
{
    requestInterruption();
    wait();
}

bool tDownload::ReleaseRedirect(const QString &dest, int)
{
    if (dest.contains(u"404.htm"_s)) {
        m_realUrl.clear();
        return false;
    }
    m_realUrl = dest;
    return true;
}

void tDownload::run()
{
    Q_EMIT statusChanged(u"ダウンロード中...しばらくお待ち下さい。"_s);
    try {
        install();
        m_outcome.installed = !m_outcome.cancelled;
    } catch (const Error &e) {
        m_outcome.reason = e.message();
    } catch (const std::exception &e) {
        // Out of memory, say: a failure like any other, not the end of the program.
        m_outcome.reason =
            u"予期しないエラーが発生しました（%1）。"_s.arg(QString::fromLocal8Bit(e.what()));
    }
    m_outcome.RealURL = m_realUrl;
    // Nothing half-written stays behind; what was there before (a link, say) is not ours.
    if (!m_outcome.installed && m_zipWritten)
        QFile::remove(m_settings.InstallFolder + u"paroLumo.zip"_s);
}

void tDownload::install()
{
    const QString zipPath = m_settings.InstallFolder + u"paroLumo.zip"_s;
    fs::refuseLink(zipPath);
    // Every request ends within a second of the window asking the thread to stop.
    HttpOptions options = m_settings.http;
    options.stopRequested = [this] { return isInterruptionRequested(); };
    htp = std::make_unique<HttpClient>(options);
    const RedirectHandler redirect = [this](const QString &dest, int n) {
        return ReleaseRedirect(dest, n);
    };

    // The release page only shows where the release is: its body is not kept, and a server
    // dripping it byte by byte cannot hold the install for longer than a minute.
    HttpOptions pageOptions = options;
    pageOptions.keepBody = false;
    if (pageOptions.totalTimeout.count() == 0 ||
        pageOptions.totalTimeout > m_settings.releasePageTimeLimit)
        pageOptions.totalTimeout = m_settings.releasePageTimeLimit;
    const QString latest = m_settings.LatestReleaseURL.toString(QUrl::FullyEncoded);
    HttpClient(pageOptions).get(m_settings.LatestReleaseURL, {}, redirect);
    if (m_realUrl == latest || m_realUrl.isEmpty())
        throw Error(u"最新リリースの場所が分かりませんでした。"_s);

    // At most every 100 ms, and once more when the body is complete; libcurl calls far more
    // often, and repeats the final figures.
    QElapsedTimer sinceReport;
    sinceReport.start();
    qint64 reported = -1;
    const ProgressHandler progress = [&](qint64 received, qint64 total) {
        if (isInterruptionRequested())
            return false;
        const bool complete = total > 0 && received == total;
        if (received != reported && (complete || sinceReport.elapsed() >= ProgressIntervalMs)) {
            sinceReport.restart();
            reported = received;
            Q_EMIT progressChanged(received, total);
        }
        return true;
    };
    QByteArray archive =
        htp->get(QUrl::fromEncoded(downloadAddress(m_realUrl).toUtf8()), {}, redirect, progress)
            .body;

    fs::writeFileAtomically(zipPath, archive, {.refuseLink = true});
    m_zipWritten = true;
    ExtractResult extracted = extractZip(archive, m_settings.InstallFolder);
    if (!extracted.existing.isEmpty()) {
        // An earlier install: nothing was written. With the user's word, the files the archive
        // replaces move into a backup folder first, and come back if the update fails.
        const QString stamp =
            u"backup-"_s + QDateTime::currentDateTime().toString(u"yyyyMMdd-HHmmss"_s);
        QString backup = stamp;
        for (int n = 2; QFileInfo::exists(m_settings.InstallFolder + backup); ++n)
            backup = stamp + u'-' + QString::number(n); // two updates within a second
        if (!askUpdate(extracted.existing, backup)) {
            m_outcome.cancelled = true;
            QFile::remove(zipPath);
            return;
        }
        Q_EMIT statusChanged(u"パロリーLumoを更新しています..."_s);
        BackupMove moved(m_settings.InstallFolder, backup);
        moved.moveAll(extracted.existing);
        extracted = extractZip(archive, m_settings.InstallFolder);
        if (!extracted.existing.isEmpty())
            throw Error(
                u"更新中に同じ名前のファイルが現れました: %1"_s.arg(extracted.existing.first()));
        moved.keep();
        m_outcome.backupFolder = backup;
    }
    archive = QByteArray(); // the archive is held no longer than needed

    // The expansion runs in this thread and is complete: paroLumo.exe is there now or never.
    QFile::remove(zipPath);

    if (!paths::fileExists(m_settings.InstallFolder + u"paroLumo.exe"_s))
        throw Error(u"paroLumo.exe が見つかりませんでした。"_s);
}

bool tDownload::askUpdate(const QStringList &existing, const QString &backupFolder)
{
    {
        QMutexLocker lock(&m_answerMutex);
        m_answer = Answer::Pending;
    }
    Q_EMIT updateQuestion(existing, backupFolder);
    QMutexLocker lock(&m_answerMutex);
    while (m_answer == Answer::Pending) {
        if (isInterruptionRequested())
            return false; // the window is closing: cancelled
        m_answered.wait(&m_answerMutex, 100);
    }
    return m_answer == Answer::Yes;
}

void tDownload::answerUpdate(bool update)
{
    QMutexLocker lock(&m_answerMutex);
    m_answer = update ? Answer::Yes : Answer::No;
    m_answered.wakeAll();
}

BackupMove::BackupMove(QString installFolder, QString backupName)
    : m_folder(std::move(installFolder)), m_backup(m_folder + backupName + u'/')
{
}

BackupMove::~BackupMove()
{
    if (m_kept)
        return;
    // Put every moved file back, then remove the folders the backup made.
    for (auto it = m_moved.rbegin(); it != m_moved.rend(); ++it)
        QFile::rename(m_backup + *it, m_folder + *it);
    QDir(m_backup).removeRecursively();
}

void BackupMove::moveAll(const QStringList &relativePaths)
{
    for (const QString &relative : relativePaths) {
        const QString from = m_folder + relative;
        const QString to = m_backup + relative;
        if (!QDir().mkpath(QFileInfo(to).absolutePath()) || !QFile::rename(from, to))
            throw Error(u"古いファイルをバックアップに移せませんでした: %1"_s.arg(from));
        m_moved.push_back(relative);
    }
}

} // namespace lumo
