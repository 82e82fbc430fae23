/*
 * Drives Installer through whole installs against a test HTTPS host and checks both what it
 * reports, by signals and by its Outcome, and what then lies in the folder. Before each test
 * function a new temporary folder is made and the host is set to serve a small archive marked v1;
 * tests of an update serve a v2 archive in between. Where the end result matters, run() starts the
 * installer, answers the update question and waits for finished. Tests that look at a moment in
 * between connect to the signals themselves, before start(), because some signals are emitted
 * before it returns.
 */
#include "full_disk.h"
#include "https_host.h"
#include "installer.h"
#include "temp_folder.h"
#include "zip_maker.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QtTest>
#include <optional>

using namespace Qt::StringLiterals;
using namespace lumo;

namespace {

const QString Latest = u"/paroLumo/paroLumo/releases/latest"_s;
const QString Tag = u"/paroLumo/paroLumo/releases/tag/1.4.0"_s;
// Carries the same 1.4.0 as Tag, so the two change together. The tag stays the same when a test
// serves its second archive; only the contents differ.
const QString Asset = u"/paroLumo/paroLumo/releases/download/1.4.0/paroLumo_windows.zip"_s;

QByteArray release(const QByteArray &version)
{
    // The version stands in both files, so reading either one back tells which release is
    // installed: release("v1") gives an exe holding "MZ v1" and a readme holding "v1". The second
    // file lies in a subfolder so that nested paths are covered too.
    return test::makeZip({{u"paroLumo.exe"_s, "MZ " + version}, {u"data/readme.txt"_s, version}});
}

QStringList backupFolders(const QString &folder)
{
    // Gives folder names without their path, which is the form Outcome::backupFolder is compared
    // with. An empty list means that no backup was made.
    return QDir(folder).entryList({u"backup-*"_s}, QDir::Dirs | QDir::NoDotAndDotDot);
}

} // namespace

// The install command without a window: what it reports, and what it leaves in the folder.
class TestInstaller : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object and so serves all test functions, while m_dir is replaced
    // in init(). Requests may therefore be left from earlier tests, and a test compares counts
    // instead of expecting zero.
    test::HttpsHost m_host;
    std::unique_ptr<test::TempFolder> m_dir;

    // As the user types it, one level below a folder that is not there yet.
    QString folder() const
    {
        // Ends in a separator, and callers rely on it: they append a file name directly, as in
        // folder() + "paroLumo.zip". The same place is read through m_dir as "new/bot/...".
        return m_dir->folderText() + u"new"_s + QDir::separator() + u"bot"_s + QDir::separator();
    }

    // The release host as GitHub lays it out: latest -> tag page, download -> the archive.
    void serve(const QByteArray &zip)
    {
        // The archive lies at the top of the temporary folder, outside new/bot, so it never counts
        // as an installed file. m_dir must exist before this is called. A second call replaces
        // both the archive and the routes, which is how a test turns v1 into v2.
        const QString file = m_dir->write(u"served.zip"_s, zip);
        m_host.setRoutes(
            {{Latest, QJsonObject{{u"status"_s, 302},
                                  {u"headers"_s,
                                   QJsonObject{{u"Location"_s, m_host.url(Tag).toString()}}}}},
             {Tag, QJsonObject{{u"body"_s, u"release page"_s}}},
             {Asset, QJsonObject{{u"body_file"_s, file}}}});
    }

    // Keeps the key files inside the temporary folder, so each test function starts with its own.
    // An empty templatePath takes the template from the source tree; configNotWritten() passes a
    // path that does not exist.
    Installer::Settings settings(const QString &templatePath = {}) const
    {
        Installer::Settings s;
        s.proofKey = ProofKey(m_dir->file(u"proof.key"_s), m_dir->file(u"token.key"_s));
        s.latestReleaseUrl = m_host.url(Latest);
        s.http.caFile = m_host.caFile();
        s.templatePath =
            templatePath.isEmpty() ? test::sourcePath(u"share/baseconfig.py"_s) : templatePath;
        return s;
    }

    InstallerSettings fields(const QString &location) const
    {
        InstallerSettings s = InstallerSettings::defaults(location);
        // Set again after defaults() so that the installer gets exactly the text under test,
        // whatever defaults() makes of it.
        s.Location = location;
        s.ChannelID = u"streamer"_s;
        return s;
    }

    // Starts an install and waits for its outcome; an update question gets `update`.
    static Installer::Outcome run(Installer &installer, const InstallerSettings &fields,
                                  bool update = false, QStringList *asked = nullptr)
    {
        // Stays empty until finished arrives, which tells "not ended yet" from an outcome whose
        // fields are all at their defaults.
        std::optional<Installer::Outcome> outcome;
        const QMetaObject::Connection done = QObject::connect(
            &installer, &Installer::finished, [&](const Installer::Outcome &o) { outcome = o; });
        const QMetaObject::Connection question = QObject::connect(
            &installer, &Installer::updateQuestion, [&](const QStringList &existing) {
                if (asked)
                    *asked = existing;
                installer.answerUpdate(update);
            });
        // A refused start is not waited for; the caller then gets a default Outcome. A timeout
        // ends the whole program through qFatal, since QVERIFY cannot leave a function that
        // returns a value.
        if (installer.start(fields)) {
            if (!QTest::qWaitFor([&] { return outcome.has_value(); }, 60000))
                qFatal("the install did not end");
        }
        // Both lambdas hold references to locals of this call, and the caller may use the same
        // installer again. Left connected, the next signal would write to variables that are gone.
        QObject::disconnect(done);
        QObject::disconnect(question);
        return outcome.value_or(Installer::Outcome{});
    }

