// An update among other programs and on a full disk: a scanner or a sync client holding a file
// for a moment or for good, moves that fail from some point on, a disk out of inodes or blocks.
// Every row ends with the whole old or the whole new bot, the record gone or kept, and a text
// that says which. On Linux the holds come through the retry layer's fault seam; under Wine a
// second process holds the file for real.
#include "app_environment_setup.h"
#include "archive_extractor.h"
#include "dialogs.h"
#include "file_identity.h"
#include "full_disk.h"
#include "held_files.h"
#include "https_host.h"
#include "install_names.h"
#include "installer.h"
#include "main_window.h"
#include "release_install.h"
#include "release_site.h"
#include "release_swap.h"
#include "release_versions.h"
#include "temp_folder.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QtTest>
#ifdef Q_OS_WIN
#include <windows.h>
#endif
#include <cstdio>
#include <memory>

#ifndef Q_OS_WIN
#include <cerrno>
#endif

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace lumo;
using namespace lumo::test::release;
using lumo::test::redirectTo;

using test::backupFolders;
using test::releaseIn;
using test::releaseV1;
using test::releaseV2;
using test::waitForLine;

namespace {

// The system's own code for a file another program holds.
fs::StepResult heldError()
{
#ifdef Q_OS_WIN
    return {fs::StepError::SharingViolation, 32}; // ERROR_SHARING_VIOLATION
#else
    return {fs::StepError::SharingViolation, EBUSY};
#endif
}

fs::StepResult ioError()
{
#ifdef Q_OS_WIN
    return {fs::StepError::Other, 1117}; // ERROR_IO_DEVICE
#else
    return {fs::StepError::Other, EIO};
#endif
}

// A fault of the retry layer's seam: the steps on files whose path ends with `pathEnd` (every
// file but the records, the lock and the staging folder when empty) fail from the `nth` on,
// `attempts` times in a row, or for ever when -1. Each file of the old release is first looked
// at for a holder, then moved.
struct Fault
{
    QString pathEnd;
    int nth = 1;
    int attempts = -1;
    fs::StepResult result = heldError();
};

bool isOwnMark(const QString &path)
{
    return path.endsWith(UpdateRecordName) || path.endsWith(GoingBackRecordName) ||
           path.endsWith(StagingFolderName) || path.endsWith(InstallLockName);
}

void setFault(const Fault &fault)
{
    auto seen = std::make_shared<int>(0);
    setHeldFileFault([fault, seen](const QString &path) -> fs::StepResult {
        if (fault.pathEnd.isEmpty() ? isOwnMark(path) : !path.endsWith(fault.pathEnd))
            return {};
        const int n = ++*seen;
        if (n >= fault.nth && (fault.attempts < 0 || n < fault.nth + fault.attempts))
            return fault.result;
        return {};
    });
}

// No text of the system's or Qt's in English reaches the streamer.
bool englishFree(const QString &text)
{
    for (const QString &word : {u"Cannot"_s, u"No space"_s, u"Permission"_s, u"denied"_s,
                                u"error"_s, u"Device or resource busy"_s, u"I/O"_s})
        if (text.contains(word))
            return false;
    return true;
}

} // namespace

class TestUpdateHolds : public QObject
{
    Q_OBJECT

private:
    test::HttpsHost m_host;
    std::unique_ptr<test::TempFolder> m_dir;
    QString m_installFolder;

    QString folder() const { return m_installFolder; }
    QString root() const { return QFileInfo(folder()).canonicalFilePath(); }
    QString native(const QString &relative) const
    {
        return QDir::toNativeSeparators(root() + u'/' + relative);
    }
    bool recordThere() const { return QFileInfo::exists(folder() + UpdateRecordName.toString()); }

    void releaseHost(const QByteArray &zip)
    {
        m_host.setRoutes(test::releaseRoutes(m_host, m_dir->write(u"served.zip"_s, zip)));
    }

    // The user's key that proves the swap's records and the install's marks.
    ProofKey proofKey() const
    {
        return ProofKey(m_dir->file(u"proof.key"_s), m_dir->file(u"token.key"_s));
    }

    ReleaseInstall::Outcome runDownload(bool update, const std::function<void()> &whileAsked = {})
    {
        ReleaseInstall::Settings s;
        s.installFolder = folder();
        s.proofKey = proofKey();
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
        if (!download.wait(120000))
            qFatal("download did not end");
        return download.outcome();
    }

