#include "program.h"
#include "single_instance.h"
#include "temp_folder.h"

#include <QImage>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QUuid>
#include <QtTest>

#ifdef Q_OS_WIN
// <windows.h> first: <psapi.h> needs its types.
#include <windows.h>

#include <psapi.h>
#endif

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

#ifdef Q_OS_WIN
// The visible top-level window of process `pid`, or null.
HWND windowOf(DWORD pid)
{
    struct Search
    {
        DWORD pid;
        HWND found = nullptr;
    } search{pid};
    EnumWindows(
        [](HWND window, LPARAM context) -> BOOL {
            auto *s = reinterpret_cast<Search *>(context);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner != s->pid || !IsWindowVisible(window))
                return TRUE;
            s->found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The names of the modules process `pid` has loaded, in lower case, one a line; empty when the
// system does not say.
QByteArray modulesOf(DWORD pid)
{
    const HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (!process)
        return {};
    HMODULE modules[1024];
    DWORD needed = 0;
    QByteArray names;
    if (K32EnumProcessModules(process, modules, sizeof modules, &needed)) {
        const DWORD count = qMin<DWORD>(needed / sizeof(HMODULE), DWORD(std::size(modules)));
        for (DWORD i = 0; i < count; ++i) {
            wchar_t name[MAX_PATH];
            const DWORD length = K32GetModuleBaseNameW(process, modules[i], name, MAX_PATH);
            names += QString::fromWCharArray(name, int(length)).toLower().toUtf8() + '\n';
        }
    }
    CloseHandle(process);
    return names;
}
#endif

class TestSingleInstance : public QObject
{
    Q_OBJECT

private:
    // This run's own home and runtime folder, for itself and the programs it starts: a run
    // beside it (another build, another engineer) has other ones, and no copy of one run hands
    // over to a copy of the other.
    lumo::test::OwnHome m_home;
    QTemporaryDir m_folder; // made 0700, as the private folder is

    static QString freshKey()
    {
        return u"lumo-test-"_s + QUuid::createUuid().toString(QUuid::Id128);
    }
    std::unique_ptr<QProcess> start(const QString &key, QString folder = {}) const
    {
        auto p = std::make_unique<QProcess>();
        p->start(
            QStringLiteral(LUMO_INSTANCE_PROBE),
            {u"-platform"_s, u"offscreen"_s, key, folder.isEmpty() ? m_folder.path() : folder});
        return p;
    }

private Q_SLOTS:
    void secondStartRaisesFirst()
    {
        const QString key = freshKey();
        auto first = start(key);
        QVERIFY(first->waitForReadyRead(10000));
        QCOMPARE(first->readLine().trimmed(), QByteArray("running"));

        auto second = start(key);
        QVERIFY(second->waitForFinished(10000));
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(second->readAllStandardOutput().trimmed(), QByteArray("handed-over"));

        QVERIFY(first->waitForFinished(10000));
        QCOMPARE(first->exitCode(), 0);
        QCOMPARE(first->readAllStandardOutput().trimmed(), QByteArray("raised"));
    }

    void realProgram()
    {
        // The program itself, from a folder of its own: it starts, keeps running, and a second
        // start hands over and ends with 0 without touching the settings file.
        QTemporaryDir dir;
        const QString program = dir.filePath(QFileInfo(QStringLiteral(LUMO_PROGRAM)).fileName());
        QVERIFY(QFile::copy(QStringLiteral(LUMO_PROGRAM), program));
        QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner | QFile::WriteOwner);
        // It takes no arguments, Qt's own options included: a platform that does not exist
        // changes nothing (the test environment selects the offscreen platform).
        QProcess first;
        first.start(program, {u"-platform"_s, u"nosuchplatform"_s, u"-reverse"_s});
        QVERIFY(first.waitForStarted(10000));
        QTest::qWait(1500);
        QCOMPARE(first.state(), QProcess::Running);
        // It meets other copies in this run's runtime folder, not in the user's (on Linux; on
        // Windows the lock goes to the user's temporary folder and the pipe has no folder).
#ifndef Q_OS_WIN
        QTRY_VERIFY(!QDir(m_home.runtime())
                         .entryList({u"lumoSetup-*.lock"_s}, QDir::Files | QDir::Hidden)
                         .isEmpty());
#endif

        QProcess second;
        second.start(program, {u"-platform"_s, u"nosuchplatform"_s});
        QVERIFY(second.waitForFinished(15000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(first.state(), QProcess::Running);
        QVERIFY(!QFileInfo::exists(dir.filePath(u"lumoSetup.ini"_s)));

        // Asked to end by the system (a signal; on Windows a message to its window), it closes
        // its window, which saves the settings.
        first.terminate();
        QVERIFY(first.waitForFinished(15000));
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.exitCode(), 0);
        QVERIFY(QFileInfo::exists(dir.filePath(u"lumoSetup.ini"_s)));
    }

    void startLoadsOnlyWhatTheWindowNeeds()
    {
        // The window icon is built in as raw pixels: the start loads no image-format plugin
        // (GIF, ICO, JPEG with libjpeg), which reading any image file would. Nor the token's
        // crypto library while there is no token to read, nor QtNetwork with its Kerberos,
        // proxy and resolver libraries (Secur32 and WinHTTP on Windows): the redirect page server
        // is on the system's sockets. (The Windows package ships no image-format plugins; the
        // token is protected by the system there, DPAPI, whose crypt32 waits for a token too.)
        QTemporaryDir dir;
        const QString program = dir.filePath(QFileInfo(QStringLiteral(LUMO_PROGRAM)).fileName());
        QVERIFY(QFile::copy(QStringLiteral(LUMO_PROGRAM), program));
        QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner | QFile::WriteOwner);
        QProcess running;
        running.start(program, {});
        QVERIFY(running.waitForStarted(10000));
#ifdef Q_OS_WIN
        // The window is shown once the start is done.
        QTRY_VERIFY_WITH_TIMEOUT(windowOf(DWORD(running.processId())) != nullptr, 20000);
        const QByteArray loaded = modulesOf(DWORD(running.processId()));
        QVERIFY2(loaded.contains("qt6widgets.dll\n"), loaded.constData()); // the right process
        for (const char *library :
             {"qt6network.dll\n", "secur32.dll\n", "winhttp.dll\n", "crypt32.dll\n"})
#else
        // It holds its lock before the window is made; the icon was set before that.
        QTRY_VERIFY_WITH_TIMEOUT(
            !QDir(m_home.runtime())
                 .entryList({u"lumoSetup-*.lock"_s}, QDir::Files | QDir::Hidden)
                 .isEmpty(),
            20000);
        QTest::qWait(1000); // and the window has been shown
        QFile maps(u"/proc/%1/maps"_s.arg(running.processId()));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QByteArray loaded = maps.readAll();
        QVERIFY(loaded.contains("libQt6Widgets")); // the right process
        for (const char *library :
             {"/imageformats/", "libjpeg", "libsodium", "libQt6Network", "libgssapi", "libproxy"})
#endif
            QVERIFY2(!loaded.contains(library), library);
        running.terminate();
        QVERIFY(running.waitForFinished(15000));
        QCOMPARE(running.exitCode(), 0);
    }

    void iconIsTheSharedPicture()
    {
        // The icon built into the program is share/lumoSetup.png (the picture the desktop entry
        // and the installed icon show).
        const QImage icon = lumo::applicationIconImage();
        QVERIFY(!icon.isNull());
        QCOMPARE(icon.size(), QSize(lumo::ApplicationIconSide, lumo::ApplicationIconSide));
        const QImage picture(lumo::test::sourcePath(u"share/lumoSetup.png"_s));
        QVERIFY(!picture.isNull());
        // Pixel for pixel (the file also names its colour space, which the icon's drawing does
        // not use).
        const QImage expected = picture.convertToFormat(QImage::Format_RGBA8888);
        QCOMPARE(icon.format(), expected.format());
        QCOMPARE(icon.size(), expected.size());
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(icon.constBits()), icon.sizeInBytes()),
                 QByteArray(reinterpret_cast<const char *>(expected.constBits()),
                            expected.sizeInBytes()));
    }

    void sessionEndSaves()
    {
#ifdef Q_OS_WIN
        // Windows ends a session (sign-out, shut-down) with WM_QUERYENDSESSION and WM_ENDSESSION
        // to every window, and does not close them: the settings are saved all the same.
        QTemporaryDir dir;
        const QString program = dir.filePath(QFileInfo(QStringLiteral(LUMO_PROGRAM)).fileName());
        QVERIFY(QFile::copy(QStringLiteral(LUMO_PROGRAM), program));
        QProcess running;
        running.start(program, {});
        QVERIFY(running.waitForStarted(10000));
        HWND window = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((window = windowOf(DWORD(running.processId()))) != nullptr, 20000);
        QVERIFY(!QFileInfo::exists(dir.filePath(u"lumoSetup.ini"_s)));
        DWORD_PTR answer = 0;
        QVERIFY(SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_BLOCK,
                                    15000, &answer));
        QVERIFY(answer != 0); // the session may end
        SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_BLOCK, 15000,
                            &answer);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(dir.filePath(u"lumoSetup.ini"_s)), 15000);
        running.kill();
        running.waitForFinished(10000);
        QVERIFY(QFile(dir.filePath(u"lumoSetup.ini"_s)).size() > 0);
