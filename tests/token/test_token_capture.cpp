#include "app_environment_setup.h"
#include "clipboard_watcher.h"
#include "dialogs.h"
#include "https_host.h"
#include "main_window.h"
#include "page_load.h"
#include "raw_socket.h"
#include "redirect_server.h"
#include "request_state.h"
#include "temp_folder.h"
#include "token_validator.h"
#include "twitch_urls.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace lumo;
using lumo::test::freePort;
using lumo::test::isRequestState;
using lumo::test::loadPage;

namespace {

const QString Success = u"OAuthキーの取得に成功しました。有効期限: あと 1 日未満。"_s;
const QString ClientId = TokenValidator::defaultClientId();

// Twitch's answer for a token of `clientId`'s (this build's by default).
QString validBody(const QString &clientId = ClientId)
{
    return uR"({"client_id":")"_s + clientId +
           uR"(","login":"sample_bot","scopes":["chat:read","chat:edit"],"user_id":"1","expires_in":5000})"_s;
}

const QJsonObject validAnswer{{u"status"_s, 200}, {u"body"_s, validBody()}};

// The state in an address made by authorizeUrl() or signInUrl().
QString stateOf(const QString &address)
{
    const qsizetype at =
        std::max(address.lastIndexOf(u"&state="_s) + 7, address.lastIndexOf(u"%26state%3D"_s) + 11);
    return address.mid(at);
}

QJsonObject answer(int status, const QString &body, const QJsonObject &headers = {})
{
    return {{u"status"_s, status}, {u"body"_s, body}, {u"headers"_s, headers}};
}

} // namespace

class TestTokenCapture : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    void openUrl(const QUrl &url) { m_opened.append(url); }

