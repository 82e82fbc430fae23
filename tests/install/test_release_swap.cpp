// The swap and its recovery as an attacker, an antivirus or a kill would meet them: planted
// records and links, staged files taken away, a child process killed while it goes back.
#include "app_environment_setup.h"
#include "archive_extractor.h"
#include "dialogs.h"
#include "error.h"
#include "file_identity.h"
#include "file_system.h"
#include "https_host.h"
#include "install_lock.h"
#include "install_marks.h"
#include "installer.h"
#include "main_window.h"
#include "release_install.h"
#include "release_site.h"
#include "release_swap.h"
#include "release_versions.h"
#include "temp_folder.h"
#include "update_record.h"
#include "update_recovery.h"
#include "zip_maker.h"

#include <QCryptographicHash>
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
using namespace lumo::test::release;
using lumo::test::redirectTo;
using test::ZipEntry;

using test::backupFolders;
using test::releaseIn;
using test::releaseV1;
using test::releaseV2;
using test::waitForLine;

namespace {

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

// tree() without the record's lines, wherever it went.
QStringList treeBesideTheRecord(const QString &root)
{
    QStringList lines = tree(root);
    lines.removeIf([](const QString &line) { return line.startsWith(UpdateRecordName); });
    return lines;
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
        m_host.setRoutes(test::releaseRoutes(m_host, m_dir->write(u"served.zip"_s, zip)));
    }

    // The keys of test::appEnvironment(*m_dir): the window and the worker prove alike.
    ProofKey proofKey() const
    {
        return ProofKey(m_dir->file(u"proof.key"_s), m_dir->file(u"token.key"_s));
    }

