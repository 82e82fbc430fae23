// The swap and its recovery as an attacker, an antivirus or a kill would meet them: planted
// records and links, staged files taken away, a child process killed while it goes back.
#include "app_environment_setup.h"
#include "archive_extractor.h"
#include "dialogs.h"
#include "error.h"
#include "file_identity.h"
#include "https_host.h"
#include "install_lock.h"
#include "installer.h"
#include "main_window.h"
#include "release_install.h"
#include "release_swap.h"
#include "release_versions.h"
#include "temp_folder.h"
#include "update_record.h"
#include "update_recovery.h"
#include "zip_maker.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace lumo;
using test::ZipEntry;

using test::backupFolders;
using test::releaseIn;
using test::releaseV1;
using test::releaseV2;
using test::waitForLine;

namespace {

const QString Tag = u"/paroLumo/paroLumo/releases/tag/1.4.0"_s;
const QString Latest = u"/paroLumo/paroLumo/releases/latest"_s;
const QString Asset = u"/paroLumo/paroLumo/releases/download/1.4.0/paroLumo_windows.zip"_s;

QJsonObject redirectTo(const QString &location)
{
    return {{u"status"_s, 302}, {u"headers"_s, QJsonObject{{u"Location"_s, location}}}};
}

// Every file, folder and link below `root`, with the contents of files.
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
            line += u" = "_s + QString::fromUtf8(f.readAll().left(64));
        }
        out.append(line);
    }
    out.sort();
    return out;
}

QString identityText(const QString &root, const QString &relative)
{
    const auto id = fs::identityBelow(root, relative);
    return id ? id->toText() : QString();
}

} // namespace

class TestReleaseSwap : public QObject
{
    Q_OBJECT

private:
    test::HttpsHost m_host;
    std::unique_ptr<test::TempFolder> m_dir;

    QString folder() const { return m_dir->folderText() + u"bot"_s + QDir::separator(); }
    QString root() const { return QFileInfo(folder()).canonicalFilePath(); }

    void releaseHost(const QByteArray &zip)
    {
        const QString file = m_dir->write(u"served.zip"_s, zip);
        m_host.setRoutes({{Latest, redirectTo(m_host.url(Tag).toString())},
                          {Tag, QJsonObject{{u"body"_s, u"release page"_s}}},
                          {Asset, redirectTo(u"/storage/asset?sig=1"_s)},
                          {u"/storage/asset?sig=1"_s, QJsonObject{{u"body_file"_s, file}}}});
    }

    ReleaseInstall::Outcome runDownload(bool update, const std::function<void()> &whileAsked = {})
    {
        ReleaseInstall::Settings s;
        s.installFolder = folder();
        s.latestReleaseUrl = m_host.url(Latest);
        s.http.caFile = m_host.caFile();
        s.http.stallTimeout = 2s;
        QDir().mkpath(s.installFolder);
        ReleaseInstall download(std::move(s));
        QObject::connect(
            &download, &ReleaseInstall::updateQuestion, &download,
            [&](const QStringList &) {
                if (whileAsked)
                    whileAsked();
                download.answerUpdate(update);
            },
            Qt::DirectConnection);
        download.start();
        if (!download.wait(60000))
            qFatal("download did not end");
        return download.outcome();
    }

    // v1 installed, with files of the user's own beside it.
    void installV1()
    {
        releaseHost(releaseV1());
        const auto outcome = runDownload(false);
        QVERIFY2(outcome.installed, qPrintable(outcome.reason));
        m_dir->write(u"bot/config.py"_s, "mine");
        m_dir->write(u"bot/settings.json"_s, "{\"mine\":1}");
        m_dir->write(u"bot/mydir/notes.txt"_s, "the user's own");
        QCOMPARE(releaseIn(folder()), u"v1"_s);
    }

    void writeRecord(const QJsonObject &record)
    {
        m_dir->write(u"bot/"_s + UpdateRecordName.toString(),
                     QJsonDocument(record).toJson(QJsonDocument::Compact));
    }

private Q_SLOTS:
    void initTestCase() { Dialogs::setTestMode(true); }

    void init()
    {
        m_dir = std::make_unique<test::TempFolder>();
        Dialogs::clearShown();
    }

