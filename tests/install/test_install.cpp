#include "app_environment_setup.h"
#include "archive_extractor.h"
#include "config_builder.h"
#include "dialogs.h"
#include "error.h"
#include "file_system.h"
#include "full_disk.h"
#include "http_client.h"
#include "https_host.h"
#include "install_lock.h"
#include "install_names.h"
#include "installer.h"
#include "main_window.h"
#include "paths.h"
#include "raw_socket.h"
#include "release_install.h"
#include "release_site.h"
#include "release_swap.h"
#include "release_versions.h"
#include "settings_file.h"
#include "temp_folder.h"
#include "update_record.h"
#include "zip_maker.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSysInfo>
#include <QtTest>
#include <vector>
#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace lumo;
using namespace lumo::test::release;
using lumo::test::redirectTo;
using test::ZipEntry;

using test::backupFolders;
using test::releaseIn;
using test::releaseV1;
using test::releaseV2;
using test::waitForLine;

namespace {

QJsonObject status(int code)
{
    return {{u"status"_s, code}, {u"body"_s, u"error page"_s}};
}

QByteArray botZip()
{
    return test::makeZip({{u"paroLumo.exe"_s, "MZ bot"},
                          {u"data"_s, {}, ZipEntry::Folder},
                          {u"data/readme.txt"_s, "読んでね"},
                          {u"baseconfig.py"_s, "x = 'Channel_ID'\n"}});
}

// Every file and folder below `root`, with the contents of files: what a user would see.
QStringList tree(const QString &root)
{
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        QString line = path.mid(root.size());
        if (info.isSymLink())
            line += u" -> "_s + info.symLinkTarget();
        else if (info.isFile()) {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            line += u" = "_s + QString::fromLatin1(f.readAll().left(64).toHex());
        }
        out.append(line);
    }
    out.sort();
    return out;
}

// The first line a child program says, or all it said when it ended without one.
QByteArray firstLineOf(QProcess &child)
{
    QByteArray said;
    while (!said.contains('\n')) {
        if (!child.waitForReadyRead(60000))
            break;
        said += child.readAllStandardOutput();
    }
    return said + child.readAllStandardOutput();
}

} // namespace

class TestInstall : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    void openUrl(const QUrl &url) { m_opened.append(url); }

