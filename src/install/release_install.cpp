#include "release_install.h"

#include "archive_extractor.h"
#include "file_system.h"
#include "install_lock.h"
#include "install_marks.h"
#include "outcome_text.h"
#include "paths.h"
#include "release_swap.h"
#include "update_recovery.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>

using namespace Qt::StringLiterals;

namespace lumo {
namespace {

constexpr qint64 ProgressIntervalMs = 100;

// The release page only shows where the release is: its body is not kept, and a server
// dripping it byte by byte cannot hold the install for longer than a minute.
// What an error status of the release host means for the user, and what to do (Japanese); empty
// for a status with nothing more to say.
QString releaseHostAdvice(int status)
{
    if (status == 404 || status == 410)
        return u"最新リリースが見つかりませんでした。ボットの配布ページが移動したのかもしれません。"
               u"時間をおいてもう一度「インストール」を押すか、ボットの配布ページから直接"
               u"ダウンロードして下さい。"_s;
    if (status == 403 || status == 429)
        return u"配布元のサーバーへの要求が多すぎるため、しばらく断られています。1時間ほど待ってか"
               u"ら、"
               u"もう一度「インストール」を押して下さい。"_s;
    if (status >= 500 && status <= 599)
        return u"配布元のサーバー側の問題です。しばらく時間をおいてから、もう一度「インストール」を"
               u"押して下さい。"_s;
    return {};
}

// Runs one request of the release host; an error status comes with what it means.
template <typename Request> void askReleaseHost(Request &&request)
{
    try {
        request();
    } catch (const HttpError &e) {
        if (e.kind() != HttpFailure::Status)
            throw;
        const QString advice = releaseHostAdvice(e.status());
        if (advice.isEmpty())
            throw;
        throw HttpError(e.kind(), e.message() + advice, e.status());
    }
}

HttpOptions releasePageOptions(HttpOptions options, std::chrono::milliseconds timeLimit)
{
    options.keepBody = false;
    if (options.totalTimeout.count() == 0 || options.totalTimeout > timeLimit)
        options.totalTimeout = timeLimit;
    return options;
}

// At most every 100 ms, and once more when the body is complete; libcurl calls far more
// often, and repeats the final figures.
class ProgressThrottle
{
public:
    ProgressThrottle() { m_sinceReport.start(); }