private Q_SLOTS:
    void init()
    {
        // The folder comes first because serve() writes the archive into it. QtTest calls init()
        // before each test function and before each data row, so no row sees the files of another.
        m_dir = std::make_unique<test::TempFolder>();
        serve(release("v1"));
    }

    void firstInstall()
    {
        Installer installer(settings());
        QSignalSpy started(&installer, &Installer::started);
        QSignalSpy status(&installer, &Installer::statusChanged);
        QSignalSpy progress(&installer, &Installer::progressChanged);
        QSignalSpy questions(&installer, &Installer::updateQuestion);
        QSignalSpy errors(&installer, &Installer::errorOccurred);
        std::optional<Installer::Outcome> outcome;
        connect(&installer, &Installer::finished, this,
                [&](const Installer::Outcome &o) { outcome = o; });

        QVERIFY(!QFileInfo::exists(folder()));
        QVERIFY(installer.start(fields(folder())));
        // The folder chain is made and the worker runs; config.py is written meanwhile, once the
        // worker holds the folder.
        QCOMPARE(started.size(), 1);
        QVERIFY(installer.releaseInstall());
        QTRY_VERIFY_WITH_TIMEOUT(installer.configWritten(), 60000);
        QVERIFY(m_dir->read(u"new/bot/config.py"_s).contains("Twitch_Channel = 'streamer'"));

        QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 60000);
        QVERIFY2(outcome->installed, qPrintable(outcome->reason));
        QVERIFY(!outcome->cancelled);
        QVERIFY(outcome->configWritten);
        QCOMPARE(outcome->backupFolder, QString());
        QCOMPARE(outcome->recovery, QString());
        QCOMPARE(m_dir->read(u"new/bot/paroLumo.exe"_s), QByteArray("MZ v1"));
        // The downloaded archive must not stay behind among the installed files.
        QVERIFY(!QFileInfo::exists(folder() + u"paroLumo.zip"_s));
        QCOMPARE(status.first().first().toString(), u"ダウンロード中...しばらくお待ち下さい。"_s);
        QVERIFY(!progress.isEmpty());
        QCOMPARE(questions.size(), 0);
        QCOMPARE(errors.size(), 0);
        QCOMPARE(started.size(), 1);
    }

    void updateDeclined()
    {
        Installer installer(settings());
        QVERIFY(run(installer, fields(folder())).installed);
        // A file the release does not contain: it must be missing from the question and keep its
        // contents.
        m_dir->write(u"new/bot/notes.txt"_s, "the user's own");
        serve(release("v2"));

        QStringList asked;
        const Installer::Outcome outcome = run(installer, fields(folder()), false, &asked);
        // Only files that are both in the archive and in the folder are asked about, relative to
        // the folder and with forward slashes. notes.txt and config.py are there as well but not
        // listed. The comparison also fixes the order, the exe first.
        QCOMPARE(asked, (QStringList{u"paroLumo.exe"_s, u"data/readme.txt"_s}));
        QVERIFY(outcome.cancelled);
        QVERIFY(!outcome.installed);
        QCOMPARE(outcome.reason, QString());
        // Declining concerns the release files only: config.py is still written, although the
        // outcome says cancelled and not installed.
        QVERIFY(outcome.configWritten);
        QCOMPARE(m_dir->read(u"new/bot/paroLumo.exe"_s), QByteArray("MZ v1"));
        QCOMPARE(m_dir->read(u"new/bot/data/readme.txt"_s), QByteArray("v1"));
        QCOMPARE(m_dir->read(u"new/bot/notes.txt"_s), QByteArray("the user's own"));
        QCOMPARE(backupFolders(folder()), QStringList());
        QVERIFY(!QFileInfo::exists(folder() + u"paroLumo.zip"_s));
    }

    void updateAccepted()
    {
        Installer installer(settings());
        QVERIFY(run(installer, fields(folder())).installed);
        serve(release("v2"));

        const Installer::Outcome outcome = run(installer, fields(folder()), true);
        QVERIFY2(outcome.installed, qPrintable(outcome.reason));
        QVERIFY(!outcome.cancelled);
        QVERIFY(outcome.configWritten);
        QVERIFY2(outcome.backupFolder.startsWith(u"backup-"_s), qPrintable(outcome.backupFolder));
        // Exactly one backup folder, and the outcome names it without its path, so the old exe is
        // found at new/bot/<backup>/paroLumo.exe.
        QCOMPARE(backupFolders(folder()), QStringList{outcome.backupFolder});
        QCOMPARE(m_dir->read(u"new/bot/"_s + outcome.backupFolder + u"/paroLumo.exe"_s),
                 QByteArray("MZ v1"));
        QCOMPARE(m_dir->read(u"new/bot/paroLumo.exe"_s), QByteArray("MZ v2"));
        QCOMPARE(m_dir->read(u"new/bot/data/readme.txt"_s), QByteArray("v2"));
    }

    void refusedFolders_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("message");
        // In native form, since the expected message shows the root through %1 in the same form as
        // the folder passed in.
        const QString root = QDir::toNativeSeparators(QDir::rootPath());
        QTest::newRow("empty") << QString() << u"インストール先のフォルダを指定して下さい。"_s;
        QTest::newRow("root") << root
                              << u"ドライブのいちばん上のフォルダ（%1）にはインストールできません。"
                                 u"インストール先のフォルダを指定して下さい。"_s.arg(root);
    }

    void refusedFolders()
    {
        QFETCH(QString, folder);
        QFETCH(QString, message);
        // The static check and start() must give the same text, so a caller can show the refusal
        // before starting.
        QCOMPARE(Installer::folderRefusal(folder), message);
        Installer installer(settings());
        QSignalSpy started(&installer, &Installer::started);
        QSignalSpy errors(&installer, &Installer::errorOccurred);
        bool finished = false;
        connect(&installer, &Installer::finished, this, [&] { finished = true; });
        // Counted before start() so that the last check proves this refusal sent no request,
        // whatever earlier tests asked for.
        const auto requests = m_host.requests().size();
        QVERIFY(!installer.start(fields(folder)));
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.first().first().toString(), message);
        QCOMPARE(started.size(), 0);
        QVERIFY(!installer.releaseInstall());
        QVERIFY(!installer.configWritten());
        // Runs the event loop briefly so that a finished signal still queued would arrive and be
        // caught by the next check.
        QTest::qWait(100);
        QVERIFY(!finished);
        QCOMPARE(m_host.requests().size(), requests);
    }

    // Folders typed by the user, by each system's rule: a relative folder is refused like an
    // empty one (config.py would land wherever the program runs); Windows also refuses
    // drive-relative and rooted folders, reserved device names and names it would change.
    void folderTexts_data()
    {
        QTest::addColumn<QString>("folder");  // "@" stands for the test's own folder
        // Otherwise a part of the message, looked up with contains(), because the full text may
        // hold more around it.
        QTest::addColumn<QString>("refusal"); // empty: accepted
        const QString choose = u"インストール先のフォルダを指定して下さい。"_s;
        const QString reserved = u"Windows が予約している名前"_s;
        const QString changed = u"書いたとおりの名前になりません"_s;
#ifdef Q_OS_WIN
        QTest::newRow("dot") << u".\\"_s << choose;
        QTest::newRow("relative") << u"bot\\"_s << choose;
        QTest::newRow("drive-relative") << u"C:foo\\"_s << choose;
        QTest::newRow("rooted without drive") << u"\\foo\\"_s << choose;
        QTest::newRow("server without share") << u"\\\\server\\"_s << choose;
        QTest::newRow("CON") << u"@CON\\"_s << reserved;
        // Windows reserves a device name even with an extension, and the row below shows it
        // refused as a folder in the middle of the path too.
        QTest::newRow("COM1.txt") << u"@COM1.txt\\"_s << reserved;
        QTest::newRow("AUX with a folder below") << u"@AUX\\sub\\"_s << reserved;
        QTest::newRow("CONIN$") << u"@CONIN$\\"_s << reserved;
        // Windows drops a trailing space or dot from a name, and a colon names a stream of the
        // file before it, so these three would end up under another name than the one typed.
        QTest::newRow("trailing space") << u"@sp2 \\"_s << changed;
        QTest::newRow("trailing dot") << u"@bot.\\"_s << changed;
        QTest::newRow("stream") << u"@bot:ads\\"_s << changed;
        // Accepted although the folder a does not exist: the step back is resolved, which leaves
        // bot inside the test's folder.
        QTest::newRow("dot dot step") << u"@a\\..\\bot\\"_s << QString();
#else
        QTest::newRow("dot") << u"./"_s << choose;
        QTest::newRow("relative") << u"bot/"_s << choose;
        // The tilde is expanded by a shell, not by the file system, so here it is a relative
        // folder like any other.
        QTest::newRow("home-relative") << u"~/bot/"_s << choose;
        // Names Windows would change or reserve are names like any other here.
        QTest::newRow("trailing space") << u"@sp2 /"_s << QString();
        QTest::newRow("trailing dot") << u"@bot./"_s << QString();
        QTest::newRow("CON") << u"@CON/"_s << QString();
        QTest::newRow("colon") << u"@bot:ads/"_s << QString();
#endif
    }

    void folderTexts()
    {
        QFETCH(QString, folder);
        QFETCH(QString, refusal);
        folder.replace(u"@"_s, m_dir->folderText());
        const QString refused = Installer::folderRefusal(folder);
        // Accepted rows end here and install nothing; the rest checks that a refusal leaves no
        // trace.
        if (refusal.isEmpty()) {
            QCOMPARE(refused, QString());
            return;
        }
        QVERIFY2(refused.contains(refusal), qPrintable(refused));
        const QStringList before =
            QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        Installer installer(settings());
        QSignalSpy errors(&installer, &Installer::errorOccurred);
        QVERIFY(!installer.start(fields(folder)));
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.first().first().toString(), refused);
        QVERIFY(!installer.releaseInstall());
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        // A relative name, so it is looked up in the current directory, where a relative folder
        // would have put the file.
        QVERIFY(!QFileInfo::exists(u"config.py"_s));
    }

    void folderThatCannotBeMade()
    {
        // A file stands where a folder of the chain goes: reported, and nothing starts.
        m_dir->write(u"new"_s, "a file");
        Installer installer(settings());
        QSignalSpy started(&installer, &Installer::started);
        QSignalSpy errors(&installer, &Installer::errorOccurred);
        // The error is counted without running the event loop in between, so start() has to report
        // it before it returns.
        QVERIFY(!installer.start(fields(folder())));
        QCOMPARE(errors.size(), 1);
        QCOMPARE(started.size(), 0);
        QVERIFY(!installer.releaseInstall());
    }

    void handMadeConfigIsKept()
    {
        // A bot already running with a config.py the streamer wrote: the install keeps it byte
        // for byte beside the new one, owner-only, and says where; installing again with the
        // same settings makes no second copy.
        QVERIFY(QDir().mkpath(folder()));
        // The CRLF line ends, the UTF-8 character and the missing final newline would each show a
        // copy made through text conversion instead of raw bytes.
        const QByteArray handMade =
            "# mine\r\nTwitch_Channel = 'streamer'  # tuned\r\n\xE6\x97\xA5";
        m_dir->write(u"new/bot/config.py"_s, handMade);
        Installer installer(settings());
        const Installer::Outcome first = run(installer, fields(folder()));
        QVERIFY2(first.installed, qPrintable(first.reason));
        QVERIFY(first.configWritten);
        QVERIFY2(QFileInfo(first.configCopy)
                     .fileName()
                     .contains(QRegularExpression(u"^config-\\d{8}-\\d{6}(-\\d+)?\\.py\\.bak$"_s)),
                 qPrintable(first.configCopy));
        // Since folder() ends in a separator, absolutePath() gives the bot folder itself and not
        // its parent, so the copy must lie right beside config.py.
        QCOMPARE(QFileInfo(first.configCopy).absolutePath(), QFileInfo(folder()).absolutePath());
        QCOMPARE(installer.configCopy(), first.configCopy);
        QFile copy(first.configCopy);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), handMade);