#else
        QSKIP("a session that ends sends this system's programs SIGTERM, which closes the window "
              "and saves (realProgram)");
#endif
    }

    void handOverNeedsTheAnswer()
    {
        // A copy holds the lock and listens. Only its answer makes a later copy end: one that
        // reads the request and closes without answering has taken nothing.
        for (const bool answers : {false, true}) {
            const QString key = freshKey();
            lumo::fs::FileLock lock;
            QCOMPARE(lock.tryLock(m_folder.filePath(key + u".lock"_s), "test\n"),
                     lumo::fs::FileLock::Result::Taken);
            QLocalServer running;
#ifdef Q_OS_WIN
            QVERIFY(running.listen(key)); // a pipe: no folder
#else
            QVERIFY(running.listen(m_folder.filePath(key)));
#endif
            int requests = 0;
            connect(&running, &QLocalServer::newConnection, this, [&] {
                QLocalSocket *socket = running.nextPendingConnection();
                connect(socket, &QLocalSocket::readyRead, socket, [&, socket] {
                    if (!socket->canReadLine())
                        return;
                    ++requests;
                    if (socket->readLine() == "raise\n" && answers)
                        socket->write("raised\n");
                    socket->disconnectFromServer();
                });
                connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            });
            auto later = start(key);
            QTRY_VERIFY_WITH_TIMEOUT(later->state() == QProcess::NotRunning, 20000);
            QVERIFY(requests >= 1);
            if (answers) {
                QCOMPARE(later->readAllStandardOutput().trimmed(), QByteArray("handed-over"));
                QCOMPARE(later->exitCode(), 0);
            } else {
                // It kept asking, then gave up on the hand-over; without the lock it cannot
                // become the running copy either.
                QCOMPARE(later->readAllStandardOutput().trimmed(), QByteArray());
                QCOMPARE(later->exitCode(), 3);
            }
        }
    }

    void staleSocketIsReplaced()
    {
        // A crashed copy leaves its socket file behind; nobody answers on it.
        const QString key = freshKey();
        auto crashed = start(key);
        QVERIFY(crashed->waitForReadyRead(10000));
        crashed->kill();
        QVERIFY(crashed->waitForFinished(10000));

        auto next = start(key);
        QVERIFY(next->waitForReadyRead(10000));
        QCOMPARE(next->readLine().trimmed(), QByteArray("running"));
        next->kill();
        next->waitForFinished(10000);
    }

    void twoStartedAtOnce()
    {
        // Both start before either listens: exactly one runs, and the other raises it.
        for (int round = 0; round < 5; ++round) {
            const QString key = freshKey();
            auto a = start(key);
            auto b = start(key);
            const bool ended = a->waitForFinished(20000) && b->waitForFinished(20000);
            // (Lines end in CRLF on Windows.)
            const QList<QByteArray> outputs = {
                a->readAllStandardOutput().replace('\r', "").trimmed(),
                b->readAllStandardOutput().replace('\r', "").trimmed()};
            QVERIFY2(ended && outputs.contains("handed-over") &&
                         outputs.contains("running\nraised"),
                     qPrintable(QString::fromLatin1(outputs.join(" | "))));
        }
    }

    void privateFolder()
    {
        const QString folder = lumo::SingleInstance::privateFolder();
        QVERIFY(!folder.isEmpty());
#ifdef Q_OS_WIN
        // Windows: pipes have no folder, and their access list keeps other users out; the lock
        // goes to the user's own temporary folder.
        QCOMPARE(folder, QDir::tempPath());
#else
        // POSIX: a folder of the user's that nobody else may enter.
        struct stat st
        {
        };
        QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &st), 0);
        QVERIFY(S_ISDIR(st.st_mode));
        QCOMPARE(st.st_uid, ::getuid());
        QCOMPARE(st.st_mode & 077, 0u);