private:
    test::HttpsHost m_host;
    QList<QUrl> m_opened;
    std::unique_ptr<test::TempFolder> m_dir;
    std::unique_ptr<MainWindow> m_window;

    TokenValidator validator(std::chrono::milliseconds total = 5s) const
    {
        HttpOptions options = TokenValidator::defaultOptions();
        options.caFile = m_host.caFile();
        options.totalTimeout = total;
        return TokenValidator(m_host.url(u"/oauth2/validate"_s), options);
    }
    template <typename T> T *c(const QString &name) { return m_window->findChild<T *>(name); }
    QClipboard *clipboard() { return QGuiApplication::clipboard(); }
    quint16 port() const { return m_window->environment().redirectPort; }
    QByteArray host() const { return "localhost:" + QByteArray::number(port()); }
    // The state of the request started last.
    QString lastState() const { return stateOf(m_opened.last().toString(QUrl::FullyEncoded)); }
    // The page's script for that request: its proof of the state before it falls back to the
    // clipboard, and its POST of the token.
    QByteArray prove() { return test::proveState(port(), host(), lastState()); }
    QByteArray deliver(const QString &token)
    {
        return test::deliverToken(port(), host(), lastState(), token);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QApplication::setApplicationDisplayName(u"パロリーLumo導入機"_s);
        Dialogs::setTestMode(true);
        QDesktopServices::setUrlHandler(u"https"_s, this, "openUrl");
    }

    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(u"https"_s); }

    void init()
    {
        m_dir = std::make_unique<test::TempFolder>();
        m_window = std::make_unique<MainWindow>(test::appEnvironment(*m_dir, m_host));
        m_window->show();
        QCoreApplication::processEvents(); // the start's check: no token, nothing to check
        m_opened.clear();
        Dialogs::clearShown();
        m_host.setRoutes({{u"/oauth2/validate"_s, validAnswer}});
        clipboard()->setText(u"what the user had"_s);
    }

    void cleanup()
    {
        m_window.reset();
        m_dir.reset();
    }

    void addresses()
    {
        const QString state = u"Ab0-_zZ9aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"_s;
        QVERIFY(isRequestState(state));
        QCOMPARE(
            authorizeUrl(state),
            u"https://id.twitch.tv/oauth2/authorize?client_id=lumo0setup0placeholder00000000&redirect_uri=http://localhost:13515&response_type=token&scope=chat:read+chat:edit&token_type=bearer&state=Ab0-_zZ9aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"_s);
        QCOMPARE(
            signInUrl(state),
            u"https://www.twitch.tv/login?client_id=lumo0setup0placeholder00000000&redirect_params=client_id%3Dlumo0setup0placeholder00000000%26redirect_uri%3Dhttp%253A%252F%252Flocalhost%253A13515%26response_type%3Dtoken%26scope%3Dchat%253Aread%2Bchat%253Aedit%26token_type%3Dbearer%26state%3DAb0-_zZ9aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"_s);
        QCOMPARE(validateAddress(), u"https://id.twitch.tv/oauth2/validate"_s);
        // Both stay valid addresses that carry the state unchanged to Twitch.
        QCOMPARE(QUrlQuery(QUrl(authorizeUrl(state))).queryItemValue(u"state"_s), state);
        QCOMPARE(QUrlQuery(QUrlQuery(QUrl(signInUrl(state)))
                               .queryItemValue(u"redirect_params"_s, QUrl::FullyDecoded))
                     .queryItemValue(u"state"_s),
                 state);
    }

    void requestStates()
    {
        // 256 random bits each: never the same twice, always a valid state.
        QSet<QString> seen;
        for (int i = 0; i < 1000; ++i) {
            const QString state = newRequestState();
            QVERIFY2(isRequestState(state), qPrintable(state));
            QCOMPARE(QByteArray::fromBase64(state.toLatin1(), QByteArray::Base64UrlEncoding).size(),
                     32);
            seen.insert(state);
        }
        QCOMPARE(seen.size(), 1000);
        for (const QString &bad :
             {QString(), u"short"_s, u"Ab0-_zZ9aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa="_s,
              u"Ab0-_zZ9aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa&"_s})
            QVERIFY(!isRequestState(bad));
    }

    void loginFromAnswer_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("login");
        QTest::newRow("compact") << QByteArray(R"({"login":"sample_bot","n":1})")
                                 << u"sample_bot"_s;
        QTest::newRow("last member")
            << QByteArray(R"({"n":1,"login":"last_one"})") << u"last_one"_s;
        QTest::newRow("blank after colon") << QByteArray(R"({"login": "spaced"})") << u"spaced"_s;
        QTest::newRow("no login") << QByteArray(R"({"user_id":"1"})") << QString();
        QTest::newRow("login not a string") << QByteArray(R"({"login":5})") << QString();
        QTest::newRow("garbage") << QByteArray("login\":\"x\",") << QString();
    }

    void loginFromAnswer()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, login);
        const auto found = TokenValidator::parseAnswer(answer);
        QCOMPARE(found ? found->login : QString(), login);
        QCOMPARE(found.has_value(), !login.isEmpty());
    }

    void validation()
    {
        QCOMPARE(validator().check(u"tok123"_s).login, u"sample_bot"_s);
        const QJsonObject headers =
            m_host.requests().last().toObject().value(u"headers"_s).toObject();
        QCOMPARE(headers.value(u"Authorization"_s).toString(), u"OAuth tok123"_s);
        QCOMPARE(headers.value(u"User-Agent"_s).toString(),
                 u"Mozilla/3.0 (compatible; Indy Library)"_s);

        const struct
        {
            QString name;
            QJsonObject route;
        } failures[] = {
            {u"refused token"_s,
             answer(401, uR"({"status":401,"message":"invalid access token"})"_s)},
            {u"redirect"_s,
             answer(302, QString(), {{u"Location"_s, m_host.url(u"/x"_s).toString()}})},
            {u"garbage"_s, answer(200, u"<html>login\":\"x\",</html>"_s)},
            {u"json without login"_s, answer(200, uR"({"client_id":"x"})"_s)},
            // A valid token, but issued to another application, or the answer does not say.
            {u"another application's token"_s,
             answer(200, validBody(u"abcdefghijklmnopqrstuvwxyz0123"_s))},
            {u"client id in other case"_s, answer(200, validBody(ClientId.toUpper()))},
            {u"no client id"_s,
             answer(200, uR"({"login":"sample_bot","scopes":["chat:read","chat:edit"]})"_s)},
            {u"client id not a string"_s,
             answer(200, uR"({"client_id":5,"login":"sample_bot"})"_s)},
        };
        for (const auto &f : failures) {
            m_host.setRoutes({{u"/oauth2/validate"_s, f.route}});
            try {
                validator().check(u"tok"_s);
                QFAIL(qPrintable(f.name + u": accepted"_s));
            } catch (const Error &) {
            }
        }
        // Not a token (a line break would forge header lines): refused before sending.
        const auto before = m_host.requests().size();
        for (const QString &bad : {u"tok\r\nX-Evil: 1"_s, u"tok en"_s, u"tok'"_s, u"oauth:tok"_s})
            QVERIFY_THROWS_EXCEPTION(Error, validator().check(bad));
        QCOMPARE(m_host.requests().size(), before);
    }

    void validationLimits()
    {
        // A server that answers after 30 s is cut off by the 1.5 s limit: the failure says
        // time-out (without the limit the answer would come, and the request succeed).
        m_host.setRoutes(
            {{u"/oauth2/validate"_s, QJsonObject{{u"delay"_s, 30}, {u"body"_s, u"{}"_s}}}});
        try {
            validator(1500ms).check(u"tok"_s);
            QFAIL("must time out");
        } catch (const HttpError &e) {
            QVERIFY(e.kind() == HttpFailure::Timeout);
        }

        // A certificate from no trusted authority.
        test::HttpsHost untrusted(false);
        HttpOptions options = TokenValidator::defaultOptions();
        options.caFile = m_host.caFile();
        try {
            TokenValidator(untrusted.url(u"/oauth2/validate"_s), options).check(u"tok"_s);
            QFAIL("must refuse the certificate");
        } catch (const HttpError &e) {
            QVERIFY(e.kind() == HttpFailure::Certificate);
        }
        QVERIFY(untrusted.requests().isEmpty());
    }

    void validationOfHostileAnswers_data()
    {
        QTest::addColumn<QString>("expires");
        QTest::addColumn<QString>("scopes");
        QTest::addColumn<qint64>("expiresInSeconds");
        QTest::addColumn<QStringList>("expectedScopes");
        const QStringList chat{u"chat:read"_s, u"chat:edit"_s};
        const QString chatScopes = uR"(["chat:read","chat:edit"])"_s;
        // What counts as not given: -1, as when the member is missing.
        QTest::newRow("absent") << QString() << chatScopes << qint64(-1) << chat;
        QTest::newRow("ordinary") << u"5000"_s << chatScopes << qint64(5000) << chat;
        QTest::newRow("zero") << u"0"_s << chatScopes << qint64(0) << chat;
        QTest::newRow("whole with exponent") << u"5e3"_s << chatScopes << qint64(5000) << chat;
        QTest::newRow("whole with point") << u"86400.0"_s << chatScopes << qint64(86400) << chat;
        QTest::newRow("a century") << u"3155760000"_s << chatScopes << qint64(3155760000) << chat;
        QTest::newRow("past a century") << u"3155760001"_s << chatScopes << qint64(-1) << chat;
        QTest::newRow("1e300") << u"1e300"_s << chatScopes << qint64(-1) << chat;
        QTest::newRow("-1e300") << u"-1e300"_s << chatScopes << qint64(-1) << chat;
        QTest::newRow("2^63") << u"9223372036854775808"_s << chatScopes << qint64(-1) << chat;
        QTest::newRow("-2^63") << u"-9223372036854775808"_s << chatScopes << qint64(-1) << chat;
        QTest::newRow("negative") << u"-5"_s << chatScopes << qint64(-1) << chat;
        QTest::newRow("fraction") << u"5000.5"_s << chatScopes << qint64(-1) << chat;
        QTest::newRow("tiny") << u"1e-300"_s << chatScopes << qint64(-1) << chat;
        QTest::newRow("text") << u"\"5000\""_s << chatScopes << qint64(-1) << chat;
        QTest::newRow("null") << u"null"_s << chatScopes << qint64(-1) << chat;
        QTest::newRow("true") << u"true"_s << chatScopes << qint64(-1) << chat;
        QTest::newRow("array") << u"[5000]"_s << chatScopes << qint64(-1) << chat;
        QTest::newRow("object") << u"{\"s\":5000}"_s << chatScopes << qint64(-1) << chat;
        // Scopes: only the strings of an array count.
        QTest::newRow("scopes mixed")
            << u"5000"_s << uR"([1,null,"chat:read",{"a":"chat:edit"},["x"],true])"_s
            << qint64(5000) << QStringList{u"chat:read"_s};
        QTest::newRow("scopes a text")
            << u"5000"_s << uR"("chat:read chat:edit")"_s << qint64(5000) << QStringList();
        QTest::newRow("scopes an object")
            << u"5000"_s << uR"({"chat:read":"chat:edit"})"_s << qint64(5000) << QStringList();
        QTest::newRow("scopes null") << u"5000"_s << u"null"_s << qint64(5000) << QStringList();
        QTest::newRow("scopes empty strings")
            << u"5000"_s << uR"(["",""])"_s << qint64(5000) << QStringList{QString(), QString()};
    }

    void validationOfHostileAnswers()
    {
        // Through the real request: the answer as the HTTPS host sends it.
        QFETCH(QString, expires);
        QFETCH(QString, scopes);
        QFETCH(qint64, expiresInSeconds);
        QFETCH(QStringList, expectedScopes);
        QString body = u"{\"client_id\":\""_s + ClientId +
                       u"\",\"login\":\"sample_bot\",\"scopes\":"_s + scopes;
        if (!expires.isNull())
            body += uR"(,"expires_in":)"_s + expires;
        body += u'}';
        m_host.setRoutes({{u"/oauth2/validate"_s, answer(200, body)}});
        const TokenValidator::Answer a = validator().check(u"tok"_s);
        QCOMPARE(a.login, u"sample_bot"_s);
        QCOMPARE(a.expiresInSeconds, expiresInSeconds);
        QCOMPARE(a.scopes, expectedScopes);
    }

    void watcher()
    {
        ClipboardWatcher w;
        QSignalSpy captured(&w, &ClipboardWatcher::tokenCaptured);
        w.start();
        // The first look keeps the user's text.
        QTRY_COMPARE(w.checks(), 1);

        // Before the page proved the request's state nothing on the clipboard is its answer:
        // not even looked at.
        clipboard()->setText(u"oauth:early"_s);
        QCOMPARE(w.checks(), 1);
        QVERIFY(!w.checking());
        QCOMPARE(captured.size(), 0);

        w.stateProven();
        // Not the prefix, or not a token after it (any page can send the browser to the
        // redirect page with such a text), or a text too long for a token line: left in the
        // clipboard, and the watcher waits on. Each is looked at once.
        const QString misses[] = {
            u"OAuth:abc"_s,
            u" oauth:abc"_s,
            u"oauth"_s,
            u"oauth:"_s,
            u"oauth:abc def"_s,
            u"oauth:abc\n"_s,
            u"oauth:x';__import__('os').system('touch p');'"_s,
            u"oauth:abc\\"_s,
            u"oauth:%IgnoreUsers%"_s,
            u"oauth:ａｂｃ"_s,
            u"oauth:abc\u0000"_s,
            u"oauth:"_s + QString(ClipboardWatcher::MaxTokenLineBytes, u'a'),
            u"oauth:"_s + QString(50 * 1024 * 1024, u'a'),
        };
        for (const QString &miss : misses) {
            const int before = w.checks();
            clipboard()->setText(miss);
            QTRY_COMPARE(w.checks(), before + 1);
            QCOMPARE(captured.size(), 0);
            QCOMPARE(clipboard()->text(), miss);
        }
        clipboard()->setText(u"oauth:Abc09xyz"_s);
        QTRY_COMPARE_WITH_TIMEOUT(captured.size(), 1, 1000);
        QCOMPARE(captured.takeFirst().at(0).toString(), u"Abc09xyz"_s);
        QCOMPARE(clipboard()->text(), u"what the user had"_s);
        // It watches on, for the token may be refused; the same text is not taken twice.
        int before = w.checks();
        clipboard()->setText(u"oauth:Abc09xyz"_s);
        QTRY_VERIFY(w.checks() > before);
        QCOMPARE(captured.size(), 0);
        clipboard()->setText(u"oauth:Second1"_s);
        QTRY_COMPARE(captured.size(), 1);
        QCOMPARE(captured.takeFirst().at(0).toString(), u"Second1"_s);
        QCOMPARE(clipboard()->text(), u"what the user had"_s);
        w.cancel();
        before = w.checks();
        clipboard()->setText(u"oauth:Third1"_s);
        QTest::qWait(200);
        QCOMPARE(w.checks(), before);
        QCOMPARE(captured.size(), 0);
    }

    void watcherEdgeCases()
    {
        // A token already there when the page comes is not the page's answer: taken only once
        // copied again afterwards.
        clipboard()->setText(u"oauth:abc"_s);
        ClipboardWatcher first;
        QSignalSpy captured(&first, &ClipboardWatcher::tokenCaptured);
        first.start();
        QTRY_COMPARE(first.checks(), 1);
        first.stateProven();
        QCOMPARE(first.checks(), 1);
        QVERIFY(!first.checking());
        clipboard()->setText(u"oauth:abc"_s);
        QTRY_COMPARE(captured.size(), 1);
        QCOMPARE(captured.first().at(0).toString(), u"abc"_s);
        QCOMPARE(clipboard()->text(), u"oauth:abc"_s);
        // The user's own text, put back, is not taken again.
        QTest::qWait(200);
        QCOMPARE(captured.size(), 1);
        first.cancel(); // as the request does once it has its answer

        // No text at the start: an empty text afterwards.
        clipboard()->clear();
        ClipboardWatcher second;
        QSignalSpy finished(&second, &ClipboardWatcher::tokenCaptured);
        second.start();
        QTRY_COMPARE(second.checks(), 1); // what the clipboard holds at the start is known
        second.stateProven();
        clipboard()->setText(u"oauth:xyz"_s);
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(clipboard()->text(), QString());
        second.cancel();

        // A user's text too long to be kept: the token is not left behind on the clipboard.
        clipboard()->setText(QString(ClipboardWatcher::MaxSavedBytes + 1, u'x'));
        ClipboardWatcher third;
        QSignalSpy thirdDone(&third, &ClipboardWatcher::tokenCaptured);
        third.start();
        third.stateProven();
        // (Windows may tell of the long text's arrival only now: one more look, at no token.)
        QTRY_VERIFY(third.checks() >= 1);
        clipboard()->setText(u"oauth:xyz"_s);
        QTRY_COMPARE(thirdDone.size(), 1);
        QCOMPARE(clipboard()->text(), QString());
        third.cancel();

        // Two watchers: the first to see the token restores the clipboard; the other drops its
        // look at the token for one at the restored text, and waits on.
        clipboard()->setText(u"saved"_s);
        ClipboardWatcher a, b;
        QSignalSpy aDone(&a, &ClipboardWatcher::tokenCaptured),
            bDone(&b, &ClipboardWatcher::tokenCaptured);
        a.start();
        b.start();
        QTRY_VERIFY(a.checks() >= 1 && b.checks() >= 1);
        a.stateProven();
        b.stateProven();
        clipboard()->setText(u"oauth:one"_s);
        QTRY_COMPARE(aDone.size() + bDone.size(), 1);
        const bool aTook = !aDone.isEmpty();
        ClipboardWatcher &waiting = aTook ? b : a;
        QTRY_VERIFY(waiting.checks() >= 2);
        QCOMPARE(aDone.size() + bDone.size(), 1);
        QCOMPARE(clipboard()->text(), u"saved"_s);
        (aTook ? a : b).cancel();
        clipboard()->setText(u"oauth:two"_s);
        QTRY_COMPARE((aTook ? bDone : aDone).size(), 1);
    }

    void getButtonFullFlow()
    {
        c<QPushButton>(u"getTokenButton"_s)->click();
        QCOMPARE(m_opened.size(), 1);
        const QString opened = m_opened.first().toString(QUrl::FullyEncoded);
        const QString state = stateOf(opened);
        QVERIFY2(isRequestState(state), qPrintable(opened));
        QCOMPARE(opened, authorizeUrl(state));
        QVERIFY(m_window->redirectServer()->isActive());
        QVERIFY(m_window->clipboardWatcher());
        QVERIFY(m_window->statusText().startsWith(u"ブラウザでTwitchにログインし"_s));

        // The browser loads the page, which carries no state, and its script hands the token
        // and the state from Twitch's answer back; validation follows. The clipboard is untouched.
        QVERIFY(!loadPage(port(), host()).contains(state.toLatin1()));
        QVERIFY(!m_window->clipboardWatcher()->armed());
        QVERIFY(deliver(u"tok1"_s).startsWith("HTTP/1.1 200 OK\r\n"));
        QTRY_COMPARE(c<QLineEdit>(u"botAccountEdit"_s)->text(), u"sample_bot"_s);
        QCOMPARE(c<QLineEdit>(u"tokenEdit"_s)->text(), u"tok1"_s);
        QCOMPARE(clipboard()->text(), u"what the user had"_s);
        QVERIFY(!m_window->redirectServer()->isActive());
        QCOMPARE(m_window->statusText(), Success);
        QCOMPARE(Dialogs::shown().size(), 1);
        QVERIFY(Dialogs::shown().last().text.startsWith(
            u"翻訳用IDに、取得したOAUTHキーと関連付けられているアカウント名を入力しました。\r\n"_s));

        // The same account again: the status text, but no message. A new state each time.
        c<QPushButton>(u"getTokenButton"_s)->click();
        QCOMPARE(m_opened.size(), 2);
        const QString second = stateOf(m_opened.last().toString(QUrl::FullyEncoded));
        QVERIFY(isRequestState(second));
        QVERIFY(second != state);
        m_window->setStatusText(QString());
        QVERIFY(deliver(u"tok2"_s).startsWith("HTTP/1.1 200 OK\r\n"));
        QTRY_COMPARE(m_window->statusText(), Success);
        QCOMPARE(c<QLineEdit>(u"tokenEdit"_s)->text(), u"tok2"_s);
        QCOMPARE(Dialogs::shown().size(), 1);
    }

    void tokenBeforeThePageIsIgnored_data()
    {
        // What can reach the redirect server while the request waits, other than the browser
        // loading the page Twitch sent it to: none of it makes the watcher take a token.
        QTest::addColumn<QByteArray>("hostHeader");
        QTest::addColumn<QByteArray>("headers");
        QTest::newRow("nothing served") << QByteArray() << QByteArray();
        QTest::newRow("another site's name for the loopback")
            << QByteArray("evil.example:%1") << QByteArray();
        QTest::newRow("another port") << QByteArray("localhost:1") << QByteArray();
        QTest::newRow("an image on another page")
            << QByteArray("localhost:%1") << QByteArray("Sec-Fetch-Dest: image\r\n");
        QTest::newRow("a fetch from another page")
            << QByteArray("localhost:%1") << QByteArray("Sec-Fetch-Dest: empty\r\n");
        QTest::newRow("an iframe")
            << QByteArray("127.0.0.1:%1") << QByteArray("Sec-Fetch-Dest: iframe\r\n");
        QTest::newRow("two hosts")
            << QByteArray("localhost:%1") << QByteArray("Host: evil.example\r\n");
    }

    void tokenBeforeThePageIsIgnored()
    {
        QFETCH(QByteArray, hostHeader);
        QFETCH(QByteArray, headers);
        c<QLineEdit>(u"tokenEdit"_s)->setText(u"mine"_s);
        c<QPushButton>(u"getTokenButton"_s)->click();
        const QString state = stateOf(m_opened.first().toString(QUrl::FullyEncoded));
        ClipboardWatcher *watcher = m_window->clipboardWatcher();
        QTRY_COMPARE(watcher->checks(), 1);
        if (!hostHeader.isEmpty()) {
            const QByteArray page =
                loadPage(port(), hostHeader.replace("%1", QByteArray::number(port())), headers);
            // The page without the state, which copies nothing.
            QVERIFY(page.startsWith("HTTP/1.1 200 OK\r\n"));
            QVERIFY(!page.contains(state.toLatin1()));
        }
        QVERIFY(!watcher->armed());
        clipboard()->setText(u"oauth:planted"_s);
        // Not looked at, and so never taken.
        QCOMPARE(watcher->checks(), 1);
        QVERIFY(!watcher->checking());
        QCOMPARE(c<QLineEdit>(u"tokenEdit"_s)->text(), u"mine"_s);
        QCOMPARE(clipboard()->text(), u"oauth:planted"_s);

        // The genuine page's proof afterwards: the next copy is taken.
        QVERIFY(prove().startsWith("HTTP/1.1 200 OK\r\n"));
        clipboard()->setText(u"oauth:tok9"_s);
        QTRY_COMPARE(c<QLineEdit>(u"tokenEdit"_s)->text(), u"tok9"_s);
    }

    void hostileClipboardNeverReachesTheField()
    {
        c<QLineEdit>(u"tokenEdit"_s)->setText(u"mine"_s);
        c<QPushButton>(u"getTokenButton"_s)->click();
        prove();
        ClipboardWatcher *watcher = m_window->clipboardWatcher();
        QTRY_COMPARE(watcher->checks(), 1);
        const QString hostile = u"oauth:x';open('PWNED','w');'"_s;
        clipboard()->setText(hostile);
        QTRY_COMPARE(watcher->checks(), 2);
        QCOMPARE(c<QLineEdit>(u"tokenEdit"_s)->text(), u"mine"_s);
        QCOMPARE(clipboard()->text(), hostile);
        QVERIFY(m_window->clipboardWatcher());
        // The real token afterwards is still taken.
        clipboard()->setText(u"oauth:tok9"_s);
        QTRY_COMPARE(c<QLineEdit>(u"tokenEdit"_s)->text(), u"tok9"_s);
    }

    void oneWatcherAtATime()
    {
        c<QPushButton>(u"getTokenButton"_s)->click();
        const QPointer<ClipboardWatcher> first = m_window->clipboardWatcher();
        QVERIFY(first);
        clipboard()->setText(u"copied in between"_s);
        c<QPushButton>(u"getTokenButton"_s)->click();
        QTRY_VERIFY(!first);
        // The first request's state is no longer the page's.
        const QString older = stateOf(m_opened.first().toString(QUrl::FullyEncoded));
        const QString newer = stateOf(m_opened.last().toString(QUrl::FullyEncoded));
        QVERIFY(test::proveState(port(), host(), older).startsWith("HTTP/1.1 403 "));
        QVERIFY(test::proveState(port(), host(), newer).startsWith("HTTP/1.1 200 OK\r\n"));
        const auto requests = m_host.requests().size();
        clipboard()->setText(u"oauth:tok3"_s);
        QTRY_COMPARE(c<QLineEdit>(u"botAccountEdit"_s)->text(), u"sample_bot"_s);
        // Only the newer watcher took it, and it put back what was there when it started.
        QCOMPARE(m_host.requests().size(), requests + 1);
        QCOMPARE(clipboard()->text(), u"copied in between"_s);
    }

    void watcherGivesUp()
    {
        m_window.reset();
        AppEnvironment env = test::appEnvironment(*m_dir, m_host);
        env.watcherLifetimeMs = 300;
        m_window = std::make_unique<MainWindow>(env);
        c<QPushButton>(u"getTokenButton"_s)->click();
        prove();
        QTRY_VERIFY(m_window->statusText().contains(u"10分"_s));
        QTRY_VERIFY(!m_window->clipboardWatcher());
        // Nobody is left to take it: the clipboard keeps the text.
        clipboard()->setText(u"oauth:late"_s);
        QCoreApplication::processEvents();
        QCOMPARE(c<QLineEdit>(u"tokenEdit"_s)->text(), QString());
        QCOMPARE(clipboard()->text(), u"oauth:late"_s);
    }

    void accountBeforeIsTakenAtTheStart()
    {
        // The message depends on the account field as the request starts: an edit while it
        // runs changes nothing.
        QJsonObject slow = validAnswer;
        slow[u"delay"_s] = 1;
        m_host.setRoutes({{u"/oauth2/validate"_s, slow}});
        c<QLineEdit>(u"botAccountEdit"_s)->setText(u"sample_bot"_s);
        c<QPushButton>(u"getTokenButton"_s)->click();
        const auto requests = m_host.requests().size();
        QVERIFY(deliver(u"tok5"_s).startsWith("HTTP/1.1 200 OK\r\n"));
        QTRY_COMPARE(m_host.requests().size(), requests + 1);
        c<QLineEdit>(u"botAccountEdit"_s)->setText(u"edited meanwhile"_s);
        QTRY_COMPARE(m_window->statusText(), Success);
        QCOMPARE(c<QLineEdit>(u"botAccountEdit"_s)->text(), u"sample_bot"_s);
        QVERIFY(Dialogs::shown().isEmpty());
    }

    void failedValidationChangesNothing_data()
    {
        QTest::addColumn<QJsonObject>("route");
        QTest::addColumn<QString>("reason");
        QTest::newRow("refused token") << answer(401, u"{}"_s) << u"HTTP 401"_s;
        QTest::newRow("another application's token")
            << answer(200, validBody(u"abcdefghijklmnopqrstuvwxyz0123"_s))
            << u"このOAUTHキーは別のアプリケーションに発行されたもので"_s;
        QTest::newRow("no client id")
            << answer(200, uR"({"login":"other_bot","scopes":["chat:read","chat:edit"]})"_s)
            << u"このOAUTHキーは別のアプリケーションに発行されたもので"_s;
    }

    void failedValidationChangesNothing()
    {
        QFETCH(QJsonObject, route);
        QFETCH(QString, reason);
        m_host.setRoutes({{u"/oauth2/validate"_s, route}});
        c<QLineEdit>(u"botAccountEdit"_s)->setText(u"before"_s);
        c<QLineEdit>(u"tokenEdit"_s)->setText(u"mine"_s);
        c<QPushButton>(u"getTokenButton"_s)->click();
        prove();
        const auto requests = m_host.requests().size();
        clipboard()->setText(u"oauth:bad"_s);
        // Once the validation has ended: no field changed, the token's included (it may be
        // another's), and the status bar says why.
        QTRY_VERIFY(m_window->statusText().startsWith(u"OAuthキーを確認できませんでした: "_s));
        QVERIFY2(m_window->statusText().contains(reason), qPrintable(m_window->statusText()));
        QCOMPARE(m_host.requests().size(), requests + 1);
        QCOMPARE(c<QLineEdit>(u"botAccountEdit"_s)->text(), u"before"_s);
        QCOMPARE(c<QLineEdit>(u"tokenEdit"_s)->text(), u"mine"_s);
        QCOMPARE(m_window->currentSettings().oauthkey, u"mine"_s);
        QCOMPARE(m_window->currentSettings().TransID, u"before"_s);
        QVERIFY(m_window->redirectServer()->isActive());
        QVERIFY(Dialogs::shown().isEmpty());
    }

    void savedTokenAtStart_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QJsonObject>("route");
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<QString>("status");
        QTest::newRow("valid") << u"saved1"_s << validAnswer << true
                               << u"保存されているOAUTHキーは有効です。有効期限: あと 1 日未満。"_s;
        QTest::newRow("valid for 60 days")
            << u"saved1"_s
            << answer(200, uR"({"client_id":")"_s + ClientId +
                               uR"(","login":"sample_bot","expires_in":5184000})"_s)
            << true << u"保存されているOAUTHキーは有効です。有効期限: あと 60 日。"_s;
        QTest::newRow("expired or revoked")
            << u"saved1"_s << answer(401, u"{}"_s) << true
            << u"OAUTHキーが無効です。「取得」で取り直して下さい。"_s;
        QTest::newRow("no connection") << u"saved1"_s << validAnswer << false
                                       << u"保存されているOAUTHキーを確認できませんでした: "_s;
        QTest::newRow("no token") << QString() << validAnswer << true << QString();
    }

    void savedTokenAtStart()
    {
        // The token the settings held, checked once the window is up: the outcome on the status
        // bar, no field changed.
        QFETCH(QString, token);
        QFETCH(QJsonObject, route);
        QFETCH(bool, reachable);
        QFETCH(QString, status);
        m_host.setRoutes({{u"/oauth2/validate"_s, route}});
        m_window.reset();
        AppEnvironment env = test::appEnvironment(*m_dir, m_host);
        if (!reachable)
            env.validateUrl.setPort(freePort());
        m_window = std::make_unique<MainWindow>(env);
        c<QLineEdit>(u"tokenEdit"_s)->setText(token);
        c<QLineEdit>(u"botAccountEdit"_s)->setText(u"before"_s);
        m_window->setStatusText(QString());
        const auto requests = m_host.requests().size();
        QCoreApplication::processEvents();
        QCOMPARE(m_host.requests().size(), requests); // not before the window is shown
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        if (status.isEmpty()) {
            QTest::qWait(500);
            QCOMPARE(m_window->statusText(), QString());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(m_window->statusText().startsWith(status), 25000);
        }
        QCOMPARE(m_host.requests().size(), requests + (!token.isEmpty() && reachable ? 1 : 0));
        QCOMPARE(c<QLineEdit>(u"tokenEdit"_s)->text(), token);
        QCOMPARE(c<QLineEdit>(u"botAccountEdit"_s)->text(), u"before"_s);
        QVERIFY(!m_window->redirectServer()->isActive());
        QVERIFY(Dialogs::shown().isEmpty());
    }

    void savedTokenCheckFollowsTheStartsNotes_data()
    {
        QTest::addColumn<QString>("startNote"); // what the start says, in part
        QTest::addColumn<QJsonObject>("route");
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<QString>("result"); // what the check adds, in part
        const QList<std::pair<const char *, QString>> notes{
            {"undecodable settings file", u"設定ファイルに読めない文字がありました。"_s},
            {"damaged update record",
             u"インストール先に、読めないか、このユーザーの lumoSetup が書いたものと確かめられない"
             u"更新の記録がありました。"_s}};
        for (const auto &[name, note] : notes) {
            QTest::addRow("%s, valid", name)
                << note << validAnswer << true << u"保存されているOAUTHキーは有効です。"_s;
            QTest::addRow("%s, invalid", name)
                << note << answer(401, u"{}"_s) << true
                << u"OAUTHキーが無効です。「取得」で取り直して下さい。"_s;
            QTest::addRow("%s, unchecked", name)
                << note << validAnswer << false
                << u"保存されているOAUTHキーを確認できませんでした: "_s;
        }
    }

    void savedTokenCheckFollowsTheStartsNotes()
    {
        // What the start had to say stays: the check's outcome follows it, on the bar, in the
        // tool tip and in the accessible name.
        QFETCH(QString, startNote);
        QFETCH(QJsonObject, route);
        QFETCH(bool, reachable);
        QFETCH(QString, result);
        m_host.setRoutes({{u"/oauth2/validate"_s, route}});
        m_window.reset();
        const QString folder = QDir::toNativeSeparators(m_dir->folderText() + u"bot/"_s);
        QVERIFY(QDir().mkpath(folder));
        QByteArray ini = "[LumoApp]\r\nLocation=" + folder.toUtf8() + "\r\n[Form]\r\nFirst=0\r\n";
        if (startNote.startsWith(u"設定ファイル"_s))
            ini.prepend("; \xFF\r\n");
        else
            m_dir->write(u"bot/.lumoSetup-update.json"_s, "not a record");
        m_dir->write(u"lumoSetup.ini"_s, ini);
        AppEnvironment env = test::appEnvironment(*m_dir, m_host);
        if (!reachable)
            env.validateUrl.setPort(freePort());
        m_window = std::make_unique<MainWindow>(env);
        const QString atStart = m_window->statusText();
        QVERIFY2(atStart.contains(startNote), qPrintable(atStart));
        c<QLineEdit>(u"tokenEdit"_s)->setText(u"saved1"_s);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QTRY_VERIFY_WITH_TIMEOUT(m_window->statusText() != atStart, 25000);
        const QString status = m_window->statusText();
        QVERIFY2(status.startsWith(atStart + u' ' + result), qPrintable(status));
        auto *label = c<QLabel>(u"statusLabel"_s);
        QCOMPARE(label->accessibleName(), status);
        QVERIFY(label->toolTip().isEmpty() || label->toolTip() == status);
        QVERIFY2(label->toolTip() == status || label->text() == status, qPrintable(label->text()));
    }

    void refusedPageTokenEndsTheRequest_data()
    {
        QTest::addColumn<QJsonObject>("route");
        QTest::addColumn<bool>("reachable");
        QTest::newRow("refused token") << answer(401, u"{}"_s) << true;
        QTest::newRow("server trouble") << answer(503, u"{}"_s) << true;
        QTest::newRow("no connection") << validAnswer << false;
    }

    void refusedPageTokenEndsTheRequest()
    {
        // The page posts its token once: a refusal (a passing network failure included) leaves
        // nothing to wait for, and the status bar says to start again.
        QFETCH(QJsonObject, route);
        QFETCH(bool, reachable);
        m_host.setRoutes({{u"/oauth2/validate"_s, route}});
        if (!reachable) {
            m_window.reset();
            AppEnvironment env = test::appEnvironment(*m_dir, m_host);
            env.validateUrl.setPort(freePort());
            m_window = std::make_unique<MainWindow>(env);
            m_window->show();
        }
        c<QLineEdit>(u"tokenEdit"_s)->setText(u"mine"_s);
        c<QPushButton>(u"getTokenButton"_s)->click();
        QVERIFY(deliver(u"tok1"_s).startsWith("HTTP/1.1 200 OK\r\n"));
        QTRY_VERIFY_WITH_TIMEOUT(
            m_window->statusText().startsWith(u"OAuthキーを確認できませんでした: "_s), 25000);
        QVERIFY2(m_window->statusText().endsWith(
                     u"このリクエストは終わりました。もう一度「取得」を押して下さい。"_s),
                 qPrintable(m_window->statusText()));
        QVERIFY(!m_window->redirectServer()->isActive());
        QCOMPARE(c<QLineEdit>(u"tokenEdit"_s)->text(), u"mine"_s);
        // A new request takes a token again.
        m_host.setRoutes({{u"/oauth2/validate"_s, validAnswer}});
        if (reachable) {
            c<QPushButton>(u"getTokenButton"_s)->click();
            QVERIFY(m_window->redirectServer()->isActive());
            QVERIFY(deliver(u"tok2"_s).startsWith("HTTP/1.1 200 OK\r\n"));
            QTRY_COMPARE(c<QLineEdit>(u"tokenEdit"_s)->text(), u"tok2"_s);
        }
    }

    void requestWinsOverTheSavedTokensCheck()
    {
        // 取得 pressed while the saved token is checked: the check's late answer tells nothing.
        QJsonObject slowSaved = answer(401, u"{}"_s);
        slowSaved[u"delay"_s] = 2;
        QJsonObject route = validAnswer;
        route[u"by_authorization"_s] = QJsonObject{{u"OAuth saved1"_s, slowSaved}};
        m_host.setRoutes({{u"/oauth2/validate"_s, route}});
        m_window.reset();
        m_window = std::make_unique<MainWindow>(test::appEnvironment(*m_dir, m_host));
        c<QLineEdit>(u"tokenEdit"_s)->setText(u"saved1"_s);
        const auto requests = m_host.requests().size();
        m_window->show();
        QTRY_COMPARE(m_host.requests().size(), requests + 1);
        c<QPushButton>(u"getTokenButton"_s)->click();
        const QString waiting = m_window->statusText();
        QVERIFY(waiting.startsWith(u"ブラウザでTwitchにログインし"_s));
        // Long enough for the check's answer to come, which says nothing.
        QTest::qWait(3000);
        QCOMPARE(m_window->statusText(), waiting);
        QVERIFY(m_window->redirectServer()->isActive());
        QVERIFY(deliver(u"tok1"_s).startsWith("HTTP/1.1 200 OK\r\n"));
        QTRY_COMPARE(m_window->statusText(), Success);
        QCOMPARE(c<QLineEdit>(u"tokenEdit"_s)->text(), u"tok1"_s);
    }

    void olderRequestFillsNoField()
    {
        // 取得 pressed again while the first request's token is validated: its account and
        // token reach no field, and the second request's server stays on.
        QJsonObject slowFirst = answer(200, validBody().replace(u"sample_bot"_s, u"first_bot"_s));
        slowFirst[u"delay"_s] = 2;
        QJsonObject route = validAnswer;
        route[u"by_authorization"_s] = QJsonObject{{u"OAuth first1"_s, slowFirst}};
        m_host.setRoutes({{u"/oauth2/validate"_s, route}});
        c<QLineEdit>(u"tokenEdit"_s)->setText(u"mine"_s);
        c<QPushButton>(u"getTokenButton"_s)->click();
        const auto requests = m_host.requests().size();
        QVERIFY(deliver(u"first1"_s).startsWith("HTTP/1.1 200 OK\r\n"));
        QTRY_COMPARE(m_host.requests().size(), requests + 1);
        c<QPushButton>(u"getTokenButton"_s)->click();
        QTest::qWait(3000);
        QCOMPARE(c<QLineEdit>(u"tokenEdit"_s)->text(), u"mine"_s);
        QCOMPARE(c<QLineEdit>(u"botAccountEdit"_s)->text(), QString());
        QVERIFY(m_window->redirectServer()->isActive());
        QVERIFY(deliver(u"second1"_s).startsWith("HTTP/1.1 200 OK\r\n"));
        QTRY_COMPARE(c<QLineEdit>(u"tokenEdit"_s)->text(), u"second1"_s);
        QCOMPARE(c<QLineEdit>(u"botAccountEdit"_s)->text(), u"sample_bot"_s);
    }

    void narrowScopes()
    {
        // A valid token that lacks a chat scope: its validity, and a warning.
        m_host.setRoutes(
            {{u"/oauth2/validate"_s,
              answer(
                  200,
                  uR"({"client_id":")"_s + ClientId +
                      uR"(","login":"sample_bot","scopes":["chat:read"],"expires_in":5184000})"_s)}});
        c<QPushButton>(u"getTokenButton"_s)->click();
        QVERIFY(deliver(u"narrow"_s).startsWith("HTTP/1.1 200 OK\r\n"));
        QTRY_VERIFY(m_window->statusText().startsWith(u"OAuthキーの取得に成功しました。"_s));
        QVERIFY(m_window->statusText().contains(u"有効期限: あと 60 日。"_s));
        QVERIFY(m_window->statusText().contains(u"chat:edit"_s));
        QCOMPARE(c<QLineEdit>(u"tokenEdit"_s)->text(), u"narrow"_s);
    }

    void browserField()
    {
        // A path that names no file: nothing happens but a word on the status bar.
        c<QLineEdit>(u"browserEdit"_s)->setText(m_dir->file(u"missing-browser"_s));
        c<QPushButton>(u"getTokenButton"_s)->click();
        QCOMPARE(m_window->statusText(), u"「開くブラウザ」のプログラムが見つかりません: "_s +
                                             m_dir->file(u"missing-browser"_s));
        QVERIFY(!m_window->redirectServer()->isActive());
        QVERIFY(m_opened.isEmpty());
        QVERIFY(!m_window->clipboardWatcher());

        // A program (in a folder whose name has a space): started directly with the address as
        // its only argument.
        const QString args = m_dir->file(u"args.txt"_s);
        qputenv("LUMO_ARGS_FILE", QFile::encodeName(args));
        const QString program =
            m_dir->file(u"my browser/"_s + QFileInfo(QStringLiteral(LUMO_ARGS_PROBE)).fileName());
        QVERIFY(QDir().mkpath(QFileInfo(program).absolutePath()));
        QVERIFY(QFile::copy(QStringLiteral(LUMO_ARGS_PROBE), program));
        c<QLineEdit>(u"browserEdit"_s)->setText(QDir::toNativeSeparators(program));
        Dialogs::setNextAnswer(QMessageBox::No);
        c<QPushButton>(u"signInButton"_s)->click();
        QVERIFY(!m_window->redirectServer()->isActive());
        QCOMPARE(
            Dialogs::shown().last().text,
            u"ログイン画面を開きます。\r\nログイン完了後は手動でウィンドウを閉じて下さい。\r\n現在ログインしているアカウントからはログアウトされます。\r\n本当に続行しますか?"_s);
        Dialogs::setNextAnswer(QMessageBox::Yes);
        c<QPushButton>(u"signInButton"_s)->click();
        QVERIFY(m_window->redirectServer()->isActive());
        QTRY_VERIFY(QFileInfo::exists(args));
        QTRY_VERIFY(m_dir->read(u"args.txt"_s).endsWith('\n'));
        const QString given = QString::fromUtf8(m_dir->read(u"args.txt"_s)).chopped(1);
        QVERIFY2(isRequestState(stateOf(given)), qPrintable(given));
        QCOMPARE(given, signInUrl(stateOf(given)));
        QVERIFY(m_opened.isEmpty());
    }

    void browserThatCannotStart_data()
    {
        QTest::addColumn<QFileDevice::Permissions>("permissions");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        const QFileDevice::Permissions readable = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        QTest::newRow("not executable")
            << readable << QByteArray("#!/bin/sh\nexit 0\n") << u"Permission denied"_s;
        QTest::newRow("executable, but no program") << (readable | QFileDevice::ExeOwner)
                                                    << QByteArray("\x7f"
                                                                  "ELF garbage")
                                                    << u"Exec format error"_s;
    }

    void browserThatCannotStart()
    {
#ifndef Q_OS_UNIX
        QSKIP("execute permissions are a Unix file's");
#endif
        // A browser set in 「開くブラウザ」 that is there but cannot be started: the status bar
        // says so, with the system's reason, rather than asking the user to log in; nothing
        // waits for a token that cannot come.
        QFETCH(QFileDevice::Permissions, permissions);
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        m_dir->write(u"my browser"_s, content);
        const QString program = m_dir->file(u"my browser"_s);
        QVERIFY(QFile::setPermissions(program, permissions));
        c<QLineEdit>(u"browserEdit"_s)->setText(program);
        m_window->setStatusText(u"before"_s);
        c<QPushButton>(u"getTokenButton"_s)->click();
        const QString status = m_window->statusText();
        QVERIFY2(status.startsWith(u"「開くブラウザ」のプログラムを起動できませんでした: "_s +
                                   program + u"（"_s),
                 qPrintable(status));
        QVERIFY2(status.contains(reason), qPrintable(status));
        QVERIFY(status.endsWith(u"）"_s));
        QVERIFY(!m_window->redirectServer()->isActive());
        QTRY_VERIFY(!m_window->clipboardWatcher());
        QVERIFY(m_opened.isEmpty());
        QVERIFY(Dialogs::shown().isEmpty());
    }

    void buildWithoutTwitchApplication()
    {
        // The placeholder client id: one error the user can act on, before any question (「ログ
        // インして取得」 would otherwise ask about logging out first), and nothing opened.
        m_window.reset();
        AppEnvironment env = test::appEnvironment(*m_dir);
        env.twitchAppRegistered = false; // as in a build with the placeholder client id
        env.redirectPort = freePort();
        m_window = std::make_unique<MainWindow>(env);
        for (const QString &button : {u"getTokenButton"_s, u"signInButton"_s}) {
            Dialogs::clearShown();
            c<QPushButton>(button)->click();
            QCOMPARE(Dialogs::shown().size(), 1);
            QVERIFY(Dialogs::shown().constFirst().kind == Dialogs::Kind::Critical);
            QCOMPARE(Dialogs::shown().constFirst().text,
                     u"この版ではOAUTHキーを取得できません。配布元の版を使うか、"
                     u"OAUTHキーを貼り付けて下さい。"_s);
            QVERIFY(m_opened.isEmpty());
            QVERIFY(!m_window->redirectServer()->isActive());
            QVERIFY(!m_window->clipboardWatcher());
        }
    }

    void busyPort()
    {
        QTcpServer other;
        QVERIFY(other.listen(QHostAddress::LocalHost, m_window->environment().redirectPort));
        c<QPushButton>(u"getTokenButton"_s)->click();
        QCOMPARE(Dialogs::shown().size(), 1);
        QVERIFY(Dialogs::shown().last().kind == Dialogs::Kind::Critical);
        QCOMPARE(Dialogs::shown().last().text,
                 u"Socket Error # 10048\r\nAddress already in use."_s);
        QVERIFY(m_opened.isEmpty());
        QVERIFY(!m_window->clipboardWatcher());
        other.close();
        c<QPushButton>(u"getTokenButton"_s)->click();
        QVERIFY(m_window->redirectServer()->isActive());
        QCOMPARE(m_opened.size(), 1);
    }
};

QTEST_MAIN(TestTokenCapture)
#include "test_token_capture.moc"