    // v1 installed, with the user's config.py beside it; v2 served.
    void installV1()
    {
        releaseHost(releaseV1());
        const auto outcome = runDownload(false);
        QVERIFY2(outcome.installed, qPrintable(outcome.reason));
        m_dir->write(u"bot/config.py"_s, "mine");
        QCOMPARE(releaseIn(folder()), u"v1"_s);
        releaseHost(releaseV2());
    }

    // What a later start does with what is left, the fault gone.
    QString laterStart()
    {
        setHeldFileFault({});
        Installer::Settings settings;
        settings.proofKey = proofKey();
        Installer installer(std::move(settings));
        return installer.recoverInterruptedInstall(folder());
    }

private Q_SLOTS:
    void initTestCase() { Dialogs::setTestMode(true); }

    void init()
    {
        m_dir = std::make_unique<test::TempFolder>();
        m_installFolder = m_dir->folderText() + u"bot"_s + QDir::separator();
        Dialogs::clearShown();
    }

    void cleanup()
    {
        setHeldFileFault({});
        ReleaseSwap::setMomentHook({});
    }

    // A file of the update held by another program, for a moment (waited for) or for good
    // (named, with the kind of program that holds such files): the staged file, a placed file of
    // the old release, the record at its removal.
    void heldFiles_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("nth");
        QTest::addColumn<int>("attempts");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("recordLeft");
        QTest::addColumn<QString>("said");
        const QString staged = StagingFolderName.toString() + u"/lib/b.dll"_s;
        const QString record = UpdateRecordName.toString();
        QTest::newRow("staged file held a moment")
            << staged << 1 << 3 << u"v2"_s << false << QString();
        QTest::newRow("staged file held for good")
            << staged << 1 << -1 << u"v1"_s << false << u"元の版に戻しました"_s;
        // The bot's program is looked at for a holder before anything moves (the first step on
        // it), then moved into the backup (the second).
        QTest::newRow("placed file held a moment when the swap begins")
            << u"bot/paroLumo.exe"_s << 1 << 3 << u"v2"_s << false << QString();
        QTest::newRow("placed file held for good when the swap begins")
            << u"bot/paroLumo.exe"_s << 1 << -1 << u"v1"_s << false << u"起動中"_s;
        QTest::newRow("placed file held a moment at its move")
            << u"bot/paroLumo.exe"_s << 2 << 3 << u"v2"_s << false << QString();
        QTest::newRow("placed file held for good at its move")
            << u"bot/paroLumo.exe"_s << 2 << -1 << u"v1"_s << false << u"元の版に戻しました"_s;
        // A leftover lock opened by a scanner when the install begins.
        const QString lock = InstallLockName.toString();
        QTest::newRow("lock held a moment") << lock << 1 << 3 << u"v2"_s << false << QString();
        QTest::newRow("lock held for good")
            << lock << 1 << -1 << u"v1"_s << false << u"インストール中の印"_s;
        // The record's steps: written going back, set aside as the way back, written forward,
        // removed.
        QTest::newRow("record held a moment at its removal")
            << record << 4 << 3 << u"v2"_s << false << QString();
        QTest::newRow("record held for good at its removal")
            << record << 4 << -1 << u"v2"_s << true << u"更新はまだ終わっていません"_s;
        QTest::newRow("record held for good at its first write")
            << record << 1 << -1 << u"v1"_s << false << u"更新の記録"_s;
    }

    void heldFiles()
    {
        QFETCH(QString, file);
        QFETCH(int, nth);
        QFETCH(int, attempts);
        QFETCH(QString, expected);
        QFETCH(bool, recordLeft);
        QFETCH(QString, said);
        installV1();
        setFault({file, nth, attempts});
        const auto outcome = runDownload(true);
        setHeldFileFault({});

        QCOMPARE(releaseIn(folder()), expected);
        QCOMPARE(m_dir->read(u"bot/config.py"_s), QByteArray("mine"));
        QCOMPARE(recordThere(), recordLeft);
        QCOMPARE(outcome.installed, expected == u"v2"_s && !recordLeft);
        QVERIFY2(englishFree(outcome.reason), qPrintable(outcome.reason));
        if (said.isEmpty()) {
            QVERIFY2(outcome.reason.isEmpty(), qPrintable(outcome.reason));
            QVERIFY(!QFileInfo::exists(folder() + GoingBackRecordName.toString()));
            return;
        }
        QVERIFY2(outcome.reason.contains(said), qPrintable(outcome.reason));
        // The file named (the bot's program by the bot's name), and the kind of program that
        // usually holds such a file.
        const QString named = file.startsWith(u"bot/"_s) ? file.mid(4) : file;
        if (said != u"起動中"_s)
            QVERIFY2(outcome.reason.contains(native(named)), qPrintable(outcome.reason));
        QVERIFY2(outcome.reason.contains(u"ウイルス対策ソフト"_s), qPrintable(outcome.reason));
        QVERIFY2(!outcome.reason.contains(u"インストールが完了しました"_s),
                 qPrintable(outcome.reason));
        if (recordLeft) {
            QVERIFY2(outcome.reason.contains(native(UpdateRecordName.toString())),
                     qPrintable(outcome.reason));
            // The bot has written to one of its files meanwhile. The next start removes the
            // record: the update is finished then, and nothing goes back or is lost.
            m_dir->write(u"bot/data/readme.txt"_s, "v2, written by the bot");
            const QString later = laterStart();
            QVERIFY2(later.contains(u"最後まで行いました"_s), qPrintable(later));
            QCOMPARE(m_dir->read(u"bot/data/readme.txt"_s), QByteArray("v2, written by the bot"));
            m_dir->write(u"bot/data/readme.txt"_s, "v2");
            QCOMPARE(releaseIn(folder()), u"v2"_s);
            QVERIFY(!recordThere());
        }
        QVERIFY(!QFileInfo::exists(folder() + StagingFolderName.toString()));
        if (said == u"起動中"_s || file == InstallLockName) // refused before anything moved
            QCOMPARE(backupFolders(folder()), QStringList());
    }

    // Under Windows a second process holds the file for real, without sharing its deletion, for
    // less and for more than the update waits.
    void heldByAnotherProgram_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("holdMs");
        QTest::addColumn<QString>("expected");
        const QString staged = StagingFolderName.toString() + u"/lib/b.dll"_s;
        QTest::newRow("staged file, 1 s") << staged << 1000 << u"v2"_s;
        QTest::newRow("staged file, 15 s") << staged << 15000 << u"v1"_s;
        // Held when the swap begins: a scanner's moment is waited for; a hold past the wait is
        // the bot running, refused before anything moves.
        QTest::newRow("placed file, 1 s") << u"paroLumo.exe"_s << 1000 << u"v2"_s;
        QTest::newRow("placed file, 15 s") << u"paroLumo.exe"_s << 15000 << u"v1"_s;
        // A lock left by a killed install, opened sharing reading only when the install begins.
        QTest::newRow("lock, 1 s") << InstallLockName.toString() << 1000 << u"v2"_s;
        QTest::newRow("lock, 15 s") << InstallLockName.toString() << 15000 << u"v1"_s;
    }

    void heldByAnotherProgram()
    {
#ifndef Q_OS_WIN
        QSKIP("an open file never stands in a rename's way here: the fault seam stands in");
#else
        QFETCH(QString, file);
        QFETCH(int, holdMs);
        QFETCH(QString, expected);
        installV1();
        const bool lock = file == InstallLockName;
        PROCESS_INFORMATION holder{};
        bool holding = false;
        const auto hold = [&] {
            QString command = u"\"%1\" hold-file \"%2\" %3%4"_s.arg(
                QDir::toNativeSeparators(QStringLiteral(LUMO_UPDATE_CHILD)), native(file),
                QString::number(holdMs), lock ? u" share-read"_s : QString());
            STARTUPINFOW startup{};
            startup.cb = sizeof startup;
            if (!CreateProcessW(nullptr, reinterpret_cast<wchar_t *>(command.data()), nullptr,
                                nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                                &holder))
                return;
            // Held once a delete access is refused.
            for (int i = 0; i < 3000 && !holding; ++i) {
                const HANDLE probe =
                    CreateFileW(reinterpret_cast<const wchar_t *>(native(file).utf16()), DELETE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
                if (probe == INVALID_HANDLE_VALUE)
                    holding = GetLastError() == ERROR_SHARING_VIOLATION;
                else
                    CloseHandle(probe);
                if (!holding)
                    Sleep(10);
            }
        };
        ReleaseInstall::Outcome outcome;
        if (lock) {
            m_dir->write(u"bot/"_s + file, "left by an install that was killed\n");
            hold();
            outcome = runDownload(true);
        } else {
            // Started from the install's worker thread, where the question is asked: a process of
            // the system's own, not a QProcess, whose thread would be gone when the test waits
            // for it.
            outcome = runDownload(true, hold);
        }
        QVERIFY(holder.hProcess);
        const auto closeHolder = qScopeGuard([&] {
            CloseHandle(holder.hProcess);
            CloseHandle(holder.hThread);
        });
        QVERIFY(holding);
        QCOMPARE(WaitForSingleObject(holder.hProcess, 60000), DWORD(WAIT_OBJECT_0));
        QCOMPARE(releaseIn(folder()), expected);
        QVERIFY(!recordThere());
        QCOMPARE(outcome.installed, expected == u"v2"_s);
        QVERIFY2(englishFree(outcome.reason), qPrintable(outcome.reason));
        if (expected == u"v2"_s)
            return;
        QVERIFY2(outcome.reason.contains(u"ウイルス対策ソフト"_s), qPrintable(outcome.reason));
        if (lock) {
            QVERIFY2(outcome.reason.contains(native(file)), qPrintable(outcome.reason));
            QVERIFY2(outcome.reason.contains(u"インストール中の印"_s), qPrintable(outcome.reason));
        } else if (!file.startsWith(StagingFolderName)) {
            QVERIFY2(outcome.reason.contains(u"起動中"_s), qPrintable(outcome.reason));
            QCOMPARE(backupFolders(folder()), QStringList());
        } else {
            QVERIFY2(outcome.reason.contains(native(file)), qPrintable(outcome.reason));
            QVERIFY2(outcome.reason.contains(u"元の版に戻しました"_s), qPrintable(outcome.reason));
        }
#endif
    }

    // Every move from the nth on fails with an I/O error, the undo's included: what stays where
    // is named, the record stays, and a later start (the disk mended) finishes going back.
    void movesFailFromTheNthOn_data()
    {
        QTest::addColumn<int>("nth");
        // The old release's files (4 of them) are each looked at for a holder first, then moved
        // into the backup; then the new one's folders and files are moved into place.
        QTest::newRow("the second old file") << 6;
        QTest::newRow("the first new file") << 10;
        QTest::newRow("the third new file") << 13;
    }

    void movesFailFromTheNthOn()
    {
        QFETCH(int, nth);
        installV1();
        setFault({QString(), nth, -1, ioError()});
        const auto outcome = runDownload(true);
        setHeldFileFault({});

        QVERIFY(!outcome.installed);
        QVERIFY(outcome.swap && outcome.swap->undone);
        const UndoOutcome &undone = *outcome.swap->undone;
        QVERIFY(!undone.whole());
        QVERIFY2(englishFree(outcome.reason), qPrintable(outcome.reason));
        QVERIFY2(outcome.reason.contains(u"ディスクの読み書きに失敗しました"_s),
                 qPrintable(outcome.reason));
        QVERIFY2(!outcome.reason.contains(u"元の版に戻しました"_s), qPrintable(outcome.reason));
        const QStringList backups = backupFolders(folder());
        QCOMPARE(backups.size(), 1);
        QVERIFY2(outcome.reason.contains(u"元に戻せなかったファイルは %1 に残っています"_s.arg(
                     native(backups.first()))),
                 qPrintable(outcome.reason));
        // Said file by file, and each is where the words say.
        for (const LeftFile &left : undone.left) {
            QVERIFY2(outcome.reason.contains(QDir::toNativeSeparators(left.relative)),
                     qPrintable(left.relative));
            const QString where = left.where == LeftFile::InBackup
                                      ? backups.first() + u'/' + left.relative
                                      : left.relative;
            QVERIFY2(QFileInfo::exists(folder() + where), qPrintable(where));
        }
        QVERIFY(recordThere());
        QVERIFY2(outcome.reason.contains(native(UpdateRecordName.toString()) + u" を残しました"_s),
                 qPrintable(outcome.reason));

        const QString later = laterStart();
        QVERIFY2(later.contains(u"元の版に戻しました"_s), qPrintable(later));
        QCOMPARE(releaseIn(folder()), u"v1"_s);
        QCOMPARE(m_dir->read(u"bot/config.py"_s), QByteArray("mine"));
        QVERIFY(!recordThere());
        QCOMPARE(backupFolders(folder()), QStringList());
    }

    // The record held by another program while the update goes back: the files go back all the
    // same, the box says the record stayed and why, and the next start ends going back.
    void recordHeldDuringTheUndo()
    {
        installV1();
        ReleaseSwap::setMomentHook([&](ReleaseSwap::Moment moment) {
            if (moment != ReleaseSwap::Moment::OldFilesMoved)
                return;
            // A scanner takes a staged file away, and holds the record from then on.
            QFile::remove(folder() + StagingFolderName.toString() + u"/lib/b.dll"_s);
            setFault({UpdateRecordName.toString(), 1, -1});
        });
        const auto outcome = runDownload(true);
        ReleaseSwap::setMomentHook({});
        setHeldFileFault({});

        QVERIFY(!outcome.installed);
        QCOMPARE(releaseIn(folder()), u"v1"_s);
        QCOMPARE(m_dir->read(u"bot/config.py"_s), QByteArray("mine"));
        QVERIFY2(englishFree(outcome.reason), qPrintable(outcome.reason));
        // The first cause first, then what was put back and what stayed.
        QVERIFY2(outcome.reason.startsWith(u"展開したファイルが無くなっているか"_s),
                 qPrintable(outcome.reason));
        QVERIFY2(outcome.reason.contains(u"元の版のファイルはすべて戻しましたが"_s) &&
                     outcome.reason.contains(native(UpdateRecordName.toString())) &&
                     outcome.reason.contains(u"ウイルス対策ソフト"_s),
                 qPrintable(outcome.reason));
        QVERIFY(recordThere());

        const QString later = laterStart();
        QVERIFY2(later.contains(u"元の版に戻しました"_s), qPrintable(later));
        QCOMPARE(releaseIn(folder()), u"v1"_s);
        QVERIFY(!recordThere());
        QVERIFY(!QFileInfo::exists(folder() + GoingBackRecordName.toString()));
        QCOMPARE(backupFolders(folder()), QStringList());
    }

    // A tmpfs filled while the update question is open, out of inodes or of blocks: the update
    // ends with the whole old or the whole new bot, says so in Japanese, and what a record left
    // is finished by the next start once there is room.
    void fullDisk_data()
    {
        QTest::addColumn<qint64>("freeBytes");
        QTest::addColumn<int>("freeInodes");
        for (int inodes : {0, 1, 2, 3, 4, 5, 6, 8})
            QTest::addRow("%d free inodes", inodes) << qint64(-1) << inodes;
        for (qint64 bytes : {0, 4096, 8192})
            QTest::addRow("%lld free bytes", bytes) << bytes << -1;
    }

    void fullDisk()
    {
        QFETCH(qint64, freeBytes);
        QFETCH(int, freeInodes);
        const QString disk = m_dir->file(u"disk"_s);
        QVERIFY(QDir().mkpath(disk));
        m_installFolder = QDir::toNativeSeparators(disk + u"/bot/"_s);
        const QString v1Zip = m_dir->write(u"v1.zip"_s, releaseV1());
        releaseHost(releaseV2());
        const int code = test::runOnSmallDisk(disk, u"size=4m,nr_inodes=400"_s, [&] {
            QDir().mkpath(folder());
            ReleaseSwap(root(), stageZip(v1Zip, root() + u'/' + StagingFolderName.toString()),
                        proofKey())
                .run();
            QFile config(folder() + u"config.py"_s);
            if (!config.open(QIODevice::WriteOnly) || config.write("mine") != 4)
                return 20;
            config.close();
            if (releaseIn(folder()) != u"v1"_s)
                return 21;
            bool filled = false;
            const auto outcome = runDownload(
                true, [&] { filled = test::fillDisk(disk + u"/filler"_s, freeBytes, freeInodes); });
            const QString state = releaseIn(folder());
            std::fprintf(stderr, "%s | %s\n", qPrintable(state), qPrintable(outcome.reason));
            if (!filled)
                return 22;
            if (state != u"v1"_s && state != u"v2"_s)
                return 23; // a bot of two versions
            if (outcome.installed != (state == u"v2"_s && !recordThere()))
                return 24;
            if (!outcome.installed) {
                if (!englishFree(outcome.reason) || outcome.reason.contains(u"完了しました"_s))
                    return 25;
                if (recordThere() && !outcome.reason.contains(native(UpdateRecordName.toString())))
                    return 26;
                if (state == u"v1"_s && !recordThere() &&
                    !outcome.reason.contains(u"元の版に戻しました"_s) &&
                    !outcome.reason.contains(u"変わっていません"_s))
                    return 27;
            }
            // Room again: the next start leaves a whole bot and no record.
            QDir(disk + u"/filler"_s).removeRecursively();
            const QString later = laterStart();
            std::fprintf(stderr, "later: %s\n", qPrintable(later));
            if (releaseIn(folder()) != state || recordThere())
                return 28;
            return QFile(folder() + u"config.py"_s).open(QIODevice::ReadOnly) ? 0 : 29;
        });
        if (code == test::FullDiskUnavailable)
            QSKIP("no tmpfs of our own can be mounted here (Windows, or no right to mount)");
        QCOMPARE(code, 0);
    }

    // What the window says, from what the update left on disk: 「インストールが完了しました」
    // only for the whole new release with its record gone, 「元の版に戻しました」 only for the
    // whole old one, and otherwise what is where, whole in its box.
    void windowTexts_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("nth");
        QTest::addColumn<bool>("io");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QStringList>("says");
        QTest::addColumn<QStringList>("never");
        const QString done = u"インストールが完了しました。フォルダを開きますか?"_s;
        QTest::newRow("finished") << QString() << 0 << false << done << QStringList()
                                  << QStringList{u"失敗"_s};
        QTest::newRow("gone back whole")
            << StagingFolderName.toString() + u"/lib/b.dll"_s << 1 << false << QString()
            << QStringList{u"元の版に戻しました"_s, u"ウイルス対策ソフト"_s}
            << QStringList{u"完了しました"_s, u"更新の記録"_s};
        QTest::newRow("placed, record kept")
            << UpdateRecordName.toString() << 4 << false << QString()
            << QStringList{u"更新はまだ終わっていません"_s, u"backup-"_s}
            << QStringList{u"完了しました"_s, u"元の版に戻しました"_s};
        QTest::newRow("files left in the backup") // the second old file's move (see above)
            << QString() << 6 << true << QString()
            << QStringList{u"元に戻せなかったファイルは"_s, u"を残しました"_s}
            << QStringList{u"完了しました"_s, u"元の版に戻しました"_s};
    }

    void windowTexts()
    {
        QFETCH(QString, file);
        QFETCH(int, nth);
        QFETCH(bool, io);
        QFETCH(QString, box);
        QFETCH(QStringList, says);
        QFETCH(QStringList, never);
        installV1();
        AppEnvironment env = test::appEnvironment(*m_dir);
        env.latestReleaseUrl = m_host.url(Latest);
        env.caFile = m_host.caFile();
        QFile::copy(test::sourcePath(u"share/baseconfig.py"_s), m_dir->file(u"baseconfig.py"_s));
        MainWindow window(env);
        window.findChild<QLineEdit *>(u"installFolderEdit"_s)->setText(folder());
        if (nth > 0)
            setFault({file, nth, -1, io ? ioError() : heldError()});
        Dialogs::clearShown();
        Dialogs::setNextAnswer(QMessageBox::Yes); // update
        Dialogs::setNextAnswer(QMessageBox::No);  // do not open the folder
        auto *installButton = window.findChild<QPushButton *>(u"installButton"_s);
        installButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(installButton->isEnabled(), 120000);
        setHeldFileFault({});

        const Dialogs::Shown last = Dialogs::shown().last();
        const QString status = window.statusText();
        if (!box.isEmpty()) {
            QCOMPARE(last.text, box);
        } else {
            QVERIFY(last.kind == Dialogs::Kind::Critical);
            // The box holds the whole text the status bar may cut.
            QVERIFY2(status.contains(last.text), qPrintable(status));
        }
        const QString said = last.text + u'\n' + status;
        for (const QString &word : says)
            QVERIFY2(said.contains(word), qPrintable(said));
        for (const QString &word : never)
            QVERIFY2(!said.contains(word), qPrintable(said));
        QVERIFY2(englishFree(said), qPrintable(said));
#ifdef Q_OS_WIN
        QVERIFY2(!said.contains(u'/'), qPrintable(said));
#endif
        if (const QString state = releaseIn(folder()); state == u"v1"_s || state == u"v2"_s)
            return;
        // Mixed only with the record kept and the box saying where: the next start (the disk
        // mended) puts the rest back, and its status bar says so.
        QVERIFY(recordThere());
        Dialogs::clearShown();
        MainWindow next(env);
        QVERIFY2(next.statusText().contains(u"元の版に戻しました"_s),
                 qPrintable(next.statusText()));
        QCOMPARE(releaseIn(folder()), u"v1"_s);
        QVERIFY(!recordThere());
    }
};

QTEST_MAIN(TestUpdateHolds)
#include "test_update_holds.moc"