    // Planted in a shared folder: a record that lies about what is the swap's, links on either
    // side. The recovery moves nothing that is not provably its own, follows no link, and
    // says what it found.
    void plantedSituations_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::newRow("user files listed as placed") << u"listed"_s;
        QTest::newRow("backup folder is a link") << u"backup-link"_s;
        QTest::newRow("link inside the backup folder") << u"link-in-backup"_s;
        QTest::newRow("staged file reached through a link") << u"pull-in"_s;
        QTest::newRow("placed file reached through a link") << u"delete-through"_s;
    }

    void plantedSituations()
    {
        QFETCH(QString, situation);
#ifdef Q_OS_WIN
        if (situation != u"listed"_s)
            QSKIP("no symbolic link or junction to make under Wine");
#endif
        installV1();
        QVERIFY(QDir().mkpath(m_dir->file(u"outside/mydir"_s)));
        m_dir->write(u"outside/secret.txt"_s, "outside");
        m_dir->write(u"outside/pulled.txt"_s, "from outside");
        const QString staging = u"bot/"_s + StagingFolderName.toString();
        const QString backup = u"backup-20260101-000000"_s;
        QJsonObject record{{u"backup"_s, QString()},         {u"replaced"_s, QJsonArray()},
                           {u"files"_s, QJsonArray()},       {u"folders"_s, QJsonArray()},
                           {u"replacedIds"_s, QJsonArray()}, {u"fileIds"_s, QJsonArray()},
                           {u"backupId"_s, QString()},       {u"direction"_s, u"forward"_s}};
        if (situation == u"listed"_s) {
            // Only x is staged; settings.json and mydir/notes.txt are the user's. (A record
            // naming config.py is not one the swap wrote: it is set aside.)
            m_dir->write(staging + u"/x"_s, "staged x");
            m_dir->write(u"bot/x"_s, "the user's x");
            const QString x = identityText(root(), StagingFolderName.toString() + u"/x"_s);
            record[u"files"_s] = QJsonArray{u"settings.json"_s, u"mydir/notes.txt"_s, u"x"_s};
            record[u"fileIds"_s] = QJsonArray{x, x, x};
        } else if (situation == u"backup-link"_s) {
            // The old files would move out of the folder, into wherever the link points.
            QVERIFY(QFile::link(m_dir->file(u"outside"_s), m_dir->file(u"bot/"_s + backup)));
            record[u"backup"_s] = backup;
            record[u"backupId"_s] = identityText(m_dir->path(), u"outside"_s);
            record[u"replaced"_s] =
                QJsonArray{u"config.py"_s, u"paroLumo.exe"_s, u"mydir/notes.txt"_s};
            record[u"replacedIds"_s] = QJsonArray{identityText(root(), u"config.py"_s),
                                                  identityText(root(), u"paroLumo.exe"_s),
                                                  identityText(root(), u"mydir/notes.txt"_s)};
        } else if (situation == u"link-in-backup"_s) {
            QVERIFY(QDir().mkpath(m_dir->file(u"bot/"_s + backup)));
            QVERIFY(QFile::link(m_dir->file(u"outside/mydir"_s),
                                m_dir->file(u"bot/"_s + backup + u"/mydir"_s)));
            record[u"backup"_s] = backup;
            record[u"backupId"_s] = identityText(root(), backup);
            record[u"replaced"_s] = QJsonArray{u"mydir/notes.txt"_s};
            record[u"replacedIds"_s] = QJsonArray{identityText(root(), u"mydir/notes.txt"_s)};
        } else if (situation == u"pull-in"_s) {
            QVERIFY(QDir().mkpath(m_dir->file(staging)));
            QVERIFY(QFile::link(m_dir->file(u"outside"_s), m_dir->file(staging + u"/in"_s)));
            record[u"files"_s] = QJsonArray{u"in/pulled.txt"_s};
            record[u"folders"_s] = QJsonArray{u"in"_s};
            record[u"fileIds"_s] = QJsonArray{identityText(m_dir->path(), u"outside/pulled.txt"_s)};
        } else if (situation == u"delete-through"_s) {
            QVERIFY(QFile::link(m_dir->file(u"outside"_s), m_dir->file(u"bot/lnk"_s)));
            record[u"files"_s] = QJsonArray{u"lnk/secret.txt"_s};
            record[u"fileIds"_s] = QJsonArray{identityText(m_dir->path(), u"outside/secret.txt"_s)};
            record[u"direction"_s] = u"back"_s;
        }
        writeRecord(record);
        const QStringList outside = tree(m_dir->file(u"outside"_s));

        QString said;
        try {
            const InstallLock lock(root());
            said = recoverInterruptedUpdate(root()).text;
        } catch (const Error &e) {
            said = e.message();
        }
        QVERIFY(!said.isEmpty());
        QCOMPARE(tree(m_dir->file(u"outside"_s)), outside);
        QCOMPARE(releaseIn(folder()), u"v1"_s);
        QCOMPARE(m_dir->read(u"bot/config.py"_s), QByteArray("mine"));
        QCOMPARE(m_dir->read(u"bot/settings.json"_s), QByteArray("{\"mine\":1}"));
        QCOMPARE(m_dir->read(u"bot/mydir/notes.txt"_s), QByteArray("the user's own"));
        QVERIFY(!QFileInfo::exists(folder() + UpdateRecordName.toString()));
        if (situation == u"listed"_s) {
            QCOMPARE(m_dir->read(u"bot/x"_s), QByteArray("the user's x"));
            QVERIFY2(said.contains(u"手を付けずに残しました"_s) &&
                         said.contains(u"settings.json"_s),
                     qPrintable(said));
        }
        if (situation == u"backup-link"_s) {
            // Set aside, with the staging folder, and the user told where.
            QVERIFY2(said.contains(u".lumoSetup-update.json.damaged"_s), qPrintable(said));
            QVERIFY(QFileInfo::exists(folder() + UpdateRecordName.toString() + u".damaged"_s));
        }

        // The next install is not held up by anything left.
        releaseHost(releaseV2());
        const auto outcome = runDownload(true);
        QVERIFY2(outcome.installed, qPrintable(outcome.reason));
        QCOMPARE(tree(m_dir->file(u"outside"_s)), outside);
        QCOMPARE(m_dir->read(u"bot/config.py"_s), QByteArray("mine"));
    }

    // While the question is open, an antivirus takes a staged file away or another program
    // rewrites one: the update does not start, names the file, and the folder is as it was.
    void stagedFileChangedBeforeTheSwap_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("removed");
        QTest::newRow("paroLumo.exe removed") << u"paroLumo.exe"_s << true;
        QTest::newRow("a library rewritten") << u"lib/b.dll"_s << false;
    }

    void stagedFileChangedBeforeTheSwap()
    {
        QFETCH(QString, file);
        QFETCH(bool, removed);
        installV1();
        releaseHost(releaseV2());
        const QStringList before = tree(folder());
        const QString stagedFile = folder() + StagingFolderName.toString() + u'/' + file;
        const auto outcome = runDownload(true, [&] {
            if (removed) {
                QVERIFY(QFile::remove(stagedFile));
            } else {
                QFile f(stagedFile);
                QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Append));
                f.write(" infected");
            }
        });
        QVERIFY(!outcome.installed);
        QVERIFY2(outcome.reason.contains(QDir::toNativeSeparators(
                     root() + u'/' + StagingFolderName.toString() + u'/' + file)),
                 qPrintable(outcome.reason));
        QVERIFY2(outcome.reason.contains(u"何も変更していません"_s), qPrintable(outcome.reason));
        QCOMPARE(tree(folder()), before);
    }

    // Another program holds a staged file open the way a scanner does: on Windows without
    // sharing its deletion, so that it cannot be moved. The update fails with that cause in its
    // text and the folder holds the old release; elsewhere an open file never stands in a
    // rename's way.
    void stagedFileHeldOpen()
    {
        installV1();
        releaseHost(releaseV2());
        const QString held = folder() + StagingFolderName.toString() + u"/lib/b.dll"_s;
#ifdef Q_OS_WIN
        HANDLE file = INVALID_HANDLE_VALUE;
        const auto outcome = runDownload(true, [&] {
            file = CreateFileW(reinterpret_cast<const wchar_t *>(held.utf16()), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        });
        QVERIFY(file != INVALID_HANDLE_VALUE);
        CloseHandle(file);
        QVERIFY(!outcome.installed);
        QVERIFY2(outcome.reason.contains(u"他のプログラムが使っているため移動できませんでした"_s),
                 qPrintable(outcome.reason));
        QVERIFY2(!outcome.reason.contains(u"同じ名前のファイルが現れました"_s),
                 qPrintable(outcome.reason));
        QCOMPARE(releaseIn(folder()), u"v1"_s);
#else
        QFile file(held);
        const auto outcome = runDownload(true, [&] { QVERIFY(file.open(QIODevice::ReadOnly)); });
        QVERIFY(file.isOpen());
        QVERIFY2(outcome.installed, qPrintable(outcome.reason));
        QCOMPARE(releaseIn(folder()), u"v2"_s);
#endif
        QCOMPARE(m_dir->read(u"bot/config.py"_s), QByteArray("mine"));
        QVERIFY(!QFileInfo::exists(folder() + UpdateRecordName.toString()));
    }

    // A real update in a second process fails after its old files moved (a staged file taken
    // away) and is killed while it goes back: the next install finishes going back.
    void killedDuringTheRollback_data()
    {
        QTest::addColumn<QString>("moment");
        QTest::newRow("going back recorded") << u"back-recorded"_s;
        QTest::newRow("first file back") << u"back-first"_s;
        QTest::newRow("half the files back") << u"back-half"_s;
        QTest::newRow("staging removed") << u"back-staging"_s;
    }

    void killedDuringTheRollback()
    {
        QFETCH(QString, moment);
        installV1();
        releaseHost(releaseV2());
        QProcess child;
        child.start(
            QStringLiteral(LUMO_UPDATE_CHILD),
            {u"install"_s, folder(), m_host.url(Latest).toString(), m_host.caFile(), moment});
        QVERIFY2(waitForLine(child, "paused"), child.readAllStandardOutput().constData());
        child.kill();
        QVERIFY(child.waitForFinished(60000));

        // The next install: the host serves v2 again, and いいえ is the answer to the update.
        const auto outcome = runDownload(false);
        QVERIFY2(outcome.reason.isEmpty(), qPrintable(outcome.reason));
        QVERIFY2(outcome.recovery.contains(u"元の版に戻しました"_s), qPrintable(outcome.recovery));
        QCOMPARE(releaseIn(folder()), u"v1"_s);
        QCOMPARE(m_dir->read(u"bot/config.py"_s), QByteArray("mine"));
        QCOMPARE(m_dir->read(u"bot/mydir/notes.txt"_s), QByteArray("the user's own"));
        QVERIFY(!QFileInfo::exists(folder() + StagingFolderName.toString()));
        QVERIFY(!QFileInfo::exists(folder() + UpdateRecordName.toString()));
        QCOMPARE(backupFolders(folder()), QStringList());
    }

    // Windows numbers a file on FAT and exFAT by where its entry sits: each move gives it a new
    // number, and so does a USB stick pulled and put back on Linux. With every number renewed at
    // each look (in the killed run and in the next one), a run killed after any move is still
    // finished or undone whole, by what the files hold.
    void killedWhileRenumbered_data()
    {
        QTest::addColumn<bool>("firstInstall");
        QTest::addColumn<QString>("moment");
        QTest::addColumn<QString>("expected");
        QTest::newRow("first install, after 3 moves") << true << u"moves-3"_s << u"v2"_s;
        QTest::newRow("update, after 1 move") << false << u"moves-1"_s << u"v2"_s;
        QTest::newRow("update, after 6 moves") << false << u"moves-6"_s << u"v2"_s;
        QTest::newRow("update, after 3 moves back") << false << u"back-moves-3"_s << u"v1"_s;
        QTest::newRow("update, after 8 moves back") << false << u"back-moves-8"_s << u"v1"_s;
    }

    void killedWhileRenumbered()
    {
        QFETCH(bool, firstInstall);
        QFETCH(QString, moment);
        QFETCH(QString, expected);
        fs::setRenumberingForTest(true);
        const auto renumberingOff = qScopeGuard([] { fs::setRenumberingForTest(false); });
        if (firstInstall)
            QVERIFY(QDir().mkpath(folder()));
        else
            installV1();
        releaseHost(releaseV2());
        QProcess child;
        child.start(QStringLiteral(LUMO_UPDATE_CHILD),
                    {u"install"_s, folder(), m_host.url(Latest).toString(), m_host.caFile(), moment,
                     u"renumber"_s});
        QVERIFY2(waitForLine(child, "paused"), child.readAllStandardOutput().constData());
        child.kill();
        QVERIFY(child.waitForFinished(60000));

        // The next install: the host serves v2 again, and いいえ is the answer to the update.
        const auto outcome = runDownload(false);
        QVERIFY2(outcome.reason.isEmpty(), qPrintable(outcome.reason));
        QVERIFY2(outcome.recovery.contains(expected == u"v2"_s ? u"最後まで行いました"_s
                                                               : u"元の版に戻しました"_s),
                 qPrintable(outcome.recovery));
        QCOMPARE(releaseIn(folder()), expected);
        if (!firstInstall) {
            QCOMPARE(m_dir->read(u"bot/config.py"_s), QByteArray("mine"));
            QCOMPARE(m_dir->read(u"bot/mydir/notes.txt"_s), QByteArray("the user's own"));
        }
        QVERIFY(!QFileInfo::exists(folder() + StagingFolderName.toString()));
        QVERIFY(!QFileInfo::exists(folder() + UpdateRecordName.toString()));
        QCOMPARE(backupFolders(folder()).size(), !firstInstall && expected == u"v2"_s ? 1 : 0);
    }

    // The backup folder replaced by a link between the record's write and the first move: the
    // swap moves nothing through it, and the folder stays as it was.
    void backupSwappedForALinkMidSwap()
    {
#ifdef Q_OS_WIN
        QSKIP("no symbolic link or junction to make under Wine");
#endif
        installV1();
        releaseHost(releaseV2());
        QProcess child;
        child.start(QStringLiteral(LUMO_UPDATE_CHILD),
                    {u"install"_s, folder(), m_host.url(Latest).toString(), m_host.caFile(),
                     u"swap-link"_s});
        QVERIFY(child.waitForFinished(60000));
        const QString said = QString::fromUtf8(child.readAllStandardOutput());
        QCOMPARE(child.exitCode(), 1);
        QVERIFY2(said.contains(u"この更新で作ったフォルダではなくなっています"_s),
                 qPrintable(said));
        QCOMPARE(tree(m_dir->file(u"elsewhere"_s)), QStringList());
        QCOMPARE(releaseIn(folder()), u"v1"_s);
        QCOMPARE(m_dir->read(u"bot/config.py"_s), QByteArray("mine"));
        QCOMPARE(m_dir->read(u"bot/mydir/notes.txt"_s), QByteArray("the user's own"));
        QVERIFY(!QFileInfo::exists(folder() + UpdateRecordName.toString()));
    }

    // A record that cannot be read: set aside, the staging folder kept beside it and named, the
    // install stopped with a text that says what to do; the one after that installs.
    void untrustedRecordIsSetAside_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::newRow("not JSON") << QByteArray("{\"backup\":");
        QTest::newRow("without identities")
            << QByteArray("{\"backup\":\"\",\"replaced\":[],\"files\":[\"x\"],\"folders\":[]}");
    }

    void untrustedRecordIsSetAside()
    {
        QFETCH(QByteArray, record);
        installV1();
        m_dir->write(u"bot/"_s + UpdateRecordName.toString(), record);
        m_dir->write(u"bot/"_s + StagingFolderName.toString() + u"/x"_s, "half-done swap's");
        releaseHost(releaseV2());
        auto outcome = runDownload(true);
        QVERIFY(!outcome.installed);
        const QString recordAside =
            QDir::toNativeSeparators(root() + u'/' + UpdateRecordName.toString() + u".damaged"_s);
        const QString stagingAside =
            QDir::toNativeSeparators(root() + u'/' + StagingFolderName.toString() + u".damaged"_s);
        QVERIFY2(outcome.reason.contains(recordAside) && outcome.reason.contains(stagingAside) &&
                     outcome.reason.contains(u"もう一度「インストール」を押して下さい"_s),
                 qPrintable(outcome.reason));
        QCOMPARE(m_dir->read(u"bot/"_s + StagingFolderName.toString() + u".damaged/x"_s),
                 QByteArray("half-done swap's"));
        QCOMPARE(m_dir->read(u"bot/"_s + UpdateRecordName.toString() + u".damaged"_s), record);
        QCOMPARE(releaseIn(folder()), u"v1"_s);

        outcome = runDownload(true);
        QVERIFY2(outcome.installed, qPrintable(outcome.reason));
        QCOMPARE(releaseIn(folder()), u"v2"_s);
        QCOMPARE(m_dir->read(u"bot/"_s + StagingFolderName.toString() + u".damaged/x"_s),
                 QByteArray("half-done swap's"));
    }

    // At start, too: the record and the staging folder go aside, and a box says where and what to
    // do.
    void untrustedRecordAtStart()
    {
        installV1();
        m_dir->write(u"bot/"_s + UpdateRecordName.toString(), "{\"backup\":");
        m_dir->write(u"bot/"_s + StagingFolderName.toString() + u"/x"_s, "half-done swap's");
        m_dir->write(u"lumoSetup.ini"_s, u"[LumoApp]\nLocation=%1\n"_s.arg(folder()).toUtf8());
        const AppEnvironment env = test::appEnvironment(*m_dir);
        MainWindow window(env);
        QTRY_VERIFY(!Dialogs::shown().isEmpty());
        const Dialogs::Shown box = Dialogs::shown().last();
        QVERIFY(box.kind == Dialogs::Kind::Critical);
        QVERIFY2(box.text.contains(QDir::toNativeSeparators(
                     root() + u'/' + StagingFolderName.toString() + u".damaged"_s)),
                 qPrintable(box.text));
        QVERIFY2(window.statusText().contains(u".lumoSetup-update.json.damaged"_s),
                 qPrintable(window.statusText()));
        QCOMPARE(m_dir->read(u"bot/"_s + StagingFolderName.toString() + u".damaged/x"_s),
                 QByteArray("half-done swap's"));
        QCOMPARE(releaseIn(folder()), u"v1"_s);
    }

    // What an install leaves behind without a record goes at the next start as at the next
    // install; a backup folder with files in it stays.
    void leftoversGoAtStart()
    {
        installV1();
        m_dir->write(u"bot/"_s + StagingFolderName.toString() + u"/lib/a.dll"_s, "staged");
        QVERIFY(QDir().mkpath(folder() + u"backup-20260101-000000"_s));
        m_dir->write(u"bot/backup-20260101-000001/paroLumo.exe"_s, "kept");
        m_dir->write(u"bot/paroLumo.zip"_s, "PK killed download");
        Installer installer({});
        QCOMPARE(installer.recoverInterruptedInstall(folder()), QString());
        QVERIFY(!QFileInfo::exists(folder() + StagingFolderName.toString()));
        QVERIFY(!QFileInfo::exists(folder() + u"backup-20260101-000000"_s));
        QVERIFY(!QFileInfo::exists(folder() + u"paroLumo.zip"_s));
        QCOMPARE(m_dir->read(u"bot/backup-20260101-000001/paroLumo.exe"_s), QByteArray("kept"));
        QCOMPARE(releaseIn(folder()), u"v1"_s);
        QCOMPARE(m_dir->read(u"bot/config.py"_s), QByteArray("mine"));
    }

    // The record cannot be written (a folder took its name while the question was open): the
    // swap does not start, and its staging and backup folders go at once.
    void failedRecordWriteLeavesNothing()
    {
        installV1();
        releaseHost(releaseV2());
        const QStringList before = tree(folder());
        const auto outcome = runDownload(
            true, [&] { QVERIFY(QDir().mkpath(folder() + UpdateRecordName.toString())); });
        QVERIFY(!outcome.installed);
        QVERIFY(QDir().rmdir(folder() + UpdateRecordName.toString()));
        QVERIFY(!QFileInfo::exists(folder() + StagingFolderName.toString()));
        QCOMPARE(backupFolders(folder()), QStringList());
        QCOMPARE(tree(folder()), before);
    }

    // A file id is the file's, whatever its name: a rename keeps it, a rewrite or a new file at
    // the name does not. Windows' file index and Linux' inode alike.
    void identityFollowsTheFile()
    {
        const QString r = QFileInfo(m_dir->path()).canonicalFilePath();
        m_dir->write(u"a.txt"_s, "one");
        const auto a = fs::identityBelow(r, u"a.txt"_s);
        QVERIFY(a && !a->folder);
        QVERIFY(fs::moveBelow(r, u"a.txt"_s, u"sub/b.txt"_s, *a, true));
        const auto b = fs::identityBelow(r, u"sub/b.txt"_s);
        QVERIFY(b && b->sameAs(*a));
        QCOMPARE(fs::FileIdentity::fromText(b->toText())->toText(), b->toText());
        m_dir->write(u"a.txt"_s, "one");
        QVERIFY(!fs::identityBelow(r, u"a.txt"_s)->sameAs(*a));
        // A move that expects another file, or would replace one, does not happen.
        QCOMPARE(fs::moveBelow(r, u"a.txt"_s, u"c.txt"_s, *a, false).error,
                 fs::StepError::NotTheSame);
        QCOMPARE(fs::moveBelow(r, u"a.txt"_s, u"sub/b.txt"_s, std::nullopt, false).error,
                 fs::StepError::Exists);
        QCOMPARE(m_dir->read(u"sub/b.txt"_s), QByteArray("one"));
        const auto folder = fs::identityBelow(r, u"sub"_s);
        QVERIFY(folder && folder->folder);
    }
};

QTEST_MAIN(TestReleaseSwap)
#include "test_release_swap.moc"
