// The clipboard watcher against other programs owning the X clipboard, on an X server of the
// test's own (Xvfb): an owner that never answers, one that answers with far more than a token
// line, one that says it has no text. The real window stays usable while its watcher waits,
// and what such owners hold is never taken.
#include "app_environment_setup.h"
#include "clipboard_text.h"
#include "clipboard_watcher.h"
#include "dialogs.h"
#include "https_host.h"
#include "main_window.h"
#include "page_load.h"
#include "raw_socket.h"
#include "secret_store.h"
#include "settings_file.h"
#include "temp_folder.h"
#include "token_validator.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <future>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

using namespace Qt::StringLiterals;
using namespace lumo;
using Outcome = ClipboardText::Outcome;

Q_DECLARE_METATYPE(lumo::ClipboardText::Outcome)

namespace {

// The page's proof of the request's state, sent before it falls back to the clipboard.
QByteArray proveState(quint16 port, const QString &state)
{
    return test::proveState(port, "localhost:" + QByteArray::number(port), state);
}

// A program holding the clipboard (clipboard_owner).
class Owner
{
public:
    explicit Owner(const QStringList &arguments)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(LUMO_CLIPBOARD_OWNER), arguments);
    }
    ~Owner()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    // Everything it printed so far; waiting on the event loop meanwhile.
    QByteArray output()
    {
        m_output += m_process.readAllStandardOutput();
        return m_output;
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

} // namespace

class TestClipboardX11 : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    void openUrl(const QUrl &url)
    {
        const QString address = url.toString(QUrl::FullyEncoded);
        m_lastState = address.mid(address.lastIndexOf(u"&state="_s) + 7);
    }

