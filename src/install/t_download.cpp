#include "t_download.h"

#include "archive_extractor.h"
#include "file_system.h"
#include "paths.h"

#include <QElapsedTimer>
#include <QFile>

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
        m_outcome.installed = true;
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
    const ExtractResult extracted = extractZip(archive, m_settings.InstallFolder);
    archive = QByteArray(); // the archive is held no longer than needed

    // The expansion runs in this thread and is complete: paroLumo.exe is there now or never.
    QFile::remove(zipPath);

    if (!paths::fileExists(m_settings.InstallFolder + u"paroLumo.exe"_s))
        throw Error(u"paroLumo.exe が見つかりませんでした。"_s);
    if (!extracted.existing.isEmpty())
        throw Error(u"既にあるファイルは上書きしませんでした（%1 件。例: %2）。"_s
                        .arg(extracted.existing.size())
                        .arg(extracted.existing.first()));
}

} // namespace lumo
