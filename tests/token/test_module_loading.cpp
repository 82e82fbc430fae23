// The network module (libcurl and the TLS library behind it) is loaded by the first request, not
// by the program's start: a start that never goes online does not pay for it.
#include "app_environment_setup.h"
#include "dialogs.h"
#include "https_host.h"
#include "main_window.h"
#include "page_load.h"
#include "program.h"
#include "raw_socket.h"
#include "single_instance.h"
#include "temp_folder.h"
#include "token_validator.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QLineEdit>
#include <QPushButton>
#include <QUrlQuery>
#include <QUuid>
#include <QtTest>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

using namespace Qt::StringLiterals;
using namespace lumo;

namespace {

// Whether the module is in this process now.
bool netModuleLoaded()
{
#ifdef Q_OS_WIN
    // Windows: a loaded DLL has a handle by its name.
    return GetModuleHandleW(L"lumo_net.dll") != nullptr;
#else
    // POSIX: RTLD_NOLOAD answers only for a library that is already loaded.
    const QByteArray path =
        QFile::encodeName(QCoreApplication::applicationDirPath() + u"/lumo_net.so"_s);
    void *handle = ::dlopen(path.constData(), RTLD_LAZY | RTLD_NOLOAD);
    if (handle)
        ::dlclose(handle);
    return handle != nullptr;
#endif
}

} // namespace

class TestModuleLoading : public QObject
{
    Q_OBJECT

    QUrl m_opened;

public Q_SLOTS:
    void openUrl(const QUrl &url) { m_opened = url; }

private Q_SLOTS:
    void loadedByTheFirstRequest()
    {
        // The window's folders (home, settings, runtime) are this run's own.
        const test::OwnHome home;
        test::HttpsHost host;
        const QString body = u"{\"client_id\":\""_s + TokenValidator::defaultClientId() +
                             u"\",\"login\":\"sample_bot\",\"expires_in\":5000}"_s;
        host.setRoutes({{u"/oauth2/validate"_s, QJsonObject{{u"body"_s, body}}}});
        test::TempFolder dir;
        QFile::copy(test::sourcePath(u"share/baseconfig.py"_s), dir.file(u"baseconfig.py"_s));
        const AppEnvironment env = test::appEnvironment(dir, host);
        Dialogs::setTestMode(true);
        QDesktopServices::setUrlHandler(u"https"_s, this, "openUrl");

        // The whole start, as main() makes it: the window is up and idle.
        QVERIFY(!netModuleLoaded());
        setUpApplication();
        SingleInstance instance(u"lumo-test-"_s + QUuid::createUuid().toString(QUuid::Id128),
                                dir.path());
        const auto window = startProgram(instance, env);
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTest::qWait(200);
        QVERIFY(!netModuleLoaded());

        // The first request: a token to check.
        window->findChild<QPushButton *>(u"getTokenButton"_s)->click();
        // The browser loads the request's page (on a thread of its own: the server is on this
        // one), whose script then hands the token over.
        const QString state = QUrlQuery(m_opened).queryItemValue(u"state"_s);
        QVERIFY(!state.isEmpty());
        QVERIFY(test::deliverToken(env.redirectPort,
                                   "localhost:" + QByteArray::number(env.redirectPort), state,
                                   u"tok1"_s)
                    .startsWith("HTTP/1.1 200 OK"));
        QTRY_VERIFY_WITH_TIMEOUT(
            window->statusText().startsWith(u"OAuthキーの取得に成功しました。"_s), 20000);
        QCOMPARE(host.requests().size(), 1);
        QVERIFY(netModuleLoaded());
        QDesktopServices::unsetUrlHandler(u"https"_s);
    }
};

QTEST_MAIN(TestModuleLoading)
#include "test_module_loading.moc"