private:
    test::HttpsHost m_host;
    QString m_lastState;
    std::unique_ptr<test::TempFolder> m_dir;
    std::unique_ptr<MainWindow> m_window;

    template <typename T> T *c(const QString &name) { return m_window->findChild<T *>(name); }

    void openWindow(int clipboardDeadlineMs = ClipboardWatcher::DefaultAnswerDeadline.count())
    {
        AppEnvironment env = test::appEnvironment(*m_dir, m_host);
        env.clipboardDeadlineMs = clipboardDeadlineMs;
        m_window = std::make_unique<MainWindow>(env);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), u"xcb"_s);
        QVERIFY(ClipboardText::platformNotifiesChanges());
        Dialogs::setTestMode(true);
        QDesktopServices::setUrlHandler(u"https"_s, this, "openUrl");
        qRegisterMetaType<lumo::ClipboardText::Outcome>();
    }

    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(u"https"_s); }

    void init()
    {
        m_dir = std::make_unique<test::TempFolder>();
        const QString body = u"{\"client_id\":\""_s + TokenValidator::defaultClientId() +
                             u"\",\"login\":\"sample_bot\",\"expires_in\":5000}"_s;
        m_host.setRoutes({{u"/oauth2/validate"_s, QJsonObject{{u"body"_s, body}}}});
    }

    void cleanup()
    {
        m_window.reset();
        m_dir.reset();
    }

    void ownerOfTheClipboard_data()
    {
        QTest::addColumn<QStringList>("owner");
        QTest::addColumn<Outcome>("outcome");
        QTest::newRow("never answers") << QStringList{u"silent"_s} << Outcome::NoAnswer;
        QTest::newRow("50 MB in pieces (INCR)") << QStringList{u"incr"_s} << Outcome::TooLong;
        QTest::newRow("8 MB in one property")
            << QStringList{u"big"_s, QString::number(8 * 1024 * 1024)} << Outcome::TooLong;
        QTest::newRow("just over what is kept of the user's text")
            << QStringList{u"big"_s, QString::number(ClipboardWatcher::MaxSavedBytes + 1)}
            << Outcome::TooLong;
        QTest::newRow("no text") << QStringList{u"refuse"_s} << Outcome::NoText;
    }

    void ownerOfTheClipboard()
    {
        QFETCH(QStringList, owner);
        QFETCH(Outcome, outcome);
        const bool silent = outcome == Outcome::NoAnswer;
        // An owner that never answers holds the first look for as long as this test runs.
        openWindow(10 * 60 * 1000);
        const quint16 port = m_window->environment().redirectPort;
        c<QLineEdit>(u"tokenEdit"_s)->setText(u"mine"_s);

        auto first = std::make_unique<Owner>(owner);
        QTRY_VERIFY(first->output().contains("OWNER"));
        c<QPushButton>(u"getTokenButton"_s)->click();
        ClipboardWatcher *watcher = m_window->clipboardWatcher();
        QVERIFY(watcher);
        QSignalSpy checked(watcher, &ClipboardWatcher::checked);
        if (silent) {
            // The owner has the watcher's request and holds it unanswered: meanwhile the window
            // takes typing, and timers and posted calls are delivered.
            QTRY_VERIFY(first->output().contains("REQUEST"));
            QVERIFY(watcher->checking());
            bool timerRan = false, callRan = false;
            QTimer::singleShot(0, this, [&] { timerRan = true; });
            QMetaObject::invokeMethod(
                this, [&] { callRan = true; }, Qt::QueuedConnection);
            auto *channel = c<QLineEdit>(u"channelEdit"_s);
            channel->setFocus();
            QTest::keyClicks(channel, u"abc"_s);
            QTRY_VERIFY(timerRan && callRan);
            QCOMPARE(channel->text(), u"abc"_s);
            QVERIFY(watcher->checking());
            QCOMPARE(watcher->checks(), 0);
        } else {
            // The user's text: judged without being read, and so not kept.
            QTRY_COMPARE(checked.size(), 1);
            QCOMPARE(checked.takeFirst().at(0).value<Outcome>(), outcome);

            // After the page's proof: another such owner is looked at, and not taken.
            QVERIFY(proveState(port, stateOfLastRequest()).startsWith("HTTP/1.1 200 OK"));
            QVERIFY(watcher->armed());
            // It takes the selection over from the first: one change.
            Owner second(owner);
            QTRY_VERIFY(second.output().contains("OWNER"));
            QTRY_COMPARE(checked.size(), 1);
            QCOMPARE(checked.takeFirst().at(0).value<Outcome>(), outcome);
            QCOMPARE(c<QLineEdit>(u"tokenEdit"_s)->text(), u"mine"_s);
        }
        if (silent)
            QVERIFY(proveState(port, stateOfLastRequest()).startsWith("HTTP/1.1 200 OK"));

        // The page's token from the browser, another program: taken, checked, in the field.
        Owner browser({u"text"_s, u"oauth:tok1"_s});
        QTRY_VERIFY(browser.output().contains("OWNER"));
        QTRY_COMPARE_WITH_TIMEOUT(c<QLineEdit>(u"botAccountEdit"_s)->text(), u"sample_bot"_s,
                                  20000);
        QCOMPARE(c<QLineEdit>(u"tokenEdit"_s)->text(), u"tok1"_s);
        QVERIFY(!m_window->clipboardWatcher());
    }

    void browserAnswers_data()
    {
        // Chromium with a window on this X server, its copy on the real clipboard. %1: the
        // port, %2: the request's state, %3: the token.
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("taken");
        const QString answer = u"#access_token=%3&scope=chat%3Aread+chat%3Aedit"_s;
        QTest::newRow("the request's answer")
            << u"http://localhost:%1/"_s + answer + u"&state=%2&token_type=bearer"_s << true;
        QTest::newRow("no state") << u"http://localhost:%1/"_s + answer + u"&token_type=bearer"_s
                                  << false;
        QTest::newRow("another state")
            << u"http://localhost:%1/"_s + answer +
                   u"&state=AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA&token_type=bearer"_s
            << false;
        QTest::newRow("the state, under another name for the loopback")
            << u"http://lumo-test.localhost:%1/"_s + answer + u"&state=%2"_s << false;
    }

    void browserAnswers()
    {
        QFETCH(QString, address);
        QFETCH(bool, taken);
#if !defined(LUMO_NODE) || !defined(LUMO_CHROMIUM)
        QSKIP("node or chromium is not installed");
#else
        if (!QFileInfo::exists(QStringLiteral(LUMO_CHROMIUM)) ||
            !QFileInfo::exists(qEnvironmentVariable("NODE_PATH") + u"/playwright-core"_s))
            QSKIP("chromium or playwright-core is not installed (npm ci --prefix tests/browser)");
        openWindow();
        c<QLineEdit>(u"botAccountEdit"_s)->setText(u"before"_s);
        c<QLineEdit>(u"tokenEdit"_s)->setText(u"mine"_s);
        c<QPushButton>(u"getTokenButton"_s)->click();
        ClipboardWatcher *watcher = m_window->clipboardWatcher();
        QVERIFY(watcher);
        QTRY_COMPARE(watcher->checks(), 1);
        const QString state = stateOfLastRequest();
        QVERIFY(!state.isEmpty());
        const QString token = u"abcdefghijklmnopqrstuvwxyz0123"_s;
        QProcess browser;
        browser.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Its profile and sockets in the test's folder, not the user's.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const auto &[name, folder] :
             {std::pair{u"HOME"_s, u"home"_s}, std::pair{u"XDG_RUNTIME_DIR"_s, u"run"_s}}) {
            QVERIFY(QDir().mkpath(m_dir->file(folder)));
            QVERIFY(QFile::setPermissions(m_dir->file(folder), QFileDevice::ReadOwner |
                                                                   QFileDevice::WriteOwner |
                                                                   QFileDevice::ExeOwner));
            environment.insert(name, m_dir->file(folder));
        }
        browser.setProcessEnvironment(environment);
        browser.start(QStringLiteral(LUMO_NODE),
                      {test::sourcePath(u"tests/token/visit_redirect.mjs"_s),
                       QStringLiteral(LUMO_CHROMIUM),
                       address.arg(m_window->environment().redirectPort).arg(state, token)});
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += browser.readAllStandardOutput()).contains('\n'), 90000);
        if (taken) {
            QCOMPARE(said.trimmed(), QByteArray("COPIED"));
            QTRY_COMPARE_WITH_TIMEOUT(c<QLineEdit>(u"tokenEdit"_s)->text(), token, 20000);
            QTRY_COMPARE(c<QLineEdit>(u"botAccountEdit"_s)->text(), u"sample_bot"_s);
        } else {
            QCOMPARE(said.trimmed(), QByteArray("REFUSED"));
            // Whatever the page did is over: a copy now is looked at, and nothing was taken.
            const int before = watcher->checks();
            Owner other({u"text"_s, u"copied afterwards"_s});
            QTRY_VERIFY(other.output().contains("OWNER"));
            if (watcher->armed())
                QTRY_VERIFY(watcher->checks() > before);
            QCOMPARE(c<QLineEdit>(u"tokenEdit"_s)->text(), u"mine"_s);
            QCOMPARE(c<QLineEdit>(u"botAccountEdit"_s)->text(), u"before"_s);
        }
        browser.closeWriteChannel();
        QVERIFY(browser.waitForFinished(30000));

        // What the next start finds.
        QVERIFY(m_window->close());
        const InstallerSettings saved =
            loadSettingsFile(m_dir->file(u"lumoSetup.ini"_s),
                             InstallerSettings::defaults(QDir::toNativeSeparators(m_dir->path())),
                             SecretStore(m_dir->file(u"token.key"_s)));
        QCOMPARE(saved.oauthkey, taken ? token : u"mine"_s);
        QCOMPARE(saved.TransID, taken ? u"sample_bot"_s : u"before"_s);