    bool due(qint64 received, qint64 total)
    {
        const bool complete = total > 0 && received == total;
        if (received != m_reported && (complete || m_sinceReport.elapsed() >= ProgressIntervalMs)) {
            m_sinceReport.restart();
            m_reported = received;
            return true;
        }
        return false;
    }

private:
    QElapsedTimer m_sinceReport;
    qint64 m_reported = -1;
};

Error cannotWrite(const QString &zipPath, const QSaveFile &zip, int code)
{
    const QString refusal = fs::saveRefusal(zipPath);
    const QString reason = !refusal.isEmpty() ? refusal
                           : code != 0        ? fs::systemErrorText(code)
                                              : zip.errorString();
    return Error(u"Cannot create file \"%1\". %2"_s.arg(QDir::toNativeSeparators(zipPath), reason));
}

void openForWriting(QSaveFile &zip, const QString &zipPath)
{
    errno = 0;
    if (!zip.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw cannotWrite(zipPath, zip, errno);
}

void writeReceived(QSaveFile &zip, const QString &zipPath, QByteArrayView data)
{
    errno = 0;
    if (zip.write(data.data(), data.size()) != data.size())
        throw cannotWrite(zipPath, zip, errno);
}

} // namespace

QString downloadAddress(const QString &realUrl)
{
    QString address = realUrl + u"/paroLumo_windows.zip"_s;
    return address.replace(u"releases/tag/"_s, u"releases/download/"_s);
}

ReleaseInstall::ReleaseInstall(Settings settings, QObject *parent)
    : QThread(parent), m_settings(std::move(settings))
{
}

ReleaseInstall::~ReleaseInstall()
{
    requestInterruption();
    wait();
}

bool ReleaseInstall::acceptRedirect(const QString &dest, int)
{
    if (dest.contains(u"404.htm"_s)) {
        m_realUrl.clear();
        return false;
    }
    m_realUrl = dest;
    return true;
}

void ReleaseInstall::run()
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
    m_outcome.releaseUrl = m_realUrl;
    // Nothing half-written stays behind; what was there before (a link, say) is not ours.
    if (!m_outcome.installed && m_zipWritten)
        QFile::remove(m_zipPath);
    if (!m_outcome.installed && m_zipNoteWritten)
        QFile::remove(QFileInfo(m_zipPath).path() + u'/' + DownloadProofName.toString());
}

void ReleaseInstall::removeDownload()
{
    QFile::remove(m_zipPath);
    QFile::remove(QFileInfo(m_zipPath).path() + u'/' + DownloadProofName.toString());
}

void ReleaseInstall::install()
{
    const QString root = QFileInfo(m_settings.installFolder).canonicalFilePath();
    if (root.isEmpty() || !QFileInfo(root).isDir())
        throw Error(u"インストール先のフォルダがありません: %1"_s.arg(m_settings.installFolder));
    const InstallLock lock(root);
    // config.py only once this install holds the folder: a refused one writes nothing.
    if (m_settings.writeConfig) {
        try {
            const ConfigReplacement replaced = m_settings.writeConfig();
            Q_EMIT configFinished(true, {}, replaced.keptCopy, replaced.cevioTurnedOff);
        } catch (const Error &e) {
            Q_EMIT configFinished(false, e.message(), {}, false);
        }
    }
    const RecoveryOutcome recovered = recoverInterruptedUpdate(root, m_settings.proofKey);
    // A record that could not be trusted was set aside: the folder may hold a half-done update,
    // which the user looks at before anything else is moved. Something of the user's at a name
    // the install uses stays, and the install with it.
    if (recovered.what == RecoveryOutcome::SetAside || recovered.unprovenInTheWay)
        throw Error(recovered.text);
    m_outcome.recovery = recovered.text;
    if (!m_outcome.recovery.isEmpty())
        Q_EMIT statusChanged(m_outcome.recovery);

    // One form of the folder from here on: its real path, as the swap uses it.
    const QString zipPath = root + u'/' + DownloadName.toString();
    m_zipPath = zipPath;
    download(zipPath);

    const StagedRelease staged =
        stageZip(zipPath, root + u'/' + StagingFolderName.toString(), {},
                 folderMark(m_settings.proofKey, StagingFolderName.toString()));
    ReleaseSwap swap(root, staged, m_settings.proofKey);
    if (!swap.replaced().isEmpty()) {
        // An earlier install: with the user's word, the files the release replaces move into a
        // backup folder, and come back if the update fails.
        if (!askUpdate(swap.replaced())) {
            m_outcome.cancelled = true;
            removeDownload();
            return;
        }
        Q_EMIT statusChanged(u"パロリーLumoを更新しています..."_s);
    }
    const SwapOutcome swapped = swap.run();
    m_outcome.swap = swapped;
    m_outcome.backupFolder = swapped.backup;
    // Finished only once the record is gone; otherwise the words say what is where.
    if (!swapped.finished())
        throw Error(swapOutcomeText(root, swapped));

    // The expansion runs in this thread and is complete: paroLumo.exe is there now or never.
    removeDownload();
    if (!paths::fileExists(root + u"/paroLumo.exe"_s))
        throw Error(u"paroLumo.exe が見つかりませんでした。"_s +
                    (m_outcome.backupFolder.isEmpty()
                         ? QString()
                         : u"更新前のファイルは %1 にあります。"_s.arg(
                               QDir::toNativeSeparators(root + u'/' + m_outcome.backupFolder))));
}

void ReleaseInstall::download(const QString &zipPath)
{
    fs::refuseLink(zipPath);
    // Every request ends within a second of the window asking the thread to stop.
    HttpOptions options = m_settings.http;
    options.stopRequested = [this] { return isInterruptionRequested(); };
    const RedirectHandler redirect = [this](const QString &dest, int n) {
        return acceptRedirect(dest, n);
    };

    const QString latest = m_settings.latestReleaseUrl.toString(QUrl::FullyEncoded);
    askReleaseHost([&] {
        HttpClient(releasePageOptions(options, m_settings.releasePageTimeLimit))
            .get(m_settings.latestReleaseUrl, {}, redirect);
    });
    if (m_realUrl == latest || m_realUrl.isEmpty())
        throw Error(u"最新リリースの場所が分かりませんでした。"_s);

    ProgressThrottle throttle;
    const ProgressHandler progress = [&](qint64 received, qint64 total) {
        if (isInterruptionRequested())
            return false;
        if (throttle.due(received, total))
            Q_EMIT progressChanged(received, total);
        return true;
    };

    // The archive goes to disk as it arrives, under a temporary name until it is complete.
    QSaveFile zip(zipPath);
    openForWriting(zip, zipPath);
    QCryptographicHash digest(QCryptographicHash::Sha256);
    qint64 size = 0;
    options.bodySink = [&](QByteArrayView data) {
        writeReceived(zip, zipPath, data);
        digest.addData(data);
        size += data.size();
    };
    askReleaseHost([&] {
        HttpClient(options).get(QUrl::fromEncoded(downloadAddress(m_realUrl).toUtf8()), {},
                                redirect, progress);
    });
    // Its note first: an archive killed in place is then always one the next start can prove
    // its own and remove.
    m_zipNoteWritten = true;
    writeDownloadProof(QFileInfo(zipPath).path(), size, digest.result(), m_settings.proofKey);
    if (!zip.commit())
        throw cannotWrite(zipPath, zip, 0);
    m_zipWritten = true;
}

bool ReleaseInstall::askUpdate(const QStringList &existing)
{
    {
        QMutexLocker lock(&m_answerMutex);
        m_answer = Answer::Pending;
    }
    Q_EMIT updateQuestion(existing);
    QMutexLocker lock(&m_answerMutex);
    while (m_answer == Answer::Pending) {
        if (isInterruptionRequested())
            return false; // the window is closing: cancelled
        m_answered.wait(&m_answerMutex, 100);
    }
    return m_answer == Answer::Yes;
}

void ReleaseInstall::answerUpdate(bool update)
{
    QMutexLocker lock(&m_answerMutex);
    m_answer = update ? Answer::Yes : Answer::No;
    m_answered.wakeAll();
}

} // namespace lumo
