// The install and the update on the file systems of USB sticks and SD cards, for real: exFAT and
// FAT32 (and NTFS where ntfs-3g is there) in an image on a loop device, mounted through FUSE as a
// Linux desktop mounts them. Their file numbers do not outlive a remount, and they have no rename
// that refuses to replace. A run killed after any move, the stick pulled and put back, and the
// program started again ends with the whole old or the whole new bot, and says which.
#include "app_environment_setup.h"
#include "archive_extractor.h"
#include "dialogs.h"
#include "file_identity.h"
#include "fuse_volume.h"
#include "https_host.h"
#include "main_window.h"
#include "release_install.h"
#include "release_site.h"
#include "release_versions.h"
#include "temp_folder.h"
#include "update_record.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace lumo;
using namespace lumo::test::release;
using lumo::test::redirectTo;
using test::FuseVolume;

namespace {

} // namespace

class TestVolumes : public QObject
{
    Q_OBJECT

private:
    test::HttpsHost m_host;
    std::unique_ptr<test::TempFolder> m_dir;
    std::unique_ptr<FuseVolume> m_volume;

    QString folder() const { return m_volume->mountPoint() + u"/bot/"_s; }
    QString root() const { return m_volume->mountPoint() + u"/bot"_s; }

    void releaseHost(const QByteArray &zip)
    {
        m_host.setRoutes(test::releaseRoutes(m_host, m_dir->write(u"served.zip"_s, zip)));
    }

    ReleaseInstall::Outcome runDownload(bool update)
    {
        ReleaseInstall::Settings s;
        s.proofKey = ProofKey(m_dir->file(u"proof.key"_s), m_dir->file(u"token.key"_s));
        s.installFolder = folder();
        s.latestReleaseUrl = m_host.url(Latest);
        s.http.caFile = m_host.caFile();
        s.http.stallTimeout = 2s;
        QDir().mkpath(s.installFolder);
        ReleaseInstall download(std::move(s));
        QObject::connect(
            &download, &ReleaseInstall::updateQuestion, &download,
            [&](const QStringList &) { download.answerUpdate(update); }, Qt::DirectConnection);
        download.start();
        if (!download.wait(120000))
            qFatal("download did not end");
        return download.outcome();
    }

    // Mounts a new volume of `kind`; false (and the test skipped) where that cannot be done here.
    bool mountVolume(FuseVolume::Kind kind)
    {
        m_volume = std::make_unique<FuseVolume>(kind, m_dir->path());
        return m_volume->skipReason().isEmpty();
    }

    // Names in the install folder other than the user's own files and the download, which an
    // interrupted install leaves for the next one to remove.
    QStringList releaseEntries() const
    {
        QStringList names = QDir(folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot |
                                                     QDir::Hidden | QDir::System);
        names.removeAll(u"paroLumo.zip"_s);
        names.removeAll(u"config.py"_s);
        names.removeAll(u"notes.txt"_s);
        return names;
    }

private Q_SLOTS:
    void initTestCase() { Dialogs::setTestMode(true); }

    void init()
    {
        m_dir = std::make_unique<test::TempFolder>();
        Dialogs::clearShown();
    }

    void cleanup()
    {
        m_volume.reset();
        m_dir.reset();
    }