#endif
    }

private:
    QString stateOfLastRequest() const
    {
        return m_lastState;
    }
};

namespace {

// An X server of the test's own on a free display, Xvfb choosing it (-displayfd).
pid_t startXvfb(QByteArray &display)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]); // before: it may be 3 itself
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    char program[] = "Xvfb", displayfd[] = "-displayfd", three[] = "3", nolisten[] = "-nolisten",
         tcp[] = "tcp", screen[] = "-screen", zero[] = "0", size[] = "1024x768x24";
    char *arguments[] = {program, displayfd, three, nolisten, tcp, screen, zero, size, nullptr};
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, program, &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (failed != 0) {
        close(fds[0]);
        return -1;
    }
    char number[32] = {};
    ssize_t got = 0, n = 0;
    while (got < ssize_t(sizeof(number) - 1) &&
           (n = read(fds[0], number + got, sizeof(number) - 1 - size_t(got))) > 0) {
        got += n;
        if (std::memchr(number, '\n', size_t(got)))
            break;
    }
    close(fds[0]);
    if (got <= 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    display = ':' + QByteArray(number, got).trimmed();
    return pid;
}

} // namespace

int main(int argc, char *argv[])
{
    QByteArray display;
    const pid_t xvfb = startXvfb(display);
    if (xvfb < 0) {
        std::puts("SKIP: Xvfb could not be started (is it installed?)");
        return 77;
    }
    qputenv("DISPLAY", display);
    qputenv("QT_QPA_PLATFORM", "xcb");
    int status = 1;
    {
        QApplication app(argc, argv);
        TestClipboardX11 test;
        status = QTest::qExec(&test, argc, argv);
    }
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    return status;
}

#include "test_token_clipboard_x11.moc"