    ReleaseInstall::Outcome runDownload(bool update, const std::function<void()> &whileAsked = {})
    {
        ReleaseInstall::Settings s;
        s.proofKey = proofKey();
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

    // Another user's key, or one this user had before: its proofs are no proofs here.
    ProofKey otherKey() const
    {
        return ProofKey(m_dir->file(u"other/proof.key"_s), m_dir->file(u"other/token.key"_s));
    }

    // The window started on the install folder, as at the next start; its status text.
    QString statusAtStart()
    {
        m_dir->write(u"lumoSetup.ini"_s, u"[LumoApp]\nLocation=%1\n"_s.arg(folder()).toUtf8());
        MainWindow window(test::appEnvironment(*m_dir));
        return window.statusText();
    }

    // Proven with the user's own key: what is under test is what a record this program could
    // have written may still not do.
    void writeRecord(const QJsonObject &record)
    {
        m_dir->write(u"bot/"_s + UpdateRecordName.toString(),
                     proofKey().signedText(UpdateRecordPurpose,
                                           QJsonDocument(record).toJson(QJsonDocument::Compact)));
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
            said = recoverInterruptedUpdate(root(), proofKey()).text;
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
        child.start(QStringLiteral(LUMO_UPDATE_CHILD),
                    {u"install"_s, folder(), m_host.url(Latest).toString(), m_host.caFile(), moment,
                     m_dir->file(u"proof.key"_s), m_dir->file(u"token.key"_s)});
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
                     m_dir->file(u"proof.key"_s), m_dir->file(u"token.key"_s), u"renumber"_s});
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
                     u"swap-link"_s, m_dir->file(u"proof.key"_s), m_dir->file(u"token.key"_s)});
        QVERIFY(child.waitForFinished(60000));
        const QString said = QString::fromUtf8(child.readAllStandardOutput());
        QCOMPARE(child.exitCode(), 1);
        QVERIFY2(said.contains(u"この更新で作ったフォルダではなくなっています"_s),
                 qPrintable(said));
        // The backup folder moved there held only its mark: nothing went through the link.
        const QStringList elsewhere = tree(m_dir->file(u"elsewhere"_s));
        QCOMPARE(elsewhere.size(), 1);
        QVERIFY(elsewhere.first().startsWith(u'/' + MadeMarkName.toString() + u" = "_s));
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

    // Records in today's form, without a proof or proven with another key, that name the user's
    // own files by their real identities (anyone who can read them can take those): the next
    // start moves nothing, sets the record aside and says why.
    void plantedRecordsMoveNothing_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<bool>("provenByAnother");
        for (const bool other : {false, true}) {
            const char *signer = other ? "proven with another key" : "without a proof";
            QTest::addRow("going back, no backup, %s", signer) << u"back"_s << other;
            QTest::addRow("going forward, a file missing, %s", signer) << u"forward"_s << other;
            QTest::addRow("backup folder that is not there, %s", signer) << u"no-backup"_s << other;
            QTest::addRow("the user's own backup folder, %s", signer) << u"users-backup"_s << other;
        }
    }

    void plantedRecordsMoveNothing()
    {
        QFETCH(QString, situation);
        QFETCH(bool, provenByAnother);
        installV1();
        m_dir->write(u"bot/mine.txt"_s, "mine");
        const QString usersBackup = u"backup-20200101-000000"_s;
        const auto id = [&](const QString &relative) { return identityText(root(), relative); };
        const QStringList users{u"mine.txt"_s, u"mydir/notes.txt"_s, u"paroLumo.exe"_s};
        QJsonArray files = QJsonArray::fromStringList(users);
        QJsonArray fileIds{id(users[0]), id(users[1]), id(users[2])};
        QJsonObject record{
            {u"backup"_s, QString()},     {u"replaced"_s, QJsonArray()},    {u"files"_s, files},
            {u"folders"_s, QJsonArray()}, {u"replacedIds"_s, QJsonArray()}, {u"fileIds"_s, fileIds},
            {u"backupId"_s, QString()},   {u"direction"_s, u"forward"_s}};
        if (situation == u"back"_s) {
            record[u"direction"_s] = u"back"_s;
        } else if (situation == u"forward"_s) {
            // The last file is nowhere: the finish fails and an undo takes the others away.
            files.append(u"gone.dll"_s);
            fileIds.append(id(u"mine.txt"_s));
            record[u"files"_s] = files;
            record[u"fileIds"_s] = fileIds;
        } else if (situation == u"no-backup"_s) {
            record[u"backup"_s] = usersBackup;
            record[u"backupId"_s] = id(u"mydir"_s);
            record[u"replaced"_s] = QJsonArray{u"settings.json"_s};
            record[u"replacedIds"_s] = QJsonArray{id(u"settings.json"_s)};
        } else if (situation == u"users-backup"_s) {
            m_dir->write(u"bot/"_s + usersBackup + u"/old.txt"_s, "the user's old file");
            record[u"backup"_s] = usersBackup;
            record[u"backupId"_s] = id(usersBackup);
            record[u"replaced"_s] = QJsonArray{u"mine.txt"_s, u"mydir/notes.txt"_s};
            record[u"replacedIds"_s] = QJsonArray{id(u"mine.txt"_s), id(u"mydir/notes.txt"_s)};
            record[u"files"_s] = QJsonArray();
            record[u"fileIds"_s] = QJsonArray();
        }
        const QByteArray text = QJsonDocument(record).toJson(QJsonDocument::Compact);
        m_dir->write(u"bot/"_s + UpdateRecordName.toString(),
                     provenByAnother ? otherKey().signedText(UpdateRecordPurpose, text) : text);
        const QStringList before = treeBesideTheRecord(folder());

        const QString said = statusAtStart();
        QCOMPARE(treeBesideTheRecord(folder()), before);
        QCOMPARE(m_dir->read(u"bot/mine.txt"_s), QByteArray("mine"));
        QCOMPARE(m_dir->read(u"bot/mydir/notes.txt"_s), QByteArray("the user's own"));
        QCOMPARE(releaseIn(folder()), u"v1"_s);
        QVERIFY2(said.contains(u"確かめられない更新の記録"_s) &&
                     said.contains(u".lumoSetup-update.json.damaged"_s) &&
                     !said.contains(u"元の版に戻しました"_s) && !said.contains(u"最後まで"_s),
                 qPrintable(said));
        QVERIFY(QFileInfo::exists(folder() + UpdateRecordName.toString() + u".damaged"_s));
    }

    // Things of the user's named like what an install leaves behind, or marked with another key:
    // neither the start nor an install removes them; the status bar names them, and an install
    // that needs the name stops and says what to do.
    void userItemsNamedLikeLeftovers_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("inTheWay");
        QTest::newRow("a staging folder of the user's")
            << u"staging"_s << StagingFolderName.toString() << true;
        QTest::newRow("a staging folder marked with another key")
            << u"staging-other-key"_s << StagingFolderName.toString() << true;
        QTest::newRow("paroLumo.zip of the user's") << u"zip"_s << u"paroLumo.zip"_s << true;
        QTest::newRow("paroLumo.zip with another key's note")
            << u"zip-other-key"_s << u"paroLumo.zip"_s << true;
        QTest::newRow("an empty folder backup-20240101-120000")
            << u"backup"_s << u"backup-20240101-120000"_s << false;
        QTest::newRow("config-copy-ABCDEFGH.tmp of the user's")
            << u"config-copy"_s << u"config-copy-ABCDEFGH.tmp"_s << false;
    }

    void userItemsNamedLikeLeftovers()
    {
        QFETCH(QString, item);
        QFETCH(QString, name);
        QFETCH(bool, inTheWay);
        installV1();
        const QString staging = u"bot/"_s + StagingFolderName.toString();
        if (item.startsWith(u"staging"_s)) {
            m_dir->write(staging + u"/notes.txt"_s, "the user's");
            m_dir->write(staging + u"/sub/more.txt"_s, "the user's too");
            if (item == u"staging-other-key"_s)
                markFolder(root(), StagingFolderName.toString(), otherKey());
        } else if (item.startsWith(u"zip"_s)) {
            const QByteArray zip = "PK the user's own archive";
            m_dir->write(u"bot/paroLumo.zip"_s, zip);
            if (item == u"zip-other-key"_s)
                writeDownloadProof(root(), zip.size(),
                                   QCryptographicHash::hash(zip, QCryptographicHash::Sha256),
                                   otherKey());
        } else if (item == u"backup"_s) {
            QVERIFY(QDir().mkpath(folder() + name));
        } else {
            m_dir->write(u"bot/"_s + name, "the user's");
        }
        const QStringList before = tree(folder());

        const QString said = statusAtStart();
        QCOMPARE(tree(folder()), before);
        QVERIFY2(said.contains(u"「"_s + name + u"」"_s) && said.contains(u"確かめられない"_s) &&
                     said.contains(u"消さずに残しました"_s),
                 qPrintable(said));
        QCOMPARE(said.contains(u"名前を変えるか別の場所に移して"_s), inTheWay);

        releaseHost(releaseV2());
        const auto outcome = runDownload(true);
        QCOMPARE(outcome.installed, !inTheWay);
        if (inTheWay) {
            QVERIFY2(outcome.reason.contains(u"「"_s + name + u"」"_s) &&
                         outcome.reason.contains(u"名前を変えるか別の場所に移して"_s),
                     qPrintable(outcome.reason));
            QCOMPARE(tree(folder()), before);
        } else {
            QVERIFY2(outcome.recovery.contains(u"「"_s + name + u"」"_s),
                     qPrintable(outcome.recovery));
            QCOMPARE(releaseIn(folder()), u"v2"_s);
            QVERIFY(QFileInfo::exists(folder() + name));
        }
        QCOMPARE(m_dir->read(u"bot/config.py"_s), QByteArray("mine"));
        if (item.startsWith(u"staging"_s))
            QCOMPARE(m_dir->read(staging + u"/sub/more.txt"_s), QByteArray("the user's too"));
    }

    // What the program itself leaves when it is killed, an install before its swap or a
    // config.py write with its old copy half-named, goes at the next start without a word.
    void ownLeftoversGoAtStart_data()
    {
        QTest::addColumn<QString>("killed");
        QTest::newRow("an install, staged, before the swap") << u"install"_s;
        QTest::newRow("コンフィグ作成, the old config.py's copy written") << u"config"_s;
    }

    void ownLeftoversGoAtStart()
    {
        QFETCH(QString, killed);
        installV1();
        QProcess child;
        const QStringList keys{m_dir->file(u"proof.key"_s), m_dir->file(u"token.key"_s)};
        if (killed == u"install"_s) {
            releaseHost(releaseV2());
            child.start(QStringLiteral(LUMO_UPDATE_CHILD),
                        QStringList{u"install"_s, folder(), m_host.url(Latest).toString(),
                                    m_host.caFile(), u"question"_s} +
                            keys);
        } else {
            child.start(QStringLiteral(LUMO_UPDATE_CHILD),
                        QStringList{u"config-copy"_s, folder()} + keys);
        }
        QVERIFY2(waitForLine(child, "paused"), child.readAllStandardOutput().constData());
        child.kill();
        QVERIFY(child.waitForFinished(60000));
        QStringList left = QDir(folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot |
                                                    QDir::Hidden | QDir::System);
        if (killed == u"install"_s) {
            QVERIFY(left.contains(StagingFolderName.toString()));
            QVERIFY(left.contains(u"paroLumo.zip"_s));
        } else {
            const QStringList copies = left.filter(u"config-copy-"_s);
            QCOMPARE(copies.size(), 1);
            QCOMPARE(m_dir->read(u"bot/"_s + copies.first()), QByteArray("x = 'first'\n"));
        }

        const QString said = statusAtStart();
        QVERIFY2(!said.contains(u"確かめられない"_s), qPrintable(said));
        left = QDir(folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                        QDir::System);
        QVERIFY2(!left.contains(StagingFolderName.toString()) &&
                     !left.contains(u"paroLumo.zip"_s) &&
                     !left.contains(DownloadProofName.toString()) &&
                     left.filter(u"config-copy-"_s).isEmpty(),
                 qPrintable(left.join(u", "_s)));
        QCOMPARE(releaseIn(folder()), u"v1"_s);
        if (killed == u"config"_s)
            QCOMPARE(m_dir->read(u"bot/config.py"_s), QByteArray("x = 'first'\n"));
    }

    // What an install leaves behind without a record goes at the next start as at the next
    // install, on its proof; a backup folder with files in it stays.
    void leftoversGoAtStart()
    {
        installV1();
        m_dir->write(u"bot/"_s + StagingFolderName.toString() + u"/lib/a.dll"_s, "staged");
        markFolder(root(), StagingFolderName.toString(), proofKey());
        QVERIFY(QDir().mkpath(folder() + u"backup-20260101-000000"_s));
        markFolder(root(), u"backup-20260101-000000"_s, proofKey());
        m_dir->write(u"bot/backup-20260101-000001/paroLumo.exe"_s, "kept");
        markFolder(root(), u"backup-20260101-000001"_s, proofKey());
        const QByteArray zip = "PK killed download";
        m_dir->write(u"bot/paroLumo.zip"_s, zip);
        writeDownloadProof(root(), zip.size(),
                           QCryptographicHash::hash(zip, QCryptographicHash::Sha256), proofKey());
        Installer::Settings settings;
        settings.proofKey = proofKey();
        Installer installer(settings);
        QCOMPARE(installer.recoverInterruptedInstall(folder()), QString());
        QVERIFY(!QFileInfo::exists(folder() + StagingFolderName.toString()));
        QVERIFY(!QFileInfo::exists(folder() + u"backup-20260101-000000"_s));
        QVERIFY(!QFileInfo::exists(folder() + u"paroLumo.zip"_s));
        QVERIFY(!QFileInfo::exists(folder() + DownloadProofName.toString()));
        QCOMPARE(m_dir->read(u"bot/backup-20260101-000001/paroLumo.exe"_s), QByteArray("kept"));
        QCOMPARE(releaseIn(folder()), u"v1"_s);
        QCOMPARE(m_dir->read(u"bot/config.py"_s), QByteArray("mine"));
    }

    // A link to a folder outside, planted in the staging folder while the update question is
    // open: the declined update removes the staging folder and the link in it, never what it
    // leads to.
    void declinedUpdateRemovesNothingThroughALink()
    {
        installV1();
        m_dir->write(u"outside/keep.txt"_s, "the user's");
        releaseHost(releaseV2());
        bool planted = false;
        const auto outcome = runDownload(false, [&] {
            planted =
                test::makeFolderLink(m_dir->file(u"outside"_s),
                                     folder() + StagingFolderName.toString() + u"/lib/outside"_s);
        });
        if (!planted)
            QSKIP("this system makes no links to folders here (Wine makes no junctions)");
        QVERIFY(outcome.cancelled);
        QVERIFY(!fs::entryExists(folder() + StagingFolderName.toString()));
        QCOMPARE(m_dir->read(u"outside/keep.txt"_s), QByteArray("the user's"));
        QCOMPARE(releaseIn(folder()), u"v1"_s);
    }

    // What an install left behind goes at the next start without entering a link planted in
    // it: the staging folder goes with the link in it; a backup folder holding a link is not
    // empty, so it stays as it is. What the links lead to stays whole.
    void leftoversGoWithoutEnteringALink()
    {
        installV1();
        m_dir->write(u"outside/keep.txt"_s, "the user's");
        m_dir->write(u"outside/sub/deep.txt"_s, "the user's too");
        m_dir->write(u"bot/"_s + StagingFolderName.toString() + u"/lib/a.dll"_s, "staged");
        QVERIFY(QDir().mkpath(folder() + u"backup-20260101-000000/lib"_s));
        if (!test::makeFolderLink(m_dir->file(u"outside"_s),
                                  folder() + StagingFolderName.toString() + u"/lib/outside"_s) ||
            !test::makeFolderLink(m_dir->file(u"outside"_s),
                                  folder() + u"backup-20260101-000000/lib/outside"_s))
            QSKIP("this system makes no links to folders here (Wine makes no junctions)");
        markFolder(root(), StagingFolderName.toString(), proofKey());
        Installer::Settings settings;
        settings.proofKey = proofKey();
        Installer installer(settings);
        QCOMPARE(installer.recoverInterruptedInstall(folder()), QString());
        QVERIFY(!fs::entryExists(folder() + StagingFolderName.toString()));
        QVERIFY(fs::isLink(folder() + u"backup-20260101-000000/lib/outside"_s));
        QCOMPARE(m_dir->read(u"outside/keep.txt"_s), QByteArray("the user's"));
        QCOMPARE(m_dir->read(u"outside/sub/deep.txt"_s), QByteArray("the user's too"));
        QCOMPARE(releaseIn(folder()), u"v1"_s);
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