#endif
    }

    void anotherUsersSocketIsIgnored()
    {
        // Another user's socket where ours belongs, answering everything: it is neither raised
        // nor does it stop the start. Needs root to run the squatter as another user.
#ifdef Q_OS_WIN
        QSKIP("Wine runs every program as the same Windows user");
#else
        if (::getuid() != 0)
            QSKIP("needs root to start a process as another user");
#endif
        QTemporaryDir shared;
        QFile::setPermissions(shared.path(), QFileDevice::Permissions(0x7777));
        const QString key = freshKey();
        const QString path = shared.filePath(key);
        QProcess squatter;
        squatter.start(u"setpriv"_s, {u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s,
                                      u"/usr/bin/python3"_s, u"-c"_s, uR"(
import socket, sys
s = socket.socket(socket.AF_UNIX); s.bind(sys.argv[1]); s.listen(8)
print("READY", flush=True)
while True:
    c, _ = s.accept(); c.recv(64); c.close()
)"_s,
                                      path});
        QVERIFY(squatter.waitForReadyRead(10000));
        QCOMPARE(squatter.readLine().trimmed(), QByteArray("READY"));
        QVERIFY(QFileInfo(path).ownerId() == 65534);

        auto copy = start(key, shared.path());
        QVERIFY(copy->waitForReadyRead(15000));
        QCOMPARE(copy->readLine().trimmed(), QByteArray("running"));
        // And a later copy of ours reaches it, not the squatter.
        auto later = start(key, shared.path());
        QVERIFY(later->waitForFinished(15000));
        QCOMPARE(later->readAllStandardOutput().trimmed(), QByteArray("handed-over"));
        QVERIFY(copy->waitForFinished(10000));
        QCOMPARE(copy->readAllStandardOutput().trimmed(), QByteArray("raised"));
        squatter.kill();
        squatter.waitForFinished(5000);
    }

    void installedCopy()
    {
        // The install rules give a working program: installed into a prefix its user cannot
        // write, it keeps its settings in the user's configuration folder and offers an install
        // folder in the user's home. Run as another user, since root may write anywhere.
#ifdef Q_OS_WIN
        QSKIP("the Windows program is delivered as a zip (scripts/windows), not installed");
#else
        if (::getuid() != 0)
            QSKIP("needs root to run the installed program as another user");
        QTemporaryDir prefix;
        QFile::setPermissions(prefix.path(), QFileDevice::Permissions(0x7755));
        QProcess install;
        install.start(u"cmake"_s, {u"--install"_s, QStringLiteral(LUMO_BUILD_DIR), u"--prefix"_s,
                                   prefix.path()});
        QVERIFY(install.waitForFinished(60000));
        QVERIFY2(install.exitCode() == 0, install.readAllStandardError().constData());
        const QString bin = prefix.filePath(u"bin"_s);
        for (const QString &file :
             {u"bin/lumoSetup"_s, u"bin/lumo_net.so"_s, u"bin/baseconfig.py"_s,
              u"share/applications/lumoSetup.desktop"_s,
              u"share/icons/hicolor/64x64/apps/lumoSetup.png"_s})
            QVERIFY2(QFileInfo::exists(prefix.filePath(file)), qPrintable(file));

        const QString home = prefix.filePath(u"home"_s);
        const QString runtime = prefix.filePath(u"runtime"_s);
        for (const QString &folder : {home, runtime}) {
            QVERIFY(QDir().mkpath(folder));
            QCOMPARE(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
        }
        QVERIFY(QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ExeOwner));
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
            env.remove(QString::fromLatin1(name));
        env.insert(u"HOME"_s, home);
        env.insert(u"XDG_RUNTIME_DIR"_s, runtime); // of this run, and the other user's
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        program.setProcessEnvironment(env);
        program.start(u"setpriv"_s, {u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s,
                                     bin + u"/lumoSetup"_s});
        QVERIFY(program.waitForStarted(10000));
        QTest::qWait(2000);
        QCOMPARE(program.state(), QProcess::Running);
        program.terminate(); // the system asks it to end: it closes and saves
        QVERIFY(program.waitForFinished(15000));
        QCOMPARE(program.exitCode(), 0);

        QVERIFY(!QFileInfo::exists(bin + u"/lumoSetup.ini"_s));
        QFile ini(home + u"/.config/lumoSetup/lumoSetup.ini"_s);
        QVERIFY2(ini.open(QIODevice::ReadOnly), program.readAllStandardError().constData());
        const QByteArray saved = ini.readAll();
        QVERIFY2(
            saved.contains(QByteArray("Location=" + QFile::encodeName(home) + "/paroLumo/\r\n")),
            saved.constData());
#endif
    }

    void sessionKey()
    {
        // Under a GUI application (here the offscreen platform) and without one.
        auto probe = std::make_unique<QProcess>();
        probe->start(QStringLiteral(LUMO_INSTANCE_PROBE),
                     {u"-platform"_s, u"offscreen"_s, u"--session-key"_s});
        QVERIFY(probe->waitForFinished(10000));
        QCOMPARE(probe->exitCode(), 0);
        const QString key = QString::fromLocal8Bit(probe->readAllStandardOutput().trimmed());
        QVERIFY2(key.startsWith(u"lumoSetup-"_s), qPrintable(key));
        QVERIFY(!key.contains(u'/'));
        QVERIFY(lumo::SingleInstance::sessionKey().startsWith(u"lumoSetup-"_s));
        QVERIFY(key != lumo::SingleInstance::sessionKey()); // another platform, another session
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