private:
    test::HttpsHost m_host;
    std::unique_ptr<test::TempFolder> m_dir;
    QString m_zipFile;
    QList<QUrl> m_opened;

    // As the user types it: the system's separators, one at the end.
    QString folder() const { return m_dir->folderText() + u"bot"_s + QDir::separator(); }

    // The release host as GitHub lays it out: latest -> tag page, download -> asset storage.
    void releaseHost(const QByteArray &zip)
    {
        m_zipFile = m_dir->write(u"served.zip"_s, zip);
        m_host.setRoutes(test::releaseRoutes(m_host, m_zipFile));
    }
    void route(const QString &path, const QJsonObject &answer)
    {
        QJsonObject routes = test::releaseRoutes(m_host, m_zipFile);
        routes[path] = answer;
        m_host.setRoutes(routes);
    }

    // The keys of test::appEnvironment(*m_dir): the window and the worker prove alike.
    ProofKey proofKey() const
    {
        return ProofKey(m_dir->file(u"proof.key"_s), m_dir->file(u"token.key"_s));
    }

    ReleaseInstall::Settings settings(const QUrl &latest = {}) const
    {
        ReleaseInstall::Settings s;
        s.proofKey = proofKey();
        s.installFolder = folder();
        s.latestReleaseUrl = latest.isEmpty() ? m_host.url(Latest) : latest;
        s.http.caFile = m_host.caFile();
        s.http.stallTimeout = 2s;
        return s;
    }

    // Stages the archive in the folder and swaps it in, as an install does after the download.
    void expand(const QByteArray &zip, const QString &into, const ExtractLimits &limits = {})
    {
        expandFile(m_dir->write(u"expanded.zip"_s, zip), into, limits);
    }
    void expandFile(const QString &zipPath, const QString &into,
                    const ExtractLimits &limits = {}) const
    {
        const QString root = QFileInfo(into).canonicalFilePath();
        ReleaseSwap(root, stageZip(zipPath, root + u'/' + StagingFolderName.toString(), limits),
                    proofKey())
            .run();
    }

    // Runs one install; a question about updating an earlier install gets `update` as answer.
    ReleaseInstall::Outcome runDownload(ReleaseInstall::Settings s, QString *realUrl = nullptr,
                                        bool update = false, QStringList *asked = nullptr,
                                        const std::function<void()> &whileAsked = {})
    {
        QDir().mkpath(s.installFolder);
        ReleaseInstall download(std::move(s));
        QObject::connect(
            &download, &ReleaseInstall::updateQuestion, &download,
            [&](const QStringList &existing) {
                if (asked)
                    *asked = existing;
                if (whileAsked)
                    whileAsked();
                download.answerUpdate(update);
            },
            Qt::DirectConnection);
        download.start();
        if (!download.wait(60000))
            qFatal("download did not end");
        if (realUrl)
            *realUrl = download.outcome().releaseUrl;
        return download.outcome();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QApplication::setApplicationDisplayName(u"パロリーLumo導入機"_s);
        Dialogs::setTestMode(true);
        QDesktopServices::setUrlHandler(u"file"_s, this, "openUrl");
    }
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(u"file"_s); }

    void init()
    {
        m_dir = std::make_unique<test::TempFolder>();
        Dialogs::clearShown();
        m_opened.clear();
        releaseHost(botZip());
    }

    void downloadAddresses_data()
    {
        QTest::addColumn<QString>("realUrl");
        QTest::addColumn<QString>("address");
        QTest::newRow("release") << u"https://h/o/r/releases/tag/1.4.0"_s
                                 << u"https://h/o/r/releases/download/1.4.0/paroLumo_windows.zip"_s;
        QTest::newRow("every piece")
            << u"https://h/releases/tag/x/releases/tag/1"_s
            << u"https://h/releases/download/x/releases/download/1/paroLumo_windows.zip"_s;
        QTest::newRow("other capitals")
            << u"https://h/Releases/Tag/1"_s << u"https://h/Releases/Tag/1/paroLumo_windows.zip"_s;
        QTest::newRow("empty") << QString() << u"/paroLumo_windows.zip"_s;
    }

    void downloadAddresses()
    {
        QFETCH(QString, realUrl);
        QFETCH(QString, address);
        QCOMPARE(downloadAddress(realUrl), address);
    }

    void redirectRule()
    {
        ReleaseInstall d(settings());
        QVERIFY(d.acceptRedirect(u"https://h/releases/tag/1"_s, 1));
        QVERIFY(d.acceptRedirect(u"https://h/404.HTM"_s, 2));
        QVERIFY(!d.acceptRedirect(u"https://h/x404.htmy"_s, 3));
        // A refused target clears the address found so far.
        route(Latest, redirectTo(m_host.url(u"/releases/404.htm"_s).toString()));
        QString realUrl = u"unset"_s;
        QVERIFY(!runDownload(settings(), &realUrl).installed);
        QCOMPARE(realUrl, QString());
    }

    void redirectCount()
    {
        // A chain of redirects: 14 are followed; the 15th still reaches the handler and,
        // accepted, ends the request on that redirect answer.
        QJsonObject routes;
        for (int i = 0; i < 20; ++i)
            routes[u"/r%1"_s.arg(i)] = redirectTo(u"/r%1"_s.arg(i + 1));
        routes[u"/r14"_s] = QJsonObject{{u"body"_s, u"end of 14"_s}};
        m_host.setRoutes(routes);
        HttpOptions options;
        options.caFile = m_host.caFile();
        HttpClient client(options);
        QStringList seen;
        auto accept = [&](const QString &dest, int n) {
            seen.append(u"%1:%2"_s.arg(n).arg(QUrl(dest).path()));
            return true;
        };
        HttpResponse r = client.get(m_host.url(u"/r0"_s), {}, accept);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, QByteArray("end of 14"));
        QCOMPARE(seen.size(), 14);

        routes[u"/r14"_s] = redirectTo(u"/r15"_s);
        m_host.setRoutes(routes);
        seen.clear();
        const auto before = m_host.requests().size();
        r = client.get(m_host.url(u"/r0"_s), {}, accept);
        QCOMPARE(r.status, 302);
        QCOMPARE(seen.size(), 15);
        QCOMPARE(seen.last(), u"15:/r15"_s);
        QCOMPARE(m_host.requests().size() - before, 15);

        // Refused: the request fails. Without a handler any redirect fails.
        QVERIFY_THROWS_EXCEPTION(HttpError, client.get(m_host.url(u"/r0"_s), {},
                                                       [](const QString &, int) { return false; }));
        QVERIFY_THROWS_EXCEPTION(HttpError, client.get(m_host.url(u"/r0"_s)));
        // No step down from https to http.
        routes[u"/down"_s] = redirectTo(u"http://localhost:1/x"_s);
        m_host.setRoutes(routes);
        QVERIFY_THROWS_EXCEPTION(HttpError, client.get(m_host.url(u"/down"_s), {}, accept));
    }

    void installs()
    {
        QString realUrl;
        const auto outcome = runDownload(settings(), &realUrl);
        QVERIFY2(outcome.installed, qPrintable(outcome.reason));
        QCOMPARE(m_dir->read(u"bot/paroLumo.exe"_s), QByteArray("MZ bot"));
        QCOMPARE(m_dir->read(u"bot/data/readme.txt"_s), QByteArray("読んでね"));
        QVERIFY(!QFileInfo::exists(folder() + u"paroLumo.zip"_s));
        // The download's own redirects go on updating releaseUrl.
        QCOMPARE(QUrl(realUrl).path(), u"/storage/asset"_s);
        QVERIFY(m_host.requests().last().toObject().value(u"path"_s).toString() == Storage);
    }

    void progressAtBoundedRate()
    {
        // A bigger archive: progress comes as (received, total), at most every 100 ms, and
        // ends with the whole size.
        QList<ZipEntry> entries{{u"paroLumo.exe"_s, "MZ"}};
        QByteArray noise(4 << 20, Qt::Uninitialized);
        quint32 x = 7;
        for (char &c : noise)
            c = char((x = x * 1664525u + 1013904223u) >> 24);
        entries.append({u"noise.bin"_s, noise});
        const QByteArray zip = test::makeZip(entries);
        releaseHost(zip);
        QDir().mkpath(folder());
        ReleaseInstall download(settings());
        QList<QPair<qint64, qint64>> reports;
        connect(
            &download, &ReleaseInstall::progressChanged, this,
            [&](qint64 received, qint64 total) {
                reports.append({received, total});
            },
            Qt::DirectConnection);
        QElapsedTimer timer;
        timer.start();
        download.start();
        QVERIFY(download.wait(60000));
        QVERIFY2(download.outcome().installed, qPrintable(download.outcome().reason));
        QVERIFY(!reports.isEmpty());
        QCOMPARE(reports.last(), (QPair<qint64, qint64>{zip.size(), zip.size()}));
        QVERIFY(reports.size() <= timer.elapsed() / 100 + 2);
    }

    void failures_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no redirect") << Latest << QJsonObject{{u"body"_s, u"page"_s}}
                                     << u"最新リリースの場所が分かりませんでした。"_s;
        QTest::newRow("latest redirects to itself")
            << Latest << redirectTo(Latest) << u"最新リリースの場所が分かりませんでした。"_s;
        QTest::newRow("404.htm on the first request")
            << Latest << redirectTo(u"/404.htm"_s) << u"転送先を受け付けませんでした"_s;
        QTest::newRow("404.htm on the download")
            << Asset << redirectTo(u"/x/404.htm?y"_s) << u"転送先を受け付けませんでした"_s;
        QTest::newRow("not found") << Asset << status(404) << u"HTTP 404"_s;
        QTest::newRow("server error") << Latest << status(500) << u"HTTP 500"_s;
        QTest::newRow("connection cut")
            << Storage << QJsonObject{{u"body"_s, QString(4000, u'z')}, {u"cut_after"_s, 100}}
            << u"通信が途中で切れました。"_s;
        QTest::newRow("stalled") << Storage
                                 << QJsonObject{{u"body"_s, QString(4000, u'z')},
                                                {u"stall_after"_s, 100}}
                                 << u"時間内に応答しませんでした"_s;
        QTest::newRow("damaged archive")
            << Storage << QJsonObject{{u"body"_s, u"PK not really a zip"_s}} << u"壊れています"_s;
    }

    void failures()
    {
        QFETCH(QString, path);
        QFETCH(QJsonObject, answer);
        QFETCH(QString, reason);
        route(path, answer);
        const auto outcome = runDownload(settings());
        QVERIFY(!outcome.installed);
        QVERIFY2(outcome.reason.contains(reason), qPrintable(outcome.reason));
        QVERIFY(!QFileInfo::exists(folder() + u"paroLumo.zip"_s));
        QVERIFY(!QFileInfo::exists(folder() + u"paroLumo.exe"_s));
    }

    void accepts404InCapitals()
    {
        QJsonObject routes;
        routes[Latest] = redirectTo(m_host.url(Tag).toString());
        routes[Tag] = QJsonObject{{u"body"_s, u"page"_s}};
        routes[Asset] = redirectTo(u"/storage/404.HTM"_s);
        routes[u"/storage/404.HTM"_s] = QJsonObject{{u"body_file"_s, m_zipFile}};
        m_host.setRoutes(routes);
        QVERIFY(runDownload(settings()).installed);
    }

    void transportLimits()
    {
        // An archive over the cap, and a host whose certificate nobody vouches for.
        ReleaseInstall::Settings small = settings();
        small.http.maxBodyBytes = 100;
        auto outcome = runDownload(small);
        QVERIFY(!outcome.installed);
        QVERIFY(outcome.reason.contains(u"大きすぎます"_s));

        test::HttpsHost untrusted(false);
        outcome = runDownload(settings(untrusted.url(Latest)));
        QVERIFY(!outcome.installed);
        QVERIFY2(outcome.reason.contains(u"証明書"_s), qPrintable(outcome.reason));
        QVERIFY(untrusted.requests().isEmpty());
    }

    void bodyWithoutLength()
    {
        // Without Content-Length (in chunks) the body is taken whole, and its buffer never grows
        // past the cap (doubling from 2 MiB would reach 4 MiB).
        const QString file = m_dir->write(u"three.bin"_s, QByteArray(3 << 20, 't'));
        m_host.setRoutes(
            {{u"/plain"_s, QJsonObject{{u"body_file"_s, file}, {u"no_length"_s, true}}}});
        HttpOptions options;
        options.caFile = m_host.caFile();
        options.maxBodyBytes = (3 << 20) + 100;
        const HttpResponse r = HttpClient(options).get(m_host.url(u"/plain"_s));
        QCOMPARE(r.body.size(), 3 << 20);
        QVERIFY(r.body == QByteArray(3 << 20, 't'));
        QVERIFY2(r.body.capacity() <= options.maxBodyBytes,
                 qPrintable(QString::number(r.body.capacity())));
        // One byte over the cap fails, also without a length.
        options.maxBodyBytes = (3 << 20) - 1;
        try {
            HttpClient(options).get(m_host.url(u"/plain"_s));
            QFAIL("over the cap");
        } catch (const HttpError &e) {
            QVERIFY(e.kind() == HttpFailure::TooLarge);
        }
        // A body that is only passed through is not kept at all.
        options.maxBodyBytes = 4 << 20;
        options.keepBody = false;
        QCOMPARE(HttpClient(options).get(m_host.url(u"/plain"_s)).body.capacity(), 0);
    }

    void unsafeArchives_data()
    {
        QTest::addColumn<QList<ZipEntry>>("entries");
        QTest::addColumn<QString>("shown"); // the name the refusal must show, when one is set
        QTest::newRow("dot dot") << QList<ZipEntry>{{u"paroLumo.exe"_s, "ok"},
                                                    {u"../evil.txt"_s, "x"}}
                                 << QString();
        QTest::newRow("nested dot dot")
            << QList<ZipEntry>{{u"a/../../evil.txt"_s, "x"}} << QString();
        QTest::newRow("absolute") << QList<ZipEntry>{{u"/tmp/evil.txt"_s, "x"}} << QString();
        QTest::newRow("backslash dot dot")
            << QList<ZipEntry>{{u"..\\evil.txt"_s, "x"}} << QString();
        QTest::newRow("drive") << QList<ZipEntry>{{u"C:/evil.txt"_s, "x"}} << QString();
        QTest::newRow("symlink") << QList<ZipEntry>{{u"link"_s, "/etc", ZipEntry::Symlink},
                                                    {u"link/passwd"_s, "x"}}
                                 << QString();
        // Names Windows reads as another file or as a device.
        const QString folded[] = {
            u"config.py."_s,        u"config.py "_s, u"config.py::$DATA"_s,
            u"bin/paroLumo.exe."_s, u"con"_s,        u"AUX.txt"_s,
            u"lib/nul.dll"_s,       u"com1"_s,       u"LPT1.log"_s,
            u"nul .txt"_s,          u"a<b"_s,        u"what?.txt"_s,
            u"tab\there"_s,         u"conout$"_s,
        };
        // Shown exactly, between brackets: a trailing space or dot is what the user must see.
        for (const QString &name : folded)
            QTest::addRow("folded %s", qPrintable(name))
                << QList<ZipEntry>{{u"paroLumo.exe"_s, "ok"}, {name, "x"}}
                << u"「"_s + name + u"」"_s;
        QTest::newRow("case twins")
            << QList<ZipEntry>{{u"paroLumo.exe"_s, "ok"}, {u"PAROLUMO.EXE"_s, "other"}}
            << u"「PAROLUMO.EXE」"_s;
        QTest::newRow("case twin of a folder")
            << QList<ZipEntry>{{u"lib/a.dll"_s, "ok"}, {u"LIB"_s, "file"}} << QString();
    }

    // Names close to the folded ones that Windows keeps as written.
    void portableNames()
    {
        const QByteArray zip = test::makeZip({{u"paroLumo.exe"_s, "ok"},
                                              {u"console.txt"_s, "1"},
                                              {u"com10.txt"_s, "2"},
                                              {u"lib/auxiliary.dll"_s, "3"},
                                              {u".hidden"_s, "4"},
                                              {u"a.b.c"_s, "5"}});
        QDir().mkpath(folder());
        expand(zip, folder());
        for (const char *name :
             {"console.txt", "com10.txt", "lib/auxiliary.dll", ".hidden", "a.b.c"})
            QVERIFY2(QFileInfo::exists(folder() + QLatin1StringView(name)), name);
    }

    // A path beyond Windows' classic limit: refused there before anything is written, with a
    // text that says what to do; elsewhere it is an ordinary path.
    void longPaths()
    {
        const QString deep = u"d/"_s + QString(200, u'x') + u'/' + QString(100, u'y') + u".txt"_s;
        releaseHost(test::makeZip({{u"paroLumo.exe"_s, "new"}, {deep, "deep"}}));
        const auto outcome = runDownload(settings());
#ifdef Q_OS_WIN
        QVERIFY(!outcome.installed);
        QVERIFY2(outcome.reason.contains(u"パスが長すぎます"_s), qPrintable(outcome.reason));
        QVERIFY(!QFileInfo::exists(folder() + u"paroLumo.exe"_s));
#else
        QVERIFY2(outcome.installed, qPrintable(outcome.reason));
        QCOMPARE(m_dir->read(u"bot/"_s + deep), QByteArray("deep"));
#endif
    }

    // The archive's own config.py, in any spelling, never replaces the user's.
    void archiveConfigIsSkipped_data()
    {
        QTest::addColumn<QString>("name");
        for (const QString &name : {u"config.py"_s, u"CONFIG.PY"_s, u"Config.Py"_s})
            QTest::newRow(qPrintable(name)) << name;
    }

    void archiveConfigIsSkipped()
    {
        QFETCH(QString, name);
        m_dir->write(u"bot/config.py"_s, "mine");
        releaseHost(test::makeZip({{u"paroLumo.exe"_s, "new"}, {name, "shipped"}}));
        QVERIFY(runDownload(settings()).installed);
        QCOMPARE(m_dir->read(u"bot/config.py"_s), QByteArray("mine"));
        QCOMPARE(QDir(folder()).entryList({u"*.py"_s, u"*.PY"_s, u"*.Py"_s}, QDir::Files),
                 QStringList{u"config.py"_s});
    }

    void unsafeArchives()
    {
        QFETCH(QList<ZipEntry>, entries);
        const QByteArray zip = test::makeZip(entries);
        QDir().mkpath(folder());
        QVERIFY_THROWS_EXCEPTION(Error, expand(zip, folder()));
        // Refused as a whole: nothing was written, inside or outside.
        QCOMPARE(QDir(folder()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System),
                 QStringList());
        QVERIFY(!QFileInfo::exists(m_dir->file(u"evil.txt"_s)));

        releaseHost(zip);
        const auto outcome = runDownload(settings());
        QVERIFY(!outcome.installed);
        QVERIFY2(outcome.reason.contains(u"安全でない"_s), qPrintable(outcome.reason));
        QFETCH(QString, shown);
        QVERIFY2(outcome.reason.contains(shown), qPrintable(outcome.reason));
    }

    // Names as the zips in circulation store them. Python's zipfile, 7-Zip and PowerShell set
    // the UTF-8 flag; zips made on macOS or Linux have UTF-8 without it; Japanese Windows' own
    // compressed folders write code page 932 without it, where a character's second byte may be
    // 0x5C, a backslash on its own. Read in any locale of the process: Windows programs run in the
    // "C" locale, and the suite runs a second time under LC_ALL=C on Linux.
    void japaneseNames_data()
    {
        QTest::addColumn<QList<ZipEntry>>("entries");
        QTest::addColumn<QStringList>("files");
        const QString paroly = u"パロリー.txt"_s;
        QTest::newRow("UTF-8 flag")
            << QList<ZipEntry>{{paroly, "jp", ZipEntry::File, ZipEntry::Utf8Flag}}
            << QStringList{paroly};
        QTest::newRow("UTF-8 without the flag")
            << QList<ZipEntry>{{paroly, "jp", ZipEntry::File, ZipEntry::NoUtf8Flag}}
            << QStringList{paroly};
        QTest::newRow("code page 932")
            << QList<ZipEntry>{{paroly, "jp", ZipEntry::File, ZipEntry::NoUtf8Flag,
                                QByteArray("\x83\x70\x83\x8d\x83\x8a\x81\x5b.txt")}}
            << QStringList{paroly};
        QTest::newRow("code page 932 with 0x5C second bytes")
            << QList<ZipEntry>{{u"ソフト"_s,
                                {},
                                ZipEntry::Folder,
                                ZipEntry::NoUtf8Flag,
                                QByteArray("\x83\x5c\x83\x74\x83\x67")},
                               {u"ソフト/表示.txt"_s, "jp", ZipEntry::File, ZipEntry::NoUtf8Flag,
                                QByteArray("\x83\x5c\x83\x74\x83\x67/\x95\x5c\x8e\xa6.txt")}}
            << QStringList{u"ソフト/表示.txt"_s};
        QTest::newRow("Latin with the UTF-8 flag")
            << QList<ZipEntry>{{u"é.txt"_s, "jp", ZipEntry::File, ZipEntry::Utf8Flag}}
            << QStringList{u"é.txt"_s};
    }

    void japaneseNames()
    {
        QFETCH(QList<ZipEntry>, entries);
        QFETCH(QStringList, files);
        entries.prepend({u"paroLumo.exe"_s, "MZ"});
        releaseHost(test::makeZip(entries));
        const auto outcome = runDownload(settings());
        QVERIFY2(outcome.installed, qPrintable(outcome.reason));
        for (const QString &file : files)
            QCOMPARE(m_dir->read(u"bot/"_s + file), QByteArray("jp"));
        // Nothing else, under a misread name.
        QStringList written;
        QDirIterator it(folder(), QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            written.append(QDir(folder()).relativeFilePath(it.next()));
        written.removeAll(u"paroLumo.exe"_s);
        written.removeAll(u"config.py"_s);
        written.removeIf([](const QString &f) { return f.startsWith(u'.'); });
        written.sort();
        files.sort();
        QCOMPARE(written, files);
    }

    // A name that is neither is refused before anything is written, with its bytes shown.
    void unreadableNames_data()
    {
        QTest::addColumn<ZipEntry>("entry");
        QTest::addColumn<QString>("shown");
        // 0x81 starts a two-byte character in code page 932; a space cannot end one.
        QTest::newRow("neither UTF-8 nor code page 932")
            << ZipEntry{{}, "x", ZipEntry::File, ZipEntry::NoUtf8Flag, QByteArray("\x81 x.txt")}
            << u"81 20 78 2e 74 78 74"_s;
        QTest::newRow("a lead byte at the end")
            << ZipEntry{{}, "x", ZipEntry::File, ZipEntry::NoUtf8Flag, QByteArray("a\x83")}
            << u"61 83"_s;
        QTest::newRow("code page 932 with the UTF-8 flag")
            << ZipEntry{{},
                        "x",
                        ZipEntry::File,
                        ZipEntry::Utf8Flag,
                        QByteArray("\x83\x70\x83\x8d.txt")}
            << u"UTF-8 と記された名前が UTF-8 ではありません"_s;
    }

    void unreadableNames()
    {
        QFETCH(ZipEntry, entry);
        QFETCH(QString, shown);
        const QByteArray zip = test::makeZip({{u"paroLumo.exe"_s, "MZ"}, entry});
        QDir().mkpath(folder());
        try {
            expand(zip, folder());
            QFAIL("expanded");
        } catch (const Error &e) {
            QVERIFY2(e.message().contains(u"名前を読めない項目"_s), qPrintable(e.message()));
            QVERIFY2(e.message().contains(shown), qPrintable(e.message()));
        }
        QCOMPARE(QDir(folder()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System),
                 QStringList());
    }

    void zipBomb()
    {
        const QByteArray zip = test::makeZip(
            {{u"a.bin"_s, QByteArray(1 << 20, '\0')}, {u"b.bin"_s, QByteArray(1 << 20, '\0')}});
        QVERIFY(zip.size() < 100 * 1024);
        ExtractLimits limits;
        limits.maxBytes = 1 << 20;
        QDir().mkpath(folder());
        QVERIFY_THROWS_EXCEPTION(Error, expand(zip, folder(), limits));
        limits = {};
        limits.maxEntries = 1;
        QVERIFY_THROWS_EXCEPTION(Error, expand(zip, folder(), limits));
    }

    void updatingAnEarlierInstall()
    {
        // The first install, from an archive that ships a config.py of its own: ours stays.
        QByteArray zip = test::makeZip({{u"paroLumo.exe"_s, "MZ v1"},
                                        {u"data"_s, {}, ZipEntry::Folder},
                                        {u"data/readme.txt"_s, "v1"},
                                        {u"config.py"_s, "shipped"}});
        releaseHost(zip);
        m_dir->write(u"bot/config.py"_s, "mine");
        auto outcome = runDownload(settings());
        QVERIFY2(outcome.installed, qPrintable(outcome.reason));
        QCOMPARE(m_dir->read(u"bot/config.py"_s), QByteArray("mine"));
        m_dir->write(u"bot/notes.txt"_s, "the user's own");

        // The next release, declined: nothing changes, the archive goes, no failure.
        releaseHost(test::makeZip({{u"paroLumo.exe"_s, "MZ v2"},
                                   {u"data/readme.txt"_s, "v2"},
                                   {u"data/new.txt"_s, "new in v2"},
                                   {u"config.py"_s, "shipped"}}));
        const QStringList before = tree(folder());
        QStringList asked;
        outcome = runDownload(settings(), nullptr, false, &asked);
        QVERIFY(!outcome.installed);
        QVERIFY(outcome.cancelled);
        QCOMPARE(asked, (QStringList{u"paroLumo.exe"_s, u"data/readme.txt"_s}));
        QCOMPARE(tree(folder()), before);

        // Accepted: new files in place, the replaced ones in the backup folder, the user's own
        // files and config.py untouched.
        outcome = runDownload(settings(), nullptr, true);
        QVERIFY2(outcome.installed, qPrintable(outcome.reason));
        QVERIFY(outcome.backupFolder.startsWith(u"backup-"_s));
        QCOMPARE(m_dir->read(u"bot/paroLumo.exe"_s), QByteArray("MZ v2"));
        QCOMPARE(m_dir->read(u"bot/data/readme.txt"_s), QByteArray("v2"));
        QCOMPARE(m_dir->read(u"bot/data/new.txt"_s), QByteArray("new in v2"));
        QCOMPARE(m_dir->read(u"bot/"_s + outcome.backupFolder + u"/paroLumo.exe"_s),
                 QByteArray("MZ v1"));
        QCOMPARE(m_dir->read(u"bot/"_s + outcome.backupFolder + u"/data/readme.txt"_s),
                 QByteArray("v1"));
        QCOMPARE(m_dir->read(u"bot/config.py"_s), QByteArray("mine"));
        QCOMPARE(m_dir->read(u"bot/notes.txt"_s), QByteArray("the user's own"));
        QVERIFY(!QFileInfo::exists(folder() + u"paroLumo.zip"_s));

        // An update that fails half-way (a damaged entry after the first): the folder as it was,
        // the moved files back, no new backup folder.
        const QByteArray broken = test::damageZip(
            test::makeZip({{u"paroLumo.exe"_s, "MZ v3"}, {u"data/readme.txt"_s, "v3"}}), 1,
            test::ZipDamage::BadCrc);
        releaseHost(broken);
        const QStringList beforeFailure = tree(folder());
        outcome = runDownload(settings(), nullptr, true);
        QVERIFY(!outcome.installed);
        QVERIFY2(outcome.reason.contains(u"壊れています"_s), qPrintable(outcome.reason));
        QCOMPARE(tree(folder()), beforeFailure);
    }

    void allOrNothing_data()
    {
        // Each archive fails somewhere after its first file was written.
        const QByteArray big(4 << 20, 'z');
        const QByteArray zip = test::makeZip({{u"paroLumo.exe"_s, "MZ bot"},
                                              {u"lib"_s, {}, ZipEntry::Folder},
                                              {u"lib/big.bin"_s, big},
                                              {u"lib/deeper/last.txt"_s, "last"}});
        QTest::addColumn<QByteArray>("zip");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<qint64>("diskBytes"); // 0: no limit
        QTest::newRow("bad crc") << test::damageZip(zip, 2, test::ZipDamage::BadCrc)
                                 << u"壊れています"_s << qint64(0);
        QTest::newRow("encrypted")
            << test::damageZip(zip, 3, test::ZipDamage::Encrypted) << u"暗号化"_s << qint64(0);
        QTest::newRow("sizes understated")
            << test::damageZip(zip, 2, test::ZipDamage::UnderstatedSize) << u"大きすぎます"_s
            << qint64(0);
        // With the system's own reason (a file past the size limit, standing in for a full
        // disk), never "Unknown error".
        QTest::newRow("disk full half-way")
            << zip << u"書き込めませんでした"_s + u".*（"_s + fs::systemErrorText(EFBIG) + u"）"_s
            << qint64(2 << 20);
    }

    void allOrNothing()
    {
        QFETCH(QByteArray, zip);
        QFETCH(QString, reason);
        QFETCH(qint64, diskBytes);
        m_dir->write(u"bot/config.py"_s, "mine");
        m_dir->write(u"bot/notes.txt"_s, "mine too");
        const QStringList before = tree(folder());
        ExtractLimits limits;
        limits.maxBytes = 1 << 20;
        if (QTest::currentDataTag() != QByteArray("sizes understated"))
            limits = {};
        // Written before a full disk is stood in for: only the expansion meets it.
        const QString zipPath = m_dir->write(u"expanded.zip"_s, zip);
        const auto expandAndCheck = [&] {
            try {
                expandFile(zipPath, folder(), limits);
                return 1;
            } catch (const Error &e) {
                if (!e.message().contains(QRegularExpression(reason))) {
                    qWarning("%s", qPrintable(e.message()));
                    return 2;
                }
                return 0;
            }
        };
        const int code =
            diskBytes ? test::runWithFullDisk(diskBytes, expandAndCheck) : expandAndCheck();
        if (code == test::FullDiskUnavailable)
            QSKIP("no stand-in for a full disk on this system");
        QCOMPARE(code, 0);
        QCOMPARE(tree(folder()), before);

        // Through the whole install too: the same folder afterwards, the archive gone.
        if (diskBytes == 0 && QTest::currentDataTag() != QByteArray("sizes understated")) {
            releaseHost(zip);
            const auto outcome = runDownload(settings());
            QVERIFY(!outcome.installed);
            QVERIFY2(outcome.reason.contains(QRegularExpression(reason)),
                     qPrintable(outcome.reason));
            QCOMPARE(tree(folder()), before);
        }
    }

    void cutDownloadLeavesFolderAsItWas()
    {
        m_dir->write(u"bot/config.py"_s, "mine");
        const QStringList before = tree(folder());
        route(Storage, QJsonObject{{u"body_file"_s, m_zipFile}, {u"cut_after"_s, 40}});
        const auto outcome = runDownload(settings());
        QVERIFY(!outcome.installed);
        QCOMPARE(tree(folder()), before);
    }

    void linksAroundTheInstallFolder()
    {
#ifdef Q_OS_WIN
        // QFile::link makes a shortcut there; Wine 8 makes neither symbolic links nor junctions
        // (mklink fails), and shows a Linux link as the folder it points to.
        QSKIP("no symbolic link or junction to make under Wine");
#endif
        // Reached through a linked parent (a /home that is a link): installs.
        QVERIFY(QDir().mkpath(m_dir->file(u"real/home"_s)));
        QVERIFY(QFile::link(m_dir->file(u"real/home"_s), m_dir->file(u"home"_s)));
        ReleaseInstall::Settings s = settings();
        s.installFolder = m_dir->file(u"home/bot/"_s);
        auto outcome = runDownload(s);
        QVERIFY2(outcome.installed, qPrintable(outcome.reason));
        QCOMPARE(m_dir->read(u"real/home/bot/data/readme.txt"_s), QByteArray("読んでね"));

        // A link inside the folder where an entry goes: refused, nothing written outside.
        QVERIFY(QDir().mkpath(m_dir->file(u"outside"_s)));
        QVERIFY(QDir().mkpath(folder()));
        QVERIFY(QFile::link(m_dir->file(u"outside"_s), folder() + u"data"_s));
        const QStringList before = tree(folder());
        outcome = runDownload(settings());
        QVERIFY(!outcome.installed);
        QVERIFY2(outcome.reason.contains(u"リンク"_s), qPrintable(outcome.reason));
        QCOMPARE(tree(m_dir->file(u"outside"_s)), QStringList());
        QCOMPARE(tree(folder()), before);

        // A link planted at paroLumo.zip is not written through, and stays as it was: not the
        // program's own, it is named and the install waits for the user to move it.
        QVERIFY(QFile::remove(folder() + u"data"_s));
        const QString target = m_dir->write(u"victim.txt"_s, "untouched");
        QVERIFY(QFile::link(target, folder() + u"paroLumo.zip"_s));
        const auto requests = m_host.requests().size();
        outcome = runDownload(settings());
        QVERIFY(!outcome.installed);
        QVERIFY2(outcome.reason.contains(u"「paroLumo.zip」"_s) &&
                     outcome.reason.contains(u"確かめられない"_s),
                 qPrintable(outcome.reason));
        QCOMPARE(m_dir->read(u"victim.txt"_s), QByteArray("untouched"));
        QVERIFY(QFileInfo(folder() + u"paroLumo.zip"_s).isSymLink());
        QCOMPARE(m_host.requests().size(), requests); // refused before any request
    }

    void everyRequestEnds()
    {
        // A stop request ends the first request as well (the window closing), well before the
        // server's delay or any time limit could.
        route(Latest, QJsonObject{{u"delay"_s, 50}, {u"body"_s, u"late"_s}});
        ReleaseInstall::Settings s = settings();
        s.http.stallTimeout = 120s;
        QDir().mkpath(s.installFolder);
        {
            ReleaseInstall download(s);
            download.start();
            QTRY_VERIFY(!m_host.requests().isEmpty());
            download.requestInterruption();
            QVERIFY(download.wait(20000));
            QVERIFY(!download.outcome().installed);
        }

        // A release page dripping forever is bounded by its own time limit.
        const QString drip = m_dir->write(u"drip.txt"_s, QByteArray(100, 'd'));
        route(Latest, QJsonObject{{u"body_file"_s, drip}, {u"stall_after"_s, 10}});
        s.releasePageTimeLimit = 2s;
        s.http.stallTimeout = 120s;
        const auto outcome = runDownload(s);
        QVERIFY(!outcome.installed);
        QVERIFY2(outcome.reason.contains(u"時間内"_s), qPrintable(outcome.reason));
    }

    void missingNetworkModule()
    {
        // A program without the module beside it says so, with the loader's reason.
        QTemporaryDir alone;
        const QString program =
            alone.filePath(QFileInfo(QStringLiteral(LUMO_MODULE_PROBE)).fileName());
        QVERIFY(QFile::copy(QStringLiteral(LUMO_MODULE_PROBE), program));
        QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner);
        QProcess probe;
        probe.start(program, {});
        QVERIFY(probe.waitForFinished(20000));
        const QString said = QString::fromUtf8(probe.readAllStandardOutput());
        QCOMPARE(probe.exitCode(), 0);
        QVERIFY2(said.contains(u"lumo_net を読み込めませんでした"_s), qPrintable(said));
        QVERIFY2(said.contains(u"lumo_net"_s + QStringLiteral(LUMO_MODULE_SUFFIX)),
                 qPrintable(said));
    }

    void archiveWithoutExecutable()
    {
        // Reported as soon as the expansion is done: the file cannot come later.
        releaseHost(test::makeZip({{u"other.txt"_s, "x"}}));
        const auto outcome = runDownload(settings());
        QVERIFY(!outcome.installed);
        QCOMPARE(outcome.reason, u"paroLumo.exe が見つかりませんでした。"_s);
        QCOMPARE(m_dir->read(u"bot/other.txt"_s), QByteArray("x"));
    }

    void killedDuringAnUpdate_data()
    {
        QTest::addColumn<QString>("moment");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("recoveredBy"); // "install" or "window"
        QTest::addColumn<bool>("fileAppears");    // a file stands where a new one goes
        QTest::newRow("not killed") << u"none"_s << u"v2"_s << u"install"_s << false;
        QTest::newRow("staged, before the swap")
            << u"question"_s << u"v1"_s << u"install"_s << false;
        QTest::newRow("record written") << u"record"_s << u"v2"_s << u"install"_s << false;
        QTest::newRow("old files moved") << u"old-moved"_s << u"v2"_s << u"install"_s << false;
        QTest::newRow("old files moved, next start")
            << u"old-moved"_s << u"v2"_s << u"window"_s << false;
        QTest::newRow("first new file moved") << u"first-new"_s << u"v2"_s << u"install"_s << false;
        QTest::newRow("swap done") << u"done"_s << u"v2"_s << u"install"_s << false;
        QTest::newRow("old files moved, then a file appeared")
            << u"old-moved"_s << u"v1"_s << u"install"_s << true;
        QTest::newRow("old files moved, then a file appeared, next start")
            << u"old-moved"_s << u"v1"_s << u"window"_s << true;
    }

    // A real update in a second process, killed at a set moment; then the next install or the
    // next start finds the folder: it holds one whole release, and config.py is the user's.
    void killedDuringAnUpdate()
    {
        QFETCH(QString, moment);
        QFETCH(QString, expected);
        QFETCH(QString, recoveredBy);
        QFETCH(bool, fileAppears);
        releaseHost(releaseV1());
        auto outcome = runDownload(settings());
        QVERIFY2(outcome.installed, qPrintable(outcome.reason));
        QCOMPARE(releaseIn(folder()), u"v1"_s);
        m_dir->write(u"bot/config.py"_s, "mine");
        m_dir->write(u"bot/notes.txt"_s, "the user's own");

        releaseHost(releaseV2());
        QProcess child;
        child.start(QStringLiteral(LUMO_UPDATE_CHILD),
                    {u"install"_s, folder(), m_host.url(Latest).toString(), m_host.caFile(), moment,
                     m_dir->file(u"proof.key"_s), m_dir->file(u"token.key"_s)});
        if (moment == u"none"_s) {
            QVERIFY(child.waitForFinished(60000));
            QCOMPARE(child.exitCode(), 0);
        } else {
            QVERIFY2(waitForLine(child, "paused"), child.readAllStandardOutput().constData());
            child.kill();
            QVERIFY(child.waitForFinished(60000));
        }
        if (fileAppears)
            m_dir->write(u"bot/data/new.txt"_s, "someone else's");

        QString said;
        if (recoveredBy == u"window"_s) {
            const AppEnvironment env = test::appEnvironment(*m_dir);
            m_dir->write(u"lumoSetup.ini"_s, u"[LumoApp]\nLocation=%1\n"_s.arg(folder()).toUtf8());
            MainWindow window(env);
            said = window.statusText();
        } else {
            // The host serves the release the folder may hold by now: いいえ to the update.
            outcome = runDownload(settings(), nullptr, false);
            said = outcome.recovery;
            QVERIFY2(outcome.reason.isEmpty(), qPrintable(outcome.reason));
        }

        if (fileAppears) {
            QCOMPARE(m_dir->read(u"bot/data/new.txt"_s), QByteArray("someone else's"));
            QFile::remove(folder() + u"data/new.txt"_s);
        }
        QCOMPARE(releaseIn(folder()), expected);
        QCOMPARE(m_dir->read(u"bot/config.py"_s), QByteArray("mine"));
        QCOMPARE(m_dir->read(u"bot/notes.txt"_s), QByteArray("the user's own"));
        QVERIFY(!QFileInfo::exists(folder() + StagingFolderName.toString()));
        QVERIFY(!QFileInfo::exists(folder() + UpdateRecordName.toString()));
        // The status bar says which way it went, when there was a swap to finish.
        const bool swapBegun =
            moment == u"record"_s || moment == u"old-moved"_s || moment == u"first-new"_s;
        if (swapBegun)
            QVERIFY2(said.contains(expected == u"v2"_s ? u"最後まで行いました"_s
                                                       : u"元の版に戻しました"_s),
                     qPrintable(said));
        else
            QVERIFY2(said.isEmpty(), qPrintable(said));
        // The replaced release is kept whole in one backup folder, or not kept at all.
        const QStringList backups = backupFolders(folder());
        if (expected == u"v2"_s) {
            QCOMPARE(backups.size(), 1);
            const QString backup = backups.first() + u'/';
            QCOMPARE(m_dir->read(u"bot/"_s + backup + u"paroLumo.exe"_s), QByteArray("MZ v1"));
            QCOMPARE(m_dir->read(u"bot/"_s + backup + u"plugins"_s), QByteArray("v1 plugin list"));
            QCOMPARE(m_dir->read(u"bot/"_s + backup + u"lib/a.dll"_s), QByteArray("v1 a"));
        } else {
            QCOMPARE(backups, QStringList());
        }
    }

    void twoInstallsIntoOneFolder()
    {
        // Another copy of the program (another desktop) installing into the same folder: this
        // one is refused before it asks the host for anything or writes a byte.
        QDir().mkpath(folder());
        QProcess holder;
        holder.start(QStringLiteral(LUMO_UPDATE_CHILD), {u"hold-lock"_s, folder()});
        QVERIFY(waitForLine(holder, "locked"));
        const QStringList before = tree(folder());
        const auto requests = m_host.requests().size();
        auto outcome = runDownload(settings());
        QVERIFY(!outcome.installed);
        QVERIFY2(
            outcome.reason.contains(u"別の lumoSetup がこのフォルダにインストールしています"_s),
            qPrintable(outcome.reason));
        QCOMPARE(tree(folder()), before);
        QCOMPARE(m_host.requests().size(), requests);

        // Once that copy has gone, killed or not, its lock no longer holds anyone back.
        holder.kill();
        QVERIFY(holder.waitForFinished(60000));
        outcome = runDownload(settings());
        QVERIFY2(outcome.installed, qPrintable(outcome.reason));
    }

    void fileHeldByARunningProgram_data()
    {
        QTest::addColumn<QString>("held");
        QTest::newRow("the bot") << u"paroLumo.exe"_s;
        QTest::newRow("a data file") << u"data/readme.txt"_s;
    }

    void fileHeldByARunningProgram()
    {
        QFETCH(QString, held);
        // The bot by name; any other file by its path. Then how long it was waited for, and who
        // usually holds such a file.
        const QString message = held == u"paroLumo.exe"_s
                                    ? u"パロリーLumoが起動中か、他のプログラムが paroLumo.exe "
                                      u"を使っているため更新できません。パロリーLumoを終了して"
                                      u"からもう一度「インストール」を押して下さい（"_s
                                    : QDir::toNativeSeparators(folder() + held) +
                                          u" を他のプログラムが使っているため更新できません。"_s;
        releaseHost(releaseV1());
        QVERIFY(runDownload(settings()).installed);
        QProcess holder;
        holder.start(QStringLiteral(LUMO_UPDATE_CHILD), {u"hold-file"_s, folder() + held});
        QVERIFY(waitForLine(holder, "holding"));
        releaseHost(releaseV2());
        const QStringList before = tree(folder());
        const auto outcome = runDownload(settings(), nullptr, true);
        holder.kill();
        holder.waitForFinished(60000);
#ifdef Q_OS_WIN
        // Windows cannot move a file another program holds without sharing its deletion: the
        // update does not start, and says why.
        QVERIFY(!outcome.installed);
        QVERIFY2(outcome.reason.startsWith(message), qPrintable(outcome.reason));
        QVERIFY2(outcome.reason.contains(u"ウイルス対策ソフト"_s), qPrintable(outcome.reason));
        QCOMPARE(tree(folder()), before);
        QCOMPARE(m_dir->read(u"bot/paroLumo.exe"_s), QByteArray("MZ v1"));
#else
        // Elsewhere an open file does not stand in a rename's way: the update goes ahead.
        Q_UNUSED(message);
        Q_UNUSED(before);
        QVERIFY2(outcome.installed, qPrintable(outcome.reason));
        QCOMPARE(m_dir->read(u"bot/paroLumo.exe"_s), QByteArray("MZ v2"));
#endif
    }

    void backupFolderIsNeverShared()
    {
        releaseHost(releaseV1());
        QVERIFY(runDownload(settings()).installed);
        releaseHost(releaseV2());
        // While the question is open, another copy takes every backup name the next minutes
        // could give: this update makes a folder of its own all the same.
        QStringList taken;
        const auto takeNames = [&] {
            const QDateTime now = QDateTime::currentDateTime();
            for (int second = -2; second <= 180; ++second) {
                const QString name =
                    u"backup-"_s + now.addSecs(second).toString(u"yyyyMMdd-HHmmss"_s);
                m_dir->write(u"bot/"_s + name + u"/paroLumo.exe"_s, "the other copy's");
                taken.append(name);
            }
        };
        const auto outcome = runDownload(settings(), nullptr, true, nullptr, takeNames);
        QVERIFY2(outcome.installed, qPrintable(outcome.reason));
        QVERIFY(!taken.contains(outcome.backupFolder));
        QCOMPARE(m_dir->read(u"bot/"_s + outcome.backupFolder + u"/paroLumo.exe"_s),
                 QByteArray("MZ v1"));
        for (const QString &name : std::as_const(taken))
            QCOMPARE(m_dir->read(u"bot/"_s + name + u"/paroLumo.exe"_s),
                     QByteArray("the other copy's"));
        QCOMPARE(releaseIn(folder()), u"v2"_s);
    }

    void fileThatComesBackIsNeverLost()
    {
        // A running program writes paroLumo.exe again as soon as the update has moved it away:
        // the update fails, puts back what it can, and the old file it cannot put back stays in
        // the backup folder, which the message names.
        releaseHost(releaseV1());
        QVERIFY(runDownload(settings()).installed);
        m_dir->write(u"bot/config.py"_s, "mine");
        releaseHost(releaseV2());
        ReleaseSwap::setMomentHook([&](ReleaseSwap::Moment moment) {
            if (moment == ReleaseSwap::Moment::OldFilesMoved)
                m_dir->write(u"bot/paroLumo.exe"_s, "written again");
        });
        const auto outcome = runDownload(settings(), nullptr, true);
        ReleaseSwap::setMomentHook({});
        QVERIFY(!outcome.installed);
        QVERIFY2(outcome.reason.contains(u"更新中に同じ名前のファイルが現れました"_s),
                 qPrintable(outcome.reason));
        const QStringList backups = backupFolders(folder());
        QCOMPARE(backups.size(), 1);
        QVERIFY2(outcome.reason.contains(
                     u"元に戻せなかったファイルは "_s +
                     QDir::toNativeSeparators(QFileInfo(folder()).canonicalFilePath() + u'/' +
                                              backups.first()) +
                     u" に残っています"_s),
                 qPrintable(outcome.reason));
        QCOMPARE(m_dir->read(u"bot/"_s + backups.first() + u"/paroLumo.exe"_s),
                 QByteArray("MZ v1"));
        QCOMPARE(m_dir->read(u"bot/paroLumo.exe"_s), QByteArray("written again"));
        // Everything else is back as it was.
        QCOMPARE(m_dir->read(u"bot/data/readme.txt"_s), QByteArray("v1"));
        QCOMPARE(m_dir->read(u"bot/plugins"_s), QByteArray("v1 plugin list"));
        QCOMPARE(m_dir->read(u"bot/lib/a.dll"_s), QByteArray("v1 a"));
        QVERIFY(!QFileInfo::exists(folder() + u"data/new.txt"_s));
        QVERIFY(!QFileInfo::exists(folder() + u"lib/b.dll"_s));
        QCOMPARE(m_dir->read(u"bot/config.py"_s), QByteArray("mine"));
        QVERIFY(!QFileInfo::exists(folder() + StagingFolderName.toString()));
        QVERIFY(!QFileInfo::exists(folder() + UpdateRecordName.toString()));
    }

    void archiveGoesToDiskAsItArrives()
    {
        // The host stops sending after 1 MiB of a larger archive: that much is on disk already,
        // under a temporary name, and goes when the install is stopped.
        QByteArray noise(4 << 20, Qt::Uninitialized);
        QRandomGenerator random(7); // incompressible: the archive stays larger than 1 MiB
        random.fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
        releaseHost(test::makeZip({{u"paroLumo.exe"_s, noise}}));
        QVERIFY(QFileInfo(m_zipFile).size() > 2 << 20);
        route(Storage, QJsonObject{{u"body_file"_s, m_zipFile}, {u"stall_after"_s, 1 << 20}});
        ReleaseInstall::Settings s = settings();
        s.http.stallTimeout = 120s;
        QDir().mkpath(s.installFolder);
        // The temporary file has a name beside the archive's, or, on Linux, none at all
        // (O_TMPFILE): then it is found among this process's open files.
        const QString root = QFileInfo(folder()).canonicalFilePath();
        const auto partial = [&] {
            QFileInfoList parts =
                QDir(folder()).entryInfoList({u"paroLumo.zip*"_s}, QDir::Files | QDir::Hidden);
#ifdef Q_OS_LINUX
            for (const QFileInfo &fd :
                 QDir(u"/proc/self/fd"_s).entryInfoList(QDir::AllEntries | QDir::System)) {
                if (fd.symLinkTarget().startsWith(root + u'/'))
                    parts.append(QFileInfo(fd.absoluteFilePath()));
            }
#endif
            qint64 largest = -1;
            for (const QFileInfo &part : parts)
                largest = std::max(largest, part.size());
            return largest;
        };
        ReleaseInstall download(s);
        download.start();
        QTRY_VERIFY_WITH_TIMEOUT(partial() >= (1 << 20), 60000);
        download.requestInterruption();
        QVERIFY(download.wait(60000));
        QVERIFY(!download.outcome().installed);
        QCOMPARE(partial(), qint64(-1));
    }

    void failingHandlersEndTheRequest()
    {
        // A handler's exception ends the request and comes out of get() as it was thrown.
        HttpOptions options;
        options.caFile = m_host.caFile();
        options.bodySink = [](QByteArrayView) { throw Error(u"no room"_s); };
        try {
            HttpClient(options).get(m_host.url(Tag));
            QFAIL("the sink's failure was not reported");
        } catch (const Error &e) {
            QCOMPARE(e.message(), u"no room"_s);
        }
        options.bodySink = {};
        const ProgressHandler throwing = [](qint64, qint64) -> bool {
            throw std::runtime_error("handler failed");
        };
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 HttpClient(options).get(m_host.url(Tag), {}, {}, throwing));
    }

    // Nothing of a release lands at or under the user's config.py, nor in a backup folder the
    // user's old files are kept in, whatever the letter case or separator.
    void entriesTheReleaseNeverOwns_data()
    {
        QTest::addColumn<QList<ZipEntry>>("entries");
        QTest::newRow("file under config.py")
            << QList<ZipEntry>{{u"paroLumo.exe"_s, "ok"}, {u"config.py/evil.txt"_s, "x"}};
        QTest::newRow("under CONFIG.PY")
            << QList<ZipEntry>{{u"paroLumo.exe"_s, "ok"}, {u"CONFIG.PY/evil.txt"_s, "x"}};
        QTest::newRow("backslash under Config.Py")
            << QList<ZipEntry>{{u"paroLumo.exe"_s, "ok"}, {u"Config.Py\\evil.txt"_s, "x"}};
        QTest::newRow("folder config.py")
            << QList<ZipEntry>{{u"paroLumo.exe"_s, "ok"}, {u"config.py"_s, {}, ZipEntry::Folder}};
        QTest::newRow("in a backup folder") << QList<ZipEntry>{
            {u"paroLumo.exe"_s, "ok"}, {u"backup-20260101-120000/paroLumo.exe"_s, "x"}};
        QTest::newRow("in a numbered backup folder, other case")
            << QList<ZipEntry>{{u"paroLumo.exe"_s, "ok"}, {u"BACKUP-20260101-120000-2/a"_s, "x"}};
    }

    void entriesTheReleaseNeverOwns()
    {
        QFETCH(QList<ZipEntry>, entries);
        m_dir->write(u"bot/config.py"_s, "mine");
        releaseHost(test::makeZip(entries));
        const auto outcome = runDownload(settings());
        QVERIFY(!outcome.installed);
        QVERIFY2(outcome.reason.contains(u"安全でない"_s), qPrintable(outcome.reason));
        QCOMPARE(m_dir->read(u"bot/config.py"_s), QByteArray("mine"));
        QVERIFY(QFileInfo(folder() + u"config.py"_s).isFile());
        QCOMPARE(QDir(folder()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
                 QStringList{u"config.py"_s});
    }

    // An update record's names pass exactly the archive's rule: a planted record naming anything
    // else is not one this program wrote.
    void recordNamesPassTheArchiveRule_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("plain") << u"lib/a.dll"_s << true;
        QTest::newRow("dotted folder") << u"data.v2/readme.txt"_s << true;
        for (const QString &name :
             {u"CON"_s, u"lib/nul.dll"_s, u"paroLumo.exe."_s, u"notes.txt "_s, u"a<b"_s,
              u"tab\there"_s, u"backup-20260101-120000/paroLumo.exe"_s, u"config.py"_s,
              u"Config.PY/x"_s, u".lumoSetup.lock"_s, u"a//b"_s, u"./a"_s, u"a\\b"_s,
              u"x:stream"_s})
            QTest::addRow("%s", qPrintable(name)) << name << false;
    }

    void recordNamesPassTheArchiveRule()
    {
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        const QString root = QFileInfo(m_dir->path()).canonicalFilePath();
        // A record as the swap writes it, with an identity for each name; then the name under
        // test put in each list in turn.
        UpdateRecord written;
        written.backup = u"backup-20260101-120000"_s;
        written.backupId = {.device = 1, .file = 2, .folder = true};
        written.replaced = written.files = {u"x.txt"_s};
        written.replacedIds = written.fileIds = {{.device = 1, .file = 3, .size = 4}};
        writeUpdateRecord(root, written, proofKey());
        QVERIFY(readUpdateRecord(root, proofKey()).has_value());
        QByteArray text = m_dir->read(UpdateRecordName.toString());
        text.truncate(text.lastIndexOf('\n'));
        const QJsonObject planned = QJsonDocument::fromJson(text).object();
        for (const QString &key : {u"replaced"_s, u"files"_s, u"folders"_s}) {
            QJsonObject record = planned;
            record[key] = QJsonArray{name};
            // Proven: only the name rule is under test here.
            m_dir->write(
                UpdateRecordName.toString(),
                proofKey().signedText(UpdateRecordPurpose, QJsonDocument(record).toJson()));
            QCOMPARE(readUpdateRecord(root, proofKey()).has_value(), accepted);
        }
    }

    // A lock file its holder left behind (killed, or gone with its machine) holds no install
    // back, whatever it says: nothing, garbage, this very process (Windows and Wine give a new
    // process the id of a dead one), a time ahead of the clock (a clock set back), another
    // machine. The install takes it, and removes it when done.
    void locksLeftBehind_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("ageSeconds"); // the file's time; negative: ahead of the clock
        const QByteArray thisProcess = QByteArray::number(QCoreApplication::applicationPid()) +
                                       '\n' + QCoreApplication::applicationName().toUtf8() + '\n' +
                                       QSysInfo::machineHostName().toUtf8() + '\n';
        const QByteArray anotherMachine = "4242\nlumoSetup\nstreaming-pc\n";
        QTest::newRow("empty, two minutes") << QByteArray() << 120;
        QTest::newRow("unreadable, two minutes") << QByteArray("\xff\xfe garbage") << 120;
        QTest::newRow("empty, just made") << QByteArray() << 0;
        QTest::newRow("this very process") << thisProcess << 0;
        QTest::newRow("this very process, an hour ago") << thisProcess << 3600;
        QTest::newRow("empty, a day ahead of the clock") << QByteArray() << -86400;
        QTest::newRow("another machine") << anotherMachine << 300;
        QTest::newRow("another machine, ahead of the clock")
            << QByteArray(anotherMachine + "2099-01-01T00:00:00Z\n") << -86400;
    }

    void locksLeftBehind()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, ageSeconds);
        const QString lockPath = m_dir->write(u"bot/"_s + InstallLockName.toString(), content);
        QFile lock(lockPath);
        QVERIFY(lock.open(QIODevice::ReadWrite));
        QVERIFY(lock.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds),
                                 QFileDevice::FileModificationTime));
        lock.close();
        const auto outcome = runDownload(settings());
        QVERIFY2(outcome.installed, qPrintable(outcome.reason));
        QCOMPARE(m_dir->read(u"bot/paroLumo.exe"_s), QByteArray("MZ bot"));
        QVERIFY(!fs::entryExists(lockPath));
    }

    // A live holder refuses the install before anything is asked of the host. The refusal says
    // whose the lock is, from what its file says, and what to do; a time ahead of the clock
    // makes up no age, and whatever a file says is shown only as a short line of text.
    void heldLockSaysWhose_data()
    {
        QTest::addColumn<QByteArray>("content"); // written over the holder's own; empty: its own
        QTest::addColumn<QString>("said");
        QTest::addColumn<QString>("notSaid");
        const QByteArray fiveMinutesAgo =
            QDateTime::currentDateTimeUtc().addSecs(-300).toString(Qt::ISODate).toUtf8();
        QTest::newRow("a holder on this machine")
            << QByteArray() << u"別の lumoSetup がこのフォルダにインストールしています（"_s
            << u"別のコンピューター"_s;
        QTest::newRow("a holder on another machine")
            << QByteArray("4242\nlumoSetup\nstreaming-pc\n" + fiveMinutesAgo + '\n')
            << u"別のコンピューター（streaming-pc）の lumoSetup がこのフォルダにインストールして"
               u"います（5 分前から）。終わってからもう一度「インストール」を押して下さい。"_s
            << QString();
        QTest::newRow("a time ahead of the clock")
            << QByteArray("4242\nlumoSetup\n" + QSysInfo::machineHostName().toUtf8() +
                          "\n2099-01-01T00:00:00Z\n")
            << u"別の lumoSetup がこのフォルダにインストールしています。"
               u"終わってからもう一度「インストール」を押して下さい。"
               u"終わらないときは、その lumoSetup のウィンドウを閉じて下さい"_s
            << u"前から"_s;
        QTest::newRow("garbage") << QByteArray("\xff\xfe\x01 garbage")
                                 << u"別の lumoSetup がこのフォルダにインストールしています。"_s
                                 << u"前から"_s;
        QTest::newRow("a hostile host name")
            << QByteArray("1\nx\n\x1b[2J" + QByteArray(5000, 'h') + "\n")
            << u"別のコンピューター（"_s << u"\x1b"_s;
    }

    void heldLockSaysWhose()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, said);
        QFETCH(QString, notSaid);
        QDir().mkpath(folder());
        QProcess holder;
        holder.start(QStringLiteral(LUMO_UPDATE_CHILD), {u"hold-lock"_s, folder()});
        QVERIFY(waitForLine(holder, "locked"));
        auto stopHolder = qScopeGuard([&] {
            holder.kill();
            holder.waitForFinished(60000);
        });
        const QString lockPath = folder() + InstallLockName.toString();
        if (!content.isEmpty()) {
            QFile lock(lockPath);
            QVERIFY(lock.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(lock.write(content), qint64(content.size()));
        }
        const auto requests = m_host.requests().size();
        const auto outcome = runDownload(settings());
        QVERIFY(!outcome.installed);
        QVERIFY2(outcome.reason.contains(said), qPrintable(outcome.reason));
        if (!notSaid.isEmpty())
            QVERIFY2(!outcome.reason.contains(notSaid), qPrintable(outcome.reason));
        QVERIFY2(outcome.reason.size() < 400, qPrintable(outcome.reason));
        QCOMPARE(m_host.requests().size(), requests);
        QVERIFY(QFileInfo::exists(lockPath));
    }

    // A second install in this very process (a second window of it, say) is told that this
    // program still installs there, not that another one does; once the first lets go, it runs.
    void lockHeldByThisProcess()
    {
        QDir().mkpath(folder());
        std::optional<InstallLock> held;
        held.emplace(QFileInfo(folder()).canonicalFilePath());
        auto outcome = runDownload(settings());
        QVERIFY(!outcome.installed);
        QVERIFY2(outcome.reason.startsWith(
                     u"この lumoSetup が、このフォルダへのインストールをまだ続けています。"
                     u"終わってからもう一度「インストール」を押して下さい。"_s),
                 qPrintable(outcome.reason));
        held.reset();
        outcome = runDownload(settings());
        QVERIFY2(outcome.installed, qPrintable(outcome.reason));
    }

    // Something else than a lock file stands at the lock's name: the window refuses the install
    // with a box that says what stands there and what to do, and leaves it as it is.
    void lockPlaceTaken_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("said");
        const QString folderText = u"インストール先に「.lumoSetup.lock」という名前のフォルダが"
                                   u"あるため、インストールできません。"_s;
        const QString linkText = u"インストール先の「.lumoSetup.lock」がリンクになっているため、"
                                 u"インストールできません。"_s;
        QTest::newRow("a folder") << u"folder"_s << folderText;
        QTest::newRow("a link to a file outside") << u"file link"_s << linkText;
        QTest::newRow("a link to nothing") << u"dangling link"_s << linkText;
        QTest::newRow("a link to a folder outside") << u"folder link"_s << linkText;
        QTest::newRow("a pipe") << u"pipe"_s
                                << u"インストール先の「.lumoSetup.lock」が通常のファイルではない"_s;
    }

    void lockPlaceTaken()
    {
        QFETCH(QString, kind);
        QFETCH(QString, said);
        QDir().mkpath(folder());
        const QString lockPath = folder() + InstallLockName.toString();
        const QString outsideFile = m_dir->write(u"outside.txt"_s, "the user's");
        m_dir->write(u"outside/keep.txt"_s, "the user's too");
        bool made = false;
        if (kind == u"folder"_s)
            made = !m_dir->write(u"bot/.lumoSetup.lock/inside.txt"_s, "the user's").isEmpty();
        else if (kind == u"file link"_s)
            made = test::makeFileLink(outsideFile, lockPath);
        else if (kind == u"dangling link"_s)
            made = test::makeFileLink(m_dir->file(u"nowhere"_s), lockPath);
        else if (kind == u"folder link"_s)
            made = test::makeFolderLink(m_dir->file(u"outside"_s), lockPath);
        else
            made = test::placeNonFile(kind, lockPath);
        if (!made)
            QSKIP("this system cannot put that there");
        const QStringList before = tree(folder());

        AppEnvironment env = test::appEnvironment(*m_dir);
        env.latestReleaseUrl = m_host.url(Latest);
        env.caFile = m_host.caFile();
        QFile::copy(test::sourcePath(u"share/baseconfig.py"_s), m_dir->file(u"baseconfig.py"_s));
        MainWindow window(env);
        window.show();
        window.findChild<QLineEdit *>(u"installFolderEdit"_s)->setText(folder());
        auto *installButton = window.findChild<QPushButton *>(u"installButton"_s);
        const auto requests = m_host.requests().size();
        Dialogs::clearShown();
        installButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(installButton->isEnabled(), 30000);
        QVERIFY(!Dialogs::shown().isEmpty());
        const Dialogs::Shown box = Dialogs::shown().last();
        QVERIFY(box.kind == Dialogs::Kind::Critical);
        QVERIFY2(box.text.contains(said), qPrintable(box.text));
        const QString lockShown = QDir::toNativeSeparators(QFileInfo(folder()).canonicalFilePath() +
                                                           u"/.lumoSetup.lock"_s);
        QVERIFY2(box.text.contains(QString(u"もう一度「インストール」を押して下さい（"_s +
                                           lockShown + u"）。"_s)),
                 qPrintable(box.text));
        QVERIFY2(window.statusText().contains(said), qPrintable(window.statusText()));
        QCOMPARE(m_host.requests().size(), requests);
        // Nothing there was touched, nothing it leads to either.
        QCOMPARE(tree(folder()), before);
        QCOMPARE(m_dir->read(u"outside.txt"_s), QByteArray("the user's"));
        QCOMPARE(m_dir->read(u"outside/keep.txt"_s), QByteArray("the user's too"));
        QVERIFY(fs::entryExists(lockPath));
    }

    // A holder killed while it holds the lock holds no one back: not the program started next
    // (under Wine it gets the dead holder's process id), and, once that one is gone too, not
    // this one. Its lock file stays until an install takes it.
    void killedHolderHoldsNoOneBack()
    {
        QDir().mkpath(folder());
        const QString lockPath = folder() + InstallLockName.toString();
        QProcess first;
        first.start(QStringLiteral(LUMO_UPDATE_CHILD), {u"hold-lock"_s, folder()});
        QVERIFY(waitForLine(first, "locked"));
        const qint64 firstId = first.processId();
        first.kill();
        QVERIFY(first.waitForFinished(60000));
        QVERIFY(fs::entryExists(lockPath));

        QProcess next;
        next.start(QStringLiteral(LUMO_UPDATE_CHILD), {u"hold-lock"_s, folder()});
        const QByteArray said = firstLineOf(next);
        auto stopNext = qScopeGuard([&] {
            next.kill();
            next.waitForFinished(60000);
        });
        QVERIFY2(said.contains("locked"), said.constData());
        qInfo("process ids of the killed holder and the next: %lld, %lld%s", firstId,
              next.processId(), firstId == next.processId() ? " (used again)" : "");
        auto outcome = runDownload(settings());
        QVERIFY(!outcome.installed);
        QVERIFY2(
            outcome.reason.contains(u"別の lumoSetup がこのフォルダにインストールしています"_s),
            qPrintable(outcome.reason));
        next.kill();
        QVERIFY(next.waitForFinished(60000));
        outcome = runDownload(settings());
        QVERIFY2(outcome.installed, qPrintable(outcome.reason));
        QVERIFY(!fs::entryExists(lockPath));
    }

    // Programs started at one moment over a lock file a killed holder left: exactly one takes
    // the lock; each other one is refused and says why.
    void startsAtOneMoment()
    {
        const QString lockPath = m_dir->write(u"bot/"_s + InstallLockName.toString(), {});
        QFile lock(lockPath);
        QVERIFY(lock.open(QIODevice::ReadWrite));
        QVERIFY(lock.setFileTime(QDateTime::currentDateTime().addSecs(-120),
                                 QFileDevice::FileModificationTime));
        lock.close();
        constexpr int Starts = 4;
        std::vector<std::unique_ptr<QProcess>> starts;
        for (int i = 0; i < Starts; ++i) {
            starts.push_back(std::make_unique<QProcess>());
            starts.back()->start(QStringLiteral(LUMO_UPDATE_CHILD), {u"hold-lock"_s, folder()});
        }
        auto stopAll = qScopeGuard([&] {
            for (const auto &start : starts) {
                start->kill();
                start->waitForFinished(60000);
            }
        });
        int took = 0;
        for (const auto &start : starts) {
            const QByteArray said = firstLineOf(*start);
            if (said.contains("locked"))
                ++took;
            else
                QVERIFY2(
                    said.startsWith(QByteArray("refused: " + u"別の lumoSetup がこのフォルダに"
                                                             u"インストールしています"_s.toUtf8())),
                    said.constData());
        }
        QCOMPARE(took, 1);
    }

    // A second window installing into a folder another install holds writes nothing there, not
    // even config.py; and a start that finds a half-done update it cannot finish now says so.
    void refusedInstallLeavesConfig()
    {
        QDir().mkpath(folder());
        m_dir->write(u"bot/config.py"_s, "the first window's");
        m_dir->write(u"bot/"_s + UpdateRecordName.toString(),
                     R"({"backup":"","replaced":[],"files":["x"],"folders":[]})");
        QProcess holder;
        holder.start(QStringLiteral(LUMO_UPDATE_CHILD), {u"hold-lock"_s, folder()});
        QVERIFY(waitForLine(holder, "locked"));
        auto stopHolder = qScopeGuard([&] {
            holder.kill();
            holder.waitForFinished(60000);
        });

        Installer::Settings installerSettings;
        installerSettings.latestReleaseUrl = m_host.url(Latest);
        installerSettings.http.caFile = m_host.caFile();
        installerSettings.templatePath = test::sourcePath(u"share/baseconfig.py"_s);
        installerSettings.proofKey = proofKey();
        Installer installer(installerSettings);
        const QString recovery = installer.recoverInterruptedInstall(folder());
        QVERIFY2(recovery.contains(u"今は続けられません"_s), qPrintable(recovery));
        QVERIFY2(recovery.contains(u"別の lumoSetup"_s), qPrintable(recovery));

        std::optional<Installer::Outcome> outcome;
        connect(&installer, &Installer::finished, this,
                [&](const Installer::Outcome &o) { outcome = o; });
        QSignalSpy configDone(&installer, &Installer::configDone);
        InstallerSettings fields = InstallerSettings::defaults(folder());
        fields.ChannelID = u"second"_s;
        QVERIFY(installer.start(fields));
        QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 60000);
        QVERIFY(!outcome->installed);
        QVERIFY(!outcome->configWritten);
        QCOMPARE(configDone.size(), 0);
        QCOMPARE(m_dir->read(u"bot/config.py"_s), QByteArray("the first window's"));
        QVERIFY(QFileInfo::exists(folder() + UpdateRecordName.toString()));
    }

    // At the start, a half-done update the window cannot take up now, or a record it sets
    // aside, is named on the status bar.
    void startRecoverySaysWhatItCouldNotDo_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<bool>("holdLock");
        QTest::addColumn<QString>("said");
        QTest::newRow("another install holds the folder")
            << QByteArray(R"({"backup":"","replaced":[],"files":["x"],"folders":[]})") << true
            << u"今は続けられません"_s;
        QTest::newRow("a record naming a device")
            << QByteArray(R"({"backup":"","replaced":[],"files":["CON"],"folders":[]})") << false
            << u"更新の記録"_s;
    }

    void startRecoverySaysWhatItCouldNotDo()
    {
        QFETCH(QByteArray, record);
        QFETCH(bool, holdLock);
        QFETCH(QString, said);
        m_dir->write(u"bot/"_s + UpdateRecordName.toString(), record);
        QProcess holder;
        if (holdLock) {
            holder.start(QStringLiteral(LUMO_UPDATE_CHILD), {u"hold-lock"_s, folder()});
            QVERIFY(waitForLine(holder, "locked"));
        }
        auto stopHolder = qScopeGuard([&] {
            holder.kill();
            holder.waitForFinished(60000);
        });
        const AppEnvironment env = test::appEnvironment(*m_dir);
        m_dir->write(u"lumoSetup.ini"_s, u"[LumoApp]\nLocation=%1\n"_s.arg(folder()).toUtf8());
        MainWindow window(env);
        QVERIFY2(window.statusText().contains(said), qPrintable(window.statusText()));
    }

    // A folder the program may not write: the start says the half-done update waits.
    void recoveryInAFolderThatCannotBeWritten()
    {
        m_dir->write(u"bot/"_s + UpdateRecordName.toString(),
                     R"({"backup":"","replaced":[],"files":["x"],"folders":[]})");
        QFile::setPermissions(folder(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        auto writable = qScopeGuard([&] {
            QFile::setPermissions(folder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner);
        });
        if (fs::canCreateFileIn(folder()))
            QSKIP("this user writes into read-only folders (root, or Windows)");
        Installer::Settings installerSettings;
        installerSettings.proofKey = proofKey();
        Installer installer(installerSettings);
        const QString recovery = installer.recoverInterruptedInstall(folder());
        QVERIFY2(recovery.contains(u"今は続けられません"_s), qPrintable(recovery));
        QVERIFY2(recovery.contains(u"書き込めません"_s), qPrintable(recovery));
    }

    // A folder text without its separator at the end (an older or hand-edited settings file):
    // the install and config.py go into that folder, never beside it.
    void folderWithoutItsSeparator()
    {
        ReleaseInstall::Settings s = settings();
        s.installFolder.chop(1);
        QDir().mkpath(s.installFolder);
        const auto outcome = runDownload(s);
        QVERIFY2(outcome.installed, qPrintable(outcome.reason));
        QCOMPARE(m_dir->read(u"bot/paroLumo.exe"_s), QByteArray("MZ bot"));
        QVERIFY(!QFileInfo::exists(m_dir->file(u"botparoLumo.zip"_s)));
        QVERIFY(!QFileInfo::exists(m_dir->file(u"botparoLumo.exe"_s)));

        Installer::Settings installerSettings;
        installerSettings.latestReleaseUrl = m_host.url(Latest);
        installerSettings.http.caFile = m_host.caFile();
        installerSettings.templatePath = test::sourcePath(u"share/baseconfig.py"_s);
        installerSettings.proofKey = proofKey();
        Installer installer(installerSettings);
        std::optional<Installer::Outcome> done;
        connect(&installer, &Installer::finished, this,
                [&](const Installer::Outcome &o) { done = o; });
        connect(&installer, &Installer::updateQuestion, this,
                [&] { installer.answerUpdate(false); });
        InstallerSettings fields = InstallerSettings::defaults(s.installFolder);
        fields.Location = s.installFolder;
        fields.ChannelID = u"streamer"_s;
        QVERIFY(installer.start(fields));
        QTRY_VERIFY_WITH_TIMEOUT(done.has_value(), 60000);
        QVERIFY(done->configWritten);
        QVERIFY(m_dir->read(u"bot/config.py"_s).contains("Twitch_Channel = 'streamer'"));
        QVERIFY(!QFileInfo::exists(m_dir->file(u"botconfig.py"_s)));
    }

    // The longest path the swap uses is a replaced file's in the backup folder: an entry that
    // fits the staging folder but not the backup is refused before anything moves.
    void pathLongerInTheBackup()
    {
        QDir().mkpath(folder());
        const QString root = QFileInfo(folder()).canonicalFilePath();
        const qsizetype length = paths::MaxPathLength - root.size() - 2 - StagingFolderName.size();
        QVERIFY(LongestBackupNameLength > StagingFolderName.size() + 4);
        // Fits the staging folder with 4 units to spare; parts short enough for any system.
        QString relative;
        while (relative.size() < length - 4) {
            const qsizetype left = length - 4 - relative.size();
            relative += left > 101 ? QString(100, u'x') + u'/' : QString(left, u'y');
        }
        m_dir->write(u"bot/config.py"_s, "mine");
        releaseHost(test::makeZip({{u"paroLumo.exe"_s, "new"}, {relative, "deep"}}));
        const auto outcome = runDownload(settings());
        QVERIFY(!outcome.installed);
        QVERIFY2(outcome.reason.contains(u"パスが長すぎます"_s), qPrintable(outcome.reason));
        QCOMPARE(QDir(folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{u"config.py"_s});
    }

    // A Windows shortcut is a file like any other: a release holding one installs, and one in
    // the folder is replaced like any file. A real link in the folder is still refused.
    void shortcutsAreFiles()
    {
        m_dir->write(u"bot/paroLumo.lnk"_s, "an old shortcut");
        releaseHost(test::makeZip({{u"paroLumo.exe"_s, "new"},
                                   {u"paroLumo.lnk"_s, "a shortcut"},
                                   {u"docs/manual.lnk"_s, "another"}}));
        auto outcome = runDownload(settings(), nullptr, true);
        QVERIFY2(outcome.installed, qPrintable(outcome.reason));
        QCOMPARE(m_dir->read(u"bot/paroLumo.lnk"_s), QByteArray("a shortcut"));
        QCOMPARE(m_dir->read(u"bot/docs/manual.lnk"_s), QByteArray("another"));
        QVERIFY(!fs::isLink(folder() + u"docs/manual.lnk"_s));
        QVERIFY(!fs::isLink(folder() + u"missing.lnk"_s));
    }

#ifdef Q_OS_WIN
    // An entry named as the short (8.3) name of a file in the folder would replace that file
    // under a name that does not show it.
    void shortNamesOfFilesThere()
    {
        const QString longName = m_dir->write(u"bot/parolumo settings.txt"_s, "mine");
        std::vector<wchar_t> shortPath(32768);
        const DWORD n = GetShortPathNameW(
            reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(longName).utf16()),
            shortPath.data(), DWORD(shortPath.size()));
        QVERIFY(n > 0);
        const QString shortName =
            QFileInfo(QString::fromWCharArray(shortPath.data(), int(n))).fileName();
        if (shortName.compare(u"parolumo settings.txt"_s, Qt::CaseInsensitive) == 0)
            QSKIP("this file system keeps no short names");
        QVERIFY(fs::isShortNameOfAnother(folder() + shortName));
        QVERIFY(!fs::isShortNameOfAnother(longName));
        releaseHost(test::makeZip({{u"paroLumo.exe"_s, "new"}, { shortName, "replaced" }}));
        const auto outcome = runDownload(settings());
        QVERIFY(!outcome.installed);
        QVERIFY2(outcome.reason.contains(shortName), qPrintable(outcome.reason));
        QCOMPARE(m_dir->read(u"bot/parolumo settings.txt"_s), QByteArray("mine"));
    }
#endif

    // The install writes config.py in its worker, once it holds the folder: a write that turns
    // the config.py there from CeVIO to gTTS says so after the outcome's texts, and the channel
    // field never gives config.py an address.
    void installSaysWhatItChangedInConfig_data()
    {
        QTest::addColumn<QString>("existing"); // CeVIO, gTTS, none
        QTest::addColumn<QString>("channel");
        QTest::addColumn<bool>("cevioSaid");
        QTest::addColumn<bool>("earlier"); // an earlier install there: いいえ to the update
        QTest::newRow("CeVIO") << u"CeVIO"_s << u"streamer"_s << true << false;
        QTest::newRow("gTTS") << u"gTTS"_s << u"streamer"_s << false << false;
        QTest::newRow("no config.py") << u"none"_s << u"streamer"_s << false << false;
        QTest::newRow("CeVIO, and a channel address")
            << u"CeVIO"_s << u"https://www.twitch.tv/Some_Channel"_s << true << false;
        QTest::newRow("CeVIO, an update declined") << u"CeVIO"_s << u"streamer"_s << true << true;
        QTest::newRow("gTTS, an update declined") << u"gTTS"_s << u"streamer"_s << false << true;
    }
    void installSaysWhatItChangedInConfig()
    {
        QFETCH(QString, existing);
        QFETCH(QString, channel);
        QFETCH(bool, cevioSaid);
        QFETCH(bool, earlier);
        AppEnvironment env = test::appEnvironment(*m_dir);
        env.latestReleaseUrl = m_host.url(Latest);
        env.caFile = m_host.caFile();
        QFile::copy(test::sourcePath(u"share/baseconfig.py"_s), m_dir->file(u"baseconfig.py"_s));
        if (existing != u"none"_s) {
            InstallerSettings before = InstallerSettings::defaults(folder());
            before.ChannelID = u"earlier"_s;
            before.UseCeVIO = existing == u"CeVIO"_s;
            buildConfig(before, true, m_dir->file(u"baseconfig.py"_s));
        }
        if (earlier) {
            QDir().mkpath(folder());
            expand(botZip(), folder());
        }
        MainWindow window(env);
        window.show();
        window.findChild<QLineEdit *>(u"installFolderEdit"_s)->setText(folder());
        auto *channelEdit = window.findChild<QLineEdit *>(u"channelEdit"_s);
        channelEdit->setText(channel);
        auto *installButton = window.findChild<QPushButton *>(u"installButton"_s);
        Dialogs::setNextAnswer(QMessageBox::No); // the update's or the completion's question
        installButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(installButton->isEnabled(), 30000);
        const QString status = window.statusText();
        QVERIFY2(status.startsWith(earlier ? u"パロリーLumoの更新を取りやめました。"_s
                                           : u"ダウンロードが完了しました。"_s),
                 qPrintable(status));
        // config.py is left alone while the install replaces it: no offer to read it comes up
        // meanwhile (the start's offer included), whose reading would make the replacement fail
        // on Windows.
        for (const Dialogs::Shown &shown : Dialogs::shown())
            QVERIFY2(!shown.text.startsWith(u"このフォルダの config.py から"_s),
                     qPrintable(shown.text));
        const QString cevioNote = u"config.py の読み上げは CeVIO から gTTS に変わりました"
                                  u"（「CeVIOを利用して読み上げる」にチェックがないため"_s;
        QCOMPARE(status.contains(cevioNote), cevioSaid);
        // The update's question says it too, with the rest of what became of config.py.
        if (earlier) {
            QStringList asked;
            for (const Dialogs::Shown &shown : Dialogs::shown()) {
                if (shown.text.startsWith(u"パロリーLumoは既にこのフォルダに"_s))
                    asked.append(shown.text);
            }
            QCOMPARE(asked.size(), 1);
            QCOMPARE(asked.first().contains(cevioNote), cevioSaid);
        }
        QVERIFY2(existing == u"none"_s || status.contains(u"それまでの config.py は "_s),
                 qPrintable(status));
        const QByteArray config = m_dir->read(u"bot/config.py"_s);
        QVERIFY(config.contains("TTS_Kind = \"gTTS\"\n"));
        const bool address = channel.contains(u"twitch.tv"_s);
        const QString login = address ? u"Some_Channel"_s : channel;
        QCOMPARE(channelEdit->text(), login);
        QVERIFY(config.contains(u"Twitch_Channel = '%1'\n"_s.arg(login).toUtf8()));
        const QString channelNote = u"そのアドレスのID「Some_Channel」にしました。"_s;
        QCOMPARE(status.contains(channelNote), address);
        if (address)
            QVERIFY2(status.endsWith(channelNote), qPrintable(status));
    }

    void installButton()
    {
        AppEnvironment env = test::appEnvironment(*m_dir);
        env.latestReleaseUrl = m_host.url(Latest);
        env.caFile = m_host.caFile();
        QFile::copy(test::sourcePath(u"share/baseconfig.py"_s), m_dir->file(u"baseconfig.py"_s));
        MainWindow window(env);
        window.show();
        auto *folderEdit = window.findChild<QLineEdit *>(u"installFolderEdit"_s);
        auto *installButton = window.findChild<QPushButton *>(u"installButton"_s);

        // An empty folder text is refused before anything starts.
        folderEdit->setText(QString());
        installButton->click();
        QCOMPARE(Dialogs::shown().size(), 1);
        QVERIFY(installButton->isEnabled());
        QVERIFY(!window.releaseInstall());

        folderEdit->setText(folder());
        window.findChild<QLineEdit *>(u"channelEdit"_s)->setText(u"streamer"_s);
        Dialogs::setNextAnswer(QMessageBox::Yes);
        installButton->click();
        QVERIFY(!installButton->isEnabled());
        // config.py and the settings are written while the download runs.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_dir->file(u"lumoSetup.ini"_s)), 30000);
        QVERIFY(m_dir->read(u"bot/config.py"_s).contains("Twitch_Channel = 'streamer'"));
        QTRY_VERIFY_WITH_TIMEOUT(installButton->isEnabled(), 30000);
        QCOMPARE(window.statusText(), u"ダウンロードが完了しました。"_s);
        QVERIFY(!window.findChild<QWidget *>(u"progressBar"_s)->isVisible());
        QCOMPARE(m_dir->read(u"bot/paroLumo.exe"_s), QByteArray("MZ bot"));
        QVERIFY(!QFileInfo::exists(folder() + u"paroLumo.zip"_s));
        QCOMPARE(Dialogs::shown().last().text,
                 u"インストールが完了しました。フォルダを開きますか?"_s);
        QCOMPARE(m_opened.size(), 1);
        QCOMPARE(QDir::toNativeSeparators(m_opened.first().toLocalFile()), folder());

        // Installing again: the files are there already, and the window asks whether to update.
        // いいえ: nothing changes, the status bar says so, the button comes back.
        ReleaseInstall *first = window.releaseInstall();
        const auto shown = Dialogs::shown().size();
        Dialogs::setNextAnswer(QMessageBox::No);
        installButton->click();
        QVERIFY(window.releaseInstall() != first);
        QTRY_VERIFY_WITH_TIMEOUT(installButton->isEnabled(), 30000);
        // The texts say what happened: config.py was written all the same, the bot's files not.
        QCOMPARE(window.statusText(),
                 u"パロリーLumoの更新を取りやめました。ボットのファイルは変わっていません。"
                 u"config.py は今の設定で書き込みました。"_s);
        QCOMPARE(Dialogs::shown().size(), shown + 1);
        QVERIFY(Dialogs::shown().last().kind == Dialogs::Kind::Question);
        QVERIFY(Dialogs::shown().last().text.startsWith(
            u"パロリーLumoは既にこのフォルダにインストールされています"_s));
        QVERIFY(Dialogs::shown().last().text.contains(u"config.py は今の設定で書き込みました"_s));
        QVERIFY(!Dialogs::shown().last().text.contains(u"そのまま残ります"_s));
        // Enter keeps the files: いいえ is the default.
        QCOMPARE(Dialogs::shown().last().defaultButton, QMessageBox::No);
        QCOMPARE(m_opened.size(), 1);
        // はい: updated, the old files kept in the backup, the completion question follows.
        Dialogs::setNextAnswer(QMessageBox::Yes);
        Dialogs::setNextAnswer(QMessageBox::No);
        installButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(installButton->isEnabled(), 30000);
        QVERIFY2(window.statusText().startsWith(
                     u"ダウンロードが完了しました。更新前のファイルは backup-"_s),
                 qPrintable(window.statusText()));
        QCOMPARE(Dialogs::shown().last().text,
                 u"インストールが完了しました。フォルダを開きますか?"_s);

        // A host that fails: the reason on the status bar, and the button usable again.
        route(Latest, status(503));
        QFile::remove(folder() + u"paroLumo.exe"_s);
        installButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(installButton->isEnabled(), 30000);
        QCOMPARE(window.statusText(),
                 u"インストールに失敗しました。サーバーがエラーを返しました（HTTP 503）。"
                 u"配布元のサーバー側の問題です。しばらく時間をおいてから、もう一度"
                 u"「インストール」を押して下さい。config.py は今の設定で書き込みました。"_s);

        // Every failure shows its box, every time: three presses, three boxes.
        Dialogs::clearShown();
        for (int press = 1; press <= 3; ++press) {
            installButton->click();
            QTRY_VERIFY_WITH_TIMEOUT(installButton->isEnabled(), 30000);
            QCOMPARE(Dialogs::shown().size(), press);
            QVERIFY(Dialogs::shown().last().kind == Dialogs::Kind::Critical);
        }
    }

    // An error status of the release host says what it means and what to do, on the status bar
    // and in the box.
    void releaseHostErrors_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("advice");
        const QString notFound = u"最新リリースが見つかりませんでした。ボットの配布ページが"
                                 u"移動したのかもしれません。"_s;
        const QString tooMany = u"1時間ほど待ってから、もう一度「インストール」を押して下さい。"_s;
        const QString theirs = u"配布元のサーバー側の問題です。"_s;
        QTest::newRow("404 on the release page") << Latest << 404 << notFound;
        QTest::newRow("404 on the download") << Asset << 404 << notFound;
        QTest::newRow("410") << Latest << 410 << notFound;
        QTest::newRow("403") << Latest << 403 << tooMany;
        QTest::newRow("429 on the download") << Asset << 429 << tooMany;
        QTest::newRow("500") << Latest << 500 << theirs;
        QTest::newRow("502 on the download") << Asset << 502 << theirs;
        QTest::newRow("418: the status alone") << Latest << 418 << QString();
    }

    void releaseHostErrors()
    {
        QFETCH(QString, path);
        QFETCH(int, code);
        QFETCH(QString, advice);
        AppEnvironment env = test::appEnvironment(*m_dir);
        env.latestReleaseUrl = m_host.url(Latest);
        env.caFile = m_host.caFile();
        QFile::copy(test::sourcePath(u"share/baseconfig.py"_s), m_dir->file(u"baseconfig.py"_s));
        route(path, status(code));
        MainWindow window(env);
        window.show();
        window.findChild<QLineEdit *>(u"installFolderEdit"_s)->setText(folder());
        auto *installButton = window.findChild<QPushButton *>(u"installButton"_s);
        installButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(installButton->isEnabled(), 30000);
        const QString text =
            u"インストールに失敗しました。サーバーがエラーを返しました（HTTP %1）。"_s.arg(code);
        const QString status = window.statusText();
        QVERIFY2(status.startsWith(text), qPrintable(status));
        QVERIFY2(status.endsWith(u"config.py は今の設定で書き込みました。"_s), qPrintable(status));
        if (advice.isEmpty())
            QCOMPARE(status, text + u"config.py は今の設定で書き込みました。"_s);
        else
            QVERIFY2(status.contains(advice), qPrintable(status));
        QVERIFY(Dialogs::shown().last().kind == Dialogs::Kind::Critical);
        QVERIFY(Dialogs::shown().last().text.startsWith(text));
        QVERIFY(Dialogs::shown().last().text.contains(advice));
    }

    // Closing while an install runs asks first (いいえ the default, the install going on); はい
    // stops it: the partial download and the lock go, nothing of the release stays. コンフィグ作成
    // waits for the install meanwhile: the worker writes config.py.
    void closingDuringAnInstall_data()
    {
        QTest::addColumn<bool>("stop");
        QTest::newRow("いいえ, then はい") << false;
        QTest::newRow("はい") << true;
    }

    void closingDuringAnInstall()
    {
        QFETCH(bool, stop);
        AppEnvironment env = test::appEnvironment(*m_dir);
        env.latestReleaseUrl = m_host.url(Latest);
        env.caFile = m_host.caFile();
        QFile::copy(test::sourcePath(u"share/baseconfig.py"_s), m_dir->file(u"baseconfig.py"_s));
        // The archive stops half-way and the host keeps the connection open.
        route(Storage, QJsonObject{{u"body"_s, QString(200000, u'z')}, {u"stall_after"_s, 100000}});
        auto window = std::make_unique<MainWindow>(env);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->findChild<QLineEdit *>(u"installFolderEdit"_s)->setText(folder());
        auto *installButton = window->findChild<QPushButton *>(u"installButton"_s);
        auto *createConfigButton = window->findChild<QPushButton *>(u"createConfigButton"_s);
        installButton->click();
        QVERIFY(!createConfigButton->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(window->findChild<QWidget *>(u"progressBar"_s)->isVisible(),
                                 30000);
        QVERIFY(QFileInfo::exists(folder() + u".lumoSetup.lock"_s));
        Dialogs::clearShown();
        if (!stop) {
            Dialogs::setNextAnswer(QMessageBox::No);
            QVERIFY(!window->close());
            QVERIFY(window->isVisible());
            QVERIFY(window->releaseInstall()->isRunning());
            QVERIFY(!createConfigButton->isEnabled());
            QCOMPARE(Dialogs::shown().size(), 1);
        }
        Dialogs::setNextAnswer(QMessageBox::Yes);
        QVERIFY(window->close());
        const Dialogs::Shown question = Dialogs::shown().last();
        QCOMPARE(question.text, u"インストール中です。中止して閉じますか?"_s);
        QVERIFY(question.kind == Dialogs::Kind::Question);
        QCOMPARE(question.defaultButton, QMessageBox::No);
        window.reset(); // as the program ends: the install is stopped and waited for
        QVERIFY(!QFileInfo::exists(folder() + u".lumoSetup.lock"_s));
        const QStringList left = QDir(folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot |
                                                          QDir::Hidden | QDir::System);
        QCOMPARE(left, QStringList{u"config.py"_s});
    }

    void installWithoutConnection()
    {
        // No server answers: the user is told what to look at, and that config.py was written
        // with the current settings all the same.
        AppEnvironment env = test::appEnvironment(*m_dir);
        env.latestReleaseUrl = QUrl(u"https://127.0.0.1:%1/latest"_s.arg(test::freePort()));
        env.caFile = m_host.caFile();
        QFile::copy(test::sourcePath(u"share/baseconfig.py"_s), m_dir->file(u"baseconfig.py"_s));
        MainWindow window(env);
        window.show();
        window.findChild<QLineEdit *>(u"installFolderEdit"_s)->setText(folder());
        auto *installButton = window.findChild<QPushButton *>(u"installButton"_s);
        installButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(installButton->isEnabled(), 30000);
        const QString status = window.statusText();
        QVERIFY2(
            status.startsWith(u"インストールに失敗しました。サーバーに接続できませんでした。（"_s),
            qPrintable(status));
        QVERIFY2(
            status.endsWith(u"）インターネットへの接続と、ファイアウォールやセキュリティソフトが"
                            u"このプログラムの通信を止めていないかを確かめて下さい。"
                            u"config.py は今の設定で書き込みました。"_s),
            qPrintable(status));
        QCOMPARE(Dialogs::shown().last().text, status);
        QVERIFY(QFileInfo::exists(folder() + u"config.py"_s));
    }
};

QTEST_MAIN(TestInstall)
#include "test_install.moc"