    void killedAndPulled_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("firstInstall");
        QTest::addColumn<QString>("moment");
        QTest::addColumn<QString>("expected"); // "v1", "v2" or "" (nothing of the release)
        const struct
        {
            const char *name;
            bool firstInstall;
            const char *moment;
            const char *expected;
        } rows[] = {
            {"first install", true, "none", "v2"},
            {"first install, killed after 3 moves", true, "moves-3", "v2"},
            {"first install, killed after 2 moves back", true, "back-moves-2", ""},
            {"update", false, "none", "v2"},
            {"update, killed after 2 moves", false, "moves-2", "v2"},
            {"update, killed after 8 moves", false, "moves-8", "v2"},
            {"update, killed after 2 moves back", false, "back-moves-2", "v1"},
            {"update, killed after 7 moves back", false, "back-moves-7", "v1"},
        };
        for (const FuseVolume::Kind kind : {FuseVolume::Kind::ExFat, FuseVolume::Kind::Fat32}) {
            for (const auto &row : rows)
                QTest::addRow("%s, %s", qPrintable(FuseVolume::kindName(kind)), row.name)
                    << int(kind) << row.firstInstall << QString::fromLatin1(row.moment)
                    << QString::fromLatin1(row.expected);
        }
        // Linux users with a Windows partition have NTFS through ntfs-3g.
        QTest::newRow("NTFS, update, killed after 8 moves")
            << int(FuseVolume::Kind::Ntfs) << false << u"moves-8"_s << u"v2"_s;
    }

    void killedAndPulled()
    {
        QFETCH(int, kind);
        QFETCH(bool, firstInstall);
        QFETCH(QString, moment);
        QFETCH(QString, expected);
        if (!mountVolume(FuseVolume::Kind(kind)))
            QSKIP(qPrintable(m_volume->skipReason()));
        if (!firstInstall) {
            releaseHost(test::releaseV1());
            const auto outcome = runDownload(false);
            QVERIFY2(outcome.installed, qPrintable(outcome.reason));
            QCOMPARE(test::releaseIn(folder()), u"v1"_s);
        }
        QVERIFY(QDir().mkpath(folder()));
        QFile config(folder() + u"config.py"_s);
        QVERIFY(config.open(QIODevice::WriteOnly) && config.write("mine") == 4);
        config.close();

        releaseHost(test::releaseV2());
        QProcess child;
        child.start(QStringLiteral(LUMO_UPDATE_CHILD),
                    {u"install"_s, folder(), m_host.url(Latest).toString(), m_host.caFile(), moment,
                     m_dir->file(u"proof.key"_s), m_dir->file(u"token.key"_s)});
        if (moment == u"none"_s) {
            QVERIFY(child.waitForFinished(120000));
            QVERIFY2(child.exitCode() == 0, child.readAllStandardOutput().constData());
        } else {
            QVERIFY2(test::waitForLine(child, "paused"), child.readAllStandardOutput().constData());
            child.kill();
            QVERIFY(child.waitForFinished(60000));
        }
        // The stick pulled and put back: every file number is new.
        QVERIFY(m_volume->remount());

        // The program started again.
        m_dir->write(u"lumoSetup.ini"_s, u"[LumoApp]\nLocation=%1\n"_s.arg(folder()).toUtf8());
        const AppEnvironment env = test::appEnvironment(*m_dir);
        QString said;
        {
            MainWindow window(env);
            said = window.statusText();
        }
        if (moment == u"none"_s)
            QVERIFY2(said.isEmpty() || !said.contains(u"前回中断"_s), qPrintable(said));
        else if (expected == u"v2"_s)
            QVERIFY2(said.contains(u"最後まで行いました"_s), qPrintable(said));
        else
            QVERIFY2(said.contains(u"元の版に戻しました"_s), qPrintable(said));
        if (expected.isEmpty())
            QVERIFY2(releaseEntries().isEmpty(), qPrintable(releaseEntries().join(u", "_s)));
        else
            QCOMPARE(test::releaseIn(folder()), expected);
        QCOMPARE(m_dir->read(u"volume/bot/config.py"_s), QByteArray("mine"));
        QVERIFY(!QFileInfo::exists(folder() + StagingFolderName.toString()));
        QVERIFY(!QFileInfo::exists(folder() + UpdateRecordName.toString()));
        // The replaced release is kept whole in one backup folder, or not at all.
        const QStringList backups = test::backupFolders(folder());
        if (!firstInstall && expected == u"v2"_s) {
            QCOMPARE(backups.size(), 1);
            QCOMPARE(m_dir->read(u"volume/bot/"_s + backups.first() + u"/paroLumo.exe"_s),
                     QByteArray("MZ v1"));
            QCOMPARE(m_dir->read(u"volume/bot/"_s + backups.first() + u"/lib/a.dll"_s),
                     QByteArray("v1 a"));
        } else {
            QCOMPARE(backups, QStringList());
        }
    }

    // The moves themselves where the file system has no rename that refuses to replace: a file
    // there stays, a file changed is not moved, and a read-only stick says so (not "access
    // denied", which would send the user after permissions).
    void movesWithoutANoReplaceRename()
    {
        if (!mountVolume(FuseVolume::Kind::ExFat))
            QSKIP(qPrintable(m_volume->skipReason()));
        const QString r = m_volume->mountPoint();
        const auto write = [&](const QString &name, const QByteArray &bytes) {
            QFile f(r + u'/' + name);
            return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
        };
        QVERIFY(write(u"a.txt"_s, "one") && write(u"b.txt"_s, "two"));
        const auto a = fs::identityBelow(r, u"a.txt"_s, nullptr, fs::Content::WhereNeeded);
        QVERIFY(a && a->byContent && !a->digest.isEmpty());
        QVERIFY(fs::moveBelow(r, u"a.txt"_s, u"sub/a.txt"_s, *a, true));
        QCOMPARE(fs::moveBelow(r, u"b.txt"_s, u"sub/a.txt"_s, std::nullopt, false).error,
                 fs::StepError::Exists);
        // The same size, written in the same second: on exFAT the time cannot tell them apart.
        const auto b = fs::identityBelow(r, u"b.txt"_s, nullptr, fs::Content::WhereNeeded);
        QVERIFY(b && !b->sameAs(*a));
        QCOMPARE(fs::moveBelow(r, u"b.txt"_s, u"c.txt"_s, *a, false).error,
                 fs::StepError::NotTheSame);
        QVERIFY(m_volume->remount());
        const auto moved = fs::identityLike(r, u"sub/a.txt"_s, *a);
        QVERIFY(moved && moved->sameAs(*a));
        QVERIFY(m_volume->remount(true));
        const fs::StepResult readOnly = fs::moveBelow(r, u"sub/a.txt"_s, u"a.txt"_s, *a, false);
        QCOMPARE(readOnly.error, fs::StepError::ReadOnlyVolume);
        QFile back(r + u"/sub/a.txt"_s);
        QVERIFY(back.open(QIODevice::ReadOnly));
        QCOMPARE(back.readAll(), QByteArray("one"));
    }
};

QTEST_MAIN(TestVolumes)
#include "test_volumes.moc"