#ifndef Q_OS_WIN
        // The mask covers the group bits (0x0070) and the bits for others (0x0007); none may be
        // set, as the file can hold the streamer's own settings.
        QCOMPARE(copy.permissions() & 0x0077, QFileDevice::Permissions());
#endif
        const QByteArray rendered = m_dir->read(u"new/bot/config.py"_s);
        // The hand-made line goes on with "  # tuned" after the closing quote, so this match can
        // only come from the newly written file.
        QVERIFY(rendered.contains("Twitch_Channel = 'streamer'\n"));

        serve(release("v2"));
        const Installer::Outcome again = run(installer, fields(folder()), true);
        QVERIFY2(again.installed, qPrintable(again.reason));
        QCOMPARE(again.configCopy, QString());
        QCOMPARE(m_dir->read(u"new/bot/config.py"_s), rendered);
        // Sorted by name, the copy comes first because "-" sorts before ".". The list also proves
        // that the second install added no other copy.
        QCOMPARE(QDir(folder()).entryList({u"config*"_s}, QDir::Files, QDir::Name),
                 QStringList({QFileInfo(first.configCopy).fileName(), u"config.py"_s}));
    }

    void fullDiskWhileKeepingConfig()
    {
        // The disk fills up while the hand-made config.py is copied: the install says so and
        // config.py stays as it was, with no part of a copy beside it.
        QVERIFY(QDir().mkpath(folder()));
        // 7 + 8192 + 1 = 8200 bytes, well over the 4096 given to runWithFullDisk(), so the copy
        // cannot be completed.
        const QByteArray handMade = "# mine\n" + QByteArray(8 * 1024, 'h') + "\n";
        m_dir->write(u"new/bot/config.py"_s, handMade);
        // The lambda returns a number because QVERIFY cannot be used where a value is returned: 3
        // for a refused start, 4 for no configDone in time, 2 for a wrong report and 0 for
        // success.
        const int code = test::runWithFullDisk(4096, [&] {
            Installer installer(settings());
            QStringList errors;
            connect(&installer, &Installer::errorOccurred,
                    [&](const QString &message) { errors.append(message); });
            QSignalSpy configDone(&installer, &Installer::configDone);
            if (!installer.start(fields(folder())))
                return 3;
            // The worker writes config.py once it holds the folder.
            if (!configDone.wait(60000))
                return 4;
            return !installer.configWritten() && errors.size() == 1 &&
                           errors.first().contains(u"控えを作れなかったため"_s)
                       ? 0
                       : 2;
        });
        // Has to come before the comparison with 0, or a system without this support would count
        // as a failure.
        if (code == test::FullDiskUnavailable)
            QSKIP("no stand-in for a full disk on this system");
        QCOMPARE(code, 0);
        QCOMPARE(m_dir->read(u"new/bot/config.py"_s), handMade);
        QCOMPARE(QDir(folder()).entryList({u"config*"_s}, QDir::Files),
                 QStringList{u"config.py"_s});
    }

    void configNotWritten()
    {
        // The worker runs before config.py is written: a template that cannot be read leaves
        // the install going, and its outcome says config.py was not written.
        Installer installer(settings(m_dir->file(u"no such template.py"_s)));
        bool workerFirst = false;
        // Notes whether the worker already exists at the moment the error is reported; asking
        // after run() would not show that order.
        connect(&installer, &Installer::errorOccurred, this,
                [&] { workerFirst = installer.releaseInstall() != nullptr; });
        QSignalSpy errors(&installer, &Installer::errorOccurred);
        const Installer::Outcome outcome = run(installer, fields(folder()));
        QCOMPARE(errors.size(), 1);
        QVERIFY(workerFirst);
        QVERIFY(!installer.configWritten());
        QVERIFY2(outcome.installed, qPrintable(outcome.reason));
        QVERIFY(!outcome.configWritten);
        QVERIFY(!QFileInfo::exists(folder() + u"config.py"_s));
    }

    void goesWhileAsking()
    {
        // Destroyed while the worker waits for the answer: the worker stops and is waited for,
        // the earlier release stays, and nothing more is reported.
        auto installer = std::make_unique<Installer>(settings());
        QVERIFY(run(*installer, fields(folder())).installed);
        serve(release("v2"));
        bool asked = false;
        bool finished = false;
        // Connected only after the first install has ended, otherwise its finished signal would
        // already have set the flag.
        connect(installer.get(), &Installer::updateQuestion, this, [&] { asked = true; });
        connect(installer.get(), &Installer::finished, this, [&] { finished = true; });
        QVERIFY(installer->start(fields(folder())));
        QTRY_VERIFY_WITH_TIMEOUT(asked, 60000);
        // A QPointer turns null when its object is deleted. Checked right after reset(), with no
        // event loop in between, it shows that the worker is gone before the destructor returns,
        // not deleted later.
        QPointer<ReleaseInstall> worker = installer->releaseInstall();
        installer.reset();
        QVERIFY(!worker);
        QTest::qWait(100);
        QVERIFY(!finished);
        QCOMPARE(m_dir->read(u"new/bot/paroLumo.exe"_s), QByteArray("MZ v1"));
        QCOMPARE(backupFolders(folder()), QStringList());
    }
};

// Provides the event loop that signals and waits need, without a GUI. The moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestInstaller)
#include "test_installer.moc"
