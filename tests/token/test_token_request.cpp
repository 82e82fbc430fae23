// The token flow without a window: the real redirect server on a free port, a real GET of its
// page, the offscreen clipboard and a real HTTPS host for the validation.
#include "clipboard_watcher.h"
#include "https_host.h"
#include "page_load.h"
#include "raw_socket.h"
#include "redirect_server.h"
#include "request_state.h"
#include "temp_folder.h"
#include "token_request.h"
#include "token_validator.h"
#include "twitch_urls.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QTcpServer>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace lumo;

namespace {

// The client_id has to be this build's own: the "another application's" row below differs in it
// and ends as savedTokenUnchecked in spite of its status 200. The scopes and the 5000 seconds are
// compared in accepted(), and answerByToken() replaces the login text. Being a namespace-scope
// constant, it calls defaultClientId() before main(), when no application object exists yet.
const QJsonObject ValidAnswer{
    {u"status"_s, 200},
    {u"body"_s,
     QString(
         uR"({"client_id":")"_s + TokenValidator::defaultClientId() +
         uR"(","login":"sample_bot","scopes":["chat:read","chat:edit"],"expires_in":5000})"_s)}};

// Every signal of a flow, in order, with what it carried.
struct Record
{
    // One word per signal, in the order of emission. Tests compare the whole list, so a signal
    // told twice or out of turn fails them as surely as a missing one.
    QStringList seen;
    // The last one told: validating and accepted both overwrite it. With two validations in one
    // request it names the accepted token only because accepted comes last.
    QString token;
    TokenValidator::Answer answer;
    QString path, reason;
    // Starts as true so that the false expected after an acceptance can only have been written by
    // the accepted handler.
    bool serverActiveAtOutcome = true;

    // The handlers hold this object's address and are connected without a context object, so they
    // stay connected until the flow is destroyed. The record must therefore outlive its flow and
    // must not be copied or moved to another address while in use.
    explicit Record(TokenRequest &flow)
    {
        auto *f = &flow;
        QObject::connect(f, &TokenRequest::waitingForBrowser, [this] { seen << u"waiting"_s; });
        QObject::connect(f, &TokenRequest::browserNotFound, [this](const QString &p) {
            seen << u"browserNotFound"_s;
            path = p;
        });
        QObject::connect(f, &TokenRequest::browserNotStarted,
                         [this](const QString &p, const QString &r) {
                             seen << u"browserNotStarted"_s;
                             path = p;
                             reason = r;
                         });
        QObject::connect(f, &TokenRequest::serverFailed, [this](const QString &m) {
            seen << u"serverFailed"_s;
            reason = m;
        });
        QObject::connect(f, &TokenRequest::expired, [this] { seen << u"expired"_s; });
        QObject::connect(f, &TokenRequest::validating, [this](const QString &t) {
            seen << u"validating"_s;
            token = t;
        });
        QObject::connect(f, &TokenRequest::accepted,
                         [this, f](const QString &t, const TokenValidator::Answer &a) {
                             seen << u"accepted"_s;
                             token = t;
                             answer = a;
                             // Read inside the handler, at the moment of the signal. A test
                             // looking afterwards would see only the later state and could not
                             // tell whether the server went off before or after the outcome was
                             // told.
                             serverActiveAtOutcome = f->redirectServer()->isActive();
                         });
        QObject::connect(f, &TokenRequest::refused, [this, f](const QString &r) {
            seen << u"refused"_s;
            reason = r;
            serverActiveAtOutcome = f->redirectServer()->isActive();
        });
        QObject::connect(f, &TokenRequest::savedTokenValid,
                         [this](const TokenValidator::Answer &a) {
                             seen << u"savedTokenValid"_s;
                             answer = a;
                         });
        QObject::connect(f, &TokenRequest::savedTokenInvalid,
                         [this] { seen << u"savedTokenInvalid"_s; });
        QObject::connect(f, &TokenRequest::savedTokenUnchecked, [this](const QString &r) {
            seen << u"savedTokenUnchecked"_s;
            reason = r;
        });
    }
};

// Serves both as a whole route and as the answer for a single token in answerByToken().
const QJsonObject Unauthorized{{u"status"_s, 401}, {u"body"_s, u"{}"_s}};

} // namespace

// Each test drives one TokenRequest through start() or checkSavedToken() and plays the other
// parties itself: openUrl() stands in for the desktop's browser, raw requests for the page,
// setText() for a copying program and m_host for the validation server. Record collects what the
// flow tells. Most waits are there to fix an order, such as the watcher's first look before a
// copy, or a request's arrival at the host before the next step.
class TestTokenRequest : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    // Called by QDesktopServices by its name, so it has to stay a slot taking a QUrl. It keeps the
    // address, and no browser is opened.
    void openUrl(const QUrl &url) { m_opened.append(url); }

private:
    // One host for all tests. Its list of requests is not reset here between them, so tests
    // compare with a count taken just before the step they look at.
    test::HttpsHost m_host;
    QList<QUrl> m_opened;
    // Written only by the callback in start(). It staying empty is how browserMissing() and
    // busyPort() show that no address was asked for.
    QString m_state; // the state of the address the flow asked for last
    std::unique_ptr<test::TempFolder> m_dir;
    std::unique_ptr<TokenRequest> m_flow;
    // Declared after the flow, so the class's own destruction would remove it first, while the
    // flow could still report to it. cleanup() and makeFlow() reset the flow explicitly for that
    // reason.
    std::unique_ptr<Record> m_record;

    // Every call asks for a port anew, so each flow gets its own. The validation address and the
    // CA file point at the test's host, in place of the real service.
    TokenRequest::Options options(int watcherLifetimeMs = ClipboardWatcher::DefaultLifetimeMs)
    {
        TokenRequest::Options o;
        o.redirectPort = test::freePort();
        o.validateUrl = m_host.url(u"/oauth2/validate"_s);
        o.caFile = m_host.caFile();
        o.watcherLifetimeMs = watcherLifetimeMs;
        return o;
    }
    void makeFlow(const TokenRequest::Options &o)
    {
        m_flow.reset(); // before the record it reports to
        m_flow = std::make_unique<TokenRequest>(o);
        // Connected before the flow is asked to do anything, so the record sees its signals from
        // the first one on.
        m_record = std::make_unique<Record>(*m_flow);
    }
    // The flow calls the callback with the state it made and opens the address it gets back. That
    // happens before start() returns, so tests read m_state on the next line. With an empty path
    // the address goes through QDesktopServices to openUrl(); with a path, that program is used.
    void start(const QString &browserPath = {})
    {
        m_flow->start(
            [this](const QString &state) {
                m_state = state;
                return authorizeUrl(state);
            },
            browserPath);
    }
    QByteArray host() const
    {
        return "localhost:" + QByteArray::number(m_flow->redirectServer()->port());
    }
    // The browser at the redirect address, as Twitch sends it there: a page load at localhost.
    QByteArray loadPage()
    {
        return test::loadPage(m_flow->redirectServer()->port(), host(),
                              "Sec-Fetch-Dest: document\r\n");
    }
    // The page's script: its proof of the state before it falls back to the clipboard, and its
    // POST of the token.
    QByteArray proveState(const QString &state)
    {
        return test::proveState(m_flow->redirectServer()->port(), host(), state);
    }
    QByteArray deliver(const QString &state, const QString &token)
    {
        return test::deliverToken(m_flow->redirectServer()->port(), host(), state, token);
    }
    // Twitch's answers by token: `valid` tokens are this build's, any other gets 401; `slow`
    // ones come after `delaySeconds`.
    void answerByToken(const QStringList &valid, const QStringList &slow = {}, int delaySeconds = 3)
    {
        // Keys are the complete Authorization value, such as "OAuth tok1". A token in both lists
        // is visited twice and gets the same entry both times; one only in `slow` gets a late 401.
        QJsonObject byToken;
        for (const QString &token : valid + slow) {
            QJsonObject answer = valid.contains(token) ? ValidAnswer : Unauthorized;
            // The login becomes the token itself, so a test can tell whose answer arrived: "tok1"
            // is answered with the login "tok1".
            if (valid.contains(token))
                answer[u"body"_s] = answer[u"body"_s].toString().replace(u"sample_bot"_s, token);
            if (slow.contains(token))
                answer[u"delay"_s] = delaySeconds;
            byToken[u"OAuth "_s + token] = answer;
        }
        // The route itself is the 401 for tokens without an entry of their own.
        QJsonObject route = Unauthorized;
        route[u"by_authorization"_s] = byToken;
        m_host.setRoutes({{u"/oauth2/validate"_s, route}});
    }
    QClipboard *clipboard() { return QGuiApplication::clipboard(); }
    QStringList &signalsSeen() { return m_record->seen; }

private Q_SLOTS:
    void initTestCase() { QDesktopServices::setUrlHandler(u"https"_s, this, "openUrl"); }
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(u"https"_s); }

    void init()
    {
        m_dir = std::make_unique<test::TempFolder>();
        m_opened.clear();
        m_state.clear();
        // The host outlives the tests, so the routes an earlier one set are replaced here.
        m_host.setRoutes({{u"/oauth2/validate"_s, ValidAnswer}});
        // In place before the flow exists: this is the text the watcher finds at its first look
        // and that tests expect back after a token was taken.
        clipboard()->setText(u"what the user had"_s);
        makeFlow(options());
    }

    void cleanup()
    {
        m_flow.reset();
        m_record.reset();
        m_dir.reset();
    }

    void accepted()
    {
        QVERIFY(!m_flow->redirectServer()->isActive());
        start();
        // Compared without waiting: the signal is emitted within start().
        QCOMPARE(signalsSeen(), QStringList{u"waiting"_s});
        QVERIFY(test::isRequestState(m_state));
        QCOMPARE(m_opened.size(), 1);
        QCOMPARE(m_opened.first().toString(QUrl::FullyEncoded), authorizeUrl(m_state));
        QVERIFY(m_flow->redirectServer()->isActive());
        ClipboardWatcher *watcher = m_flow->clipboardWatcher();
        QVERIFY(watcher);
        // Waits for the first look, which falls on the user's text. A copy made before it could be
        // what the watcher sees first, and there would be no earlier text to put back.
        QTRY_COMPARE(watcher->checks(), 1);

        // Loading the page proves nothing: anything on the machine can. Once the page has proven
        // the request's state, a copied token is taken.
        const QByteArray page = loadPage();
        QVERIFY(page.startsWith("HTTP/1.1 200 OK\r\n"));
        QVERIFY(!page.contains(m_state.toLatin1()));
        QVERIFY(!watcher->armed());
        QVERIFY(proveState(m_state).startsWith("HTTP/1.1 200 OK\r\n"));
        QVERIFY(watcher->armed());
        // Counted after the page load and the proof, so that the one request more below is the
        // validation alone.
        const auto requests = m_host.requests().size();
        clipboard()->setText(u"oauth:tok1"_s);
        QTRY_COMPARE(signalsSeen().size(), 3);
        QCOMPARE(signalsSeen(), (QStringList{u"waiting"_s, u"validating"_s, u"accepted"_s}));
        // The prefix belongs to the copied text, not to the token: "oauth:tok1" is told as "tok1"
        // and sent to the host as "OAuth tok1".
        QCOMPARE(m_record->token, u"tok1"_s);
        QCOMPARE(m_record->answer.login, u"sample_bot"_s);
        QCOMPARE(m_record->answer.expiresInSeconds, qint64(5000));
        QCOMPARE(m_record->answer.scopes, (QStringList{u"chat:read"_s, u"chat:edit"_s}));
        // The server is off before the outcome is told, and the clipboard is the user's again.
        QVERIFY(!m_record->serverActiveAtOutcome);
        QVERIFY(!m_flow->redirectServer()->isActive());
        QCOMPARE(clipboard()->text(), u"what the user had"_s);
        QCOMPARE(m_host.requests().size(), requests + 1);
        const QJsonObject headers =
            m_host.requests().last().toObject().value(u"headers"_s).toObject();
        QCOMPARE(headers.value(u"Authorization"_s).toString(), u"OAuth tok1"_s);
        // Waited for, unlike the server's state above: the watcher may go only after the outcome
        // has been told.
        QTRY_VERIFY(!m_flow->clipboardWatcher());
    }

    void refused()
    {
        m_host.setRoutes(
            {{u"/oauth2/validate"_s, QJsonObject{{u"status"_s, 401}, {u"body"_s, u"{}"_s}}}});
        start();
        QTRY_COMPARE(m_flow->clipboardWatcher()->checks(), 1);
        QVERIFY(proveState(m_state).startsWith("HTTP/1.1 200 OK\r\n"));
        clipboard()->setText(u"oauth:bad"_s);
        QTRY_COMPARE(signalsSeen().size(), 3);
        QCOMPARE(signalsSeen(), (QStringList{u"waiting"_s, u"validating"_s, u"refused"_s}));
        // The reason has to carry the host's status, and is printed if it does not.
        QVERIFY2(m_record->reason.contains(u"HTTP 401"_s), qPrintable(m_record->reason));
        // The server keeps waiting for the page: a request may follow without it going off.
        QVERIFY(m_record->serverActiveAtOutcome);
        QVERIFY(m_flow->redirectServer()->isActive());
        QVERIFY(loadPage().startsWith("HTTP/1.1 200 OK\r\n"));
    }

    void strayCopiesDoNotEndTheRequest_data()
    {
        QTest::addColumn<bool>("byPost");
        QTest::newRow("then the page's POST") << true;
        QTest::newRow("then the page's copy") << false;
    }

    void strayCopiesDoNotEndTheRequest()
    {
        QFETCH(bool, byPost);
        answerByToken({u"tok1"_s});
        start();
        QTRY_COMPARE(m_flow->clipboardWatcher()->checks(), 1);
        QVERIFY(proveState(m_state).startsWith("HTTP/1.1 200 OK\r\n"));
        clipboard()->setText(u"oauth:junk123"_s);
        QTRY_VERIFY(signalsSeen().contains(u"refused"_s));
        QVERIFY(m_flow->clipboardWatcher());
        QVERIFY(m_flow->redirectServer()->isActive());
        // The user's text is back, and a bare "oauth:" is no token: nothing is sent for it.
        QCOMPARE(clipboard()->text(), u"what the user had"_s);
        const auto requests = m_host.requests().size();
        // The count makes the next wait mean something: only once the watcher has looked at the
        // bare "oauth:" does an unchanged number of requests show that it was turned down.
        const int checks = m_flow->clipboardWatcher()->checks();
        clipboard()->setText(u"oauth:"_s);
        QTRY_VERIFY(m_flow->clipboardWatcher()->checks() > checks);
        QCOMPARE(m_host.requests().size(), requests);
        if (byPost)
            QVERIFY(deliver(m_state, u"tok1"_s).startsWith("HTTP/1.1 200 OK\r\n"));
        else
            clipboard()->setText(u"oauth:tok1"_s);
        QTRY_VERIFY(signalsSeen().contains(u"accepted"_s));
        // The same list for both rows: the refused token leaves its two words, and the request
        // goes on to its acceptance.
        QCOMPARE(signalsSeen(), (QStringList{u"waiting"_s, u"validating"_s, u"refused"_s,
                                             u"validating"_s, u"accepted"_s}));
        QCOMPARE(m_record->token, u"tok1"_s);
        QCOMPARE(m_record->answer.login, u"tok1"_s);
        QVERIFY(!m_flow->redirectServer()->isActive());
        QTRY_VERIFY(!m_flow->clipboardWatcher());
    }

    void oneAnswerPerRequest()
    {
        // Two valid tokens in one request, the first slower to validate: the first answer ends
        // the request, and the later one is not a second answer.
        answerByToken({u"fast"_s}, {u"slow"_s}, 2);
        start();
        QTRY_COMPARE(m_flow->clipboardWatcher()->checks(), 1);
        QVERIFY(proveState(m_state).startsWith("HTTP/1.1 200 OK\r\n"));
        clipboard()->setText(u"oauth:slow"_s);
        // The first validation must be running before the second token arrives, or the two would
        // not overlap.
        QTRY_COMPARE(m_flow->validationsRunning(), 1);
        QVERIFY(deliver(m_state, u"fast"_s).startsWith("HTTP/1.1 200 OK\r\n"));
        QTRY_VERIFY(signalsSeen().contains(u"accepted"_s));
        // Waits until the slower validation has ended too, well beyond its two seconds of delay;
        // comparing earlier would miss a second outcome.
        QTRY_COMPARE_WITH_TIMEOUT(m_flow->validationsRunning(), 0, 20000);
        // Delivers whatever the ended validation may still have queued, so that a late signal
        // would show in the list below.
        QCoreApplication::processEvents();
        QCOMPARE(signalsSeen(),
                 (QStringList{u"waiting"_s, u"validating"_s, u"validating"_s, u"accepted"_s}));
        QCOMPARE(m_record->token, u"fast"_s);
    }

    void deliveredByThePage()
    {
        // The page's POST: taken at once, the clipboard untouched, nothing copied taken later.
        start();
        QTRY_COMPARE(m_flow->clipboardWatcher()->checks(), 1);
        // No proof is sent first: the POST carries the state itself.
        QVERIFY(deliver(m_state, u"tok1"_s).startsWith("HTTP/1.1 200 OK\r\n"));
        QTRY_COMPARE(signalsSeen().size(), 3);
        QCOMPARE(signalsSeen(), (QStringList{u"waiting"_s, u"validating"_s, u"accepted"_s}));
        QCOMPARE(m_record->token, u"tok1"_s);
        QVERIFY(!m_record->serverActiveAtOutcome);
        QTRY_VERIFY(!m_flow->clipboardWatcher());
        QCOMPARE(clipboard()->text(), u"what the user had"_s);
        clipboard()->setText(u"oauth:tok2"_s);
        // Nothing is expected to happen, so there is no condition to wait for, only a time in
        // which a wrongly taken token would show up.
        QTest::qWait(300);
        QCOMPARE(signalsSeen().size(), 3);
    }

    void nothingIsTakenWithoutTheState_data()
    {
        QTest::addColumn<QByteArray>("before");
        // %H stands for the host and port, known only once the flow has been made; the test fills
        // it in.
        QTest::newRow("a bare page load") << QByteArray("GET / HTTP/1.1\r\nHost: %H\r\n\r\n");
        QTest::newRow("a page load with a document's headers")
            << QByteArray("GET /#access_token=x&scope=y HTTP/1.1\r\nHost: %H\r\n"
                          "Sec-Fetch-Dest: document\r\nSec-Fetch-Mode: navigate\r\n\r\n");
        QTest::newRow("a proof of another state") << QByteArray(
            "GET /state?state=Ab0-_zZ9aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa HTTP/1.1\r\n"
            "Host: %H\r\n\r\n");
        // The body is 16 bytes long, 7 for "token=x", 1 for "&" and 8 for "state=y1", so the
        // length must follow if the text is changed.
        QTest::newRow("a POST of another state")
            << QByteArray("POST /token HTTP/1.1\r\nHost: %H\r\nOrigin: http://%H\r\n"
                          "Content-Length: 16\r\n\r\ntoken=x&state=y1");
    }

    void nothingIsTakenWithoutTheState()
    {
        // Anything on the machine can send these; a token it then copies is not taken.
        QFETCH(QByteArray, before);
        start();
        QTRY_COMPARE(m_flow->clipboardWatcher()->checks(), 1);
        // Replaces every %H, which in the POST means both the Host and the Origin line, so that
        // the state is what is wrong with the request and not where it claims to come from.
        test::sendRequest(m_flow->redirectServer()->port(), before.replace("%H", host()));
        QVERIFY(!m_flow->clipboardWatcher()->armed());
        clipboard()->setText(u"oauth:attacker"_s);
        QTest::qWait(300);
        QCOMPARE(signalsSeen(), QStringList{u"waiting"_s});
        // The copied text is still there: a watcher that is not armed does not put the user's
        // earlier text back over it.
        QCOMPARE(clipboard()->text(), u"oauth:attacker"_s);
        // The page's own answer still comes through.
        QVERIFY(deliver(m_state, u"tok1"_s).startsWith("HTTP/1.1 200 OK\r\n"));
        QTRY_VERIFY(signalsSeen().contains(u"accepted"_s));
        QCOMPARE(m_record->token, u"tok1"_s);
    }

    void olderRequestsResultIsDropped_data()
    {
        QTest::addColumn<bool>("olderFirst");
        QTest::addColumn<bool>("olderValid");
        QTest::newRow("the older answers first, valid") << true << true;
        QTest::newRow("the older answers first, refused") << true << false;
        QTest::newRow("the older answers last, valid") << false << true;
        QTest::newRow("the older answers last, refused") << false << false;
    }

    void olderRequestsResultIsDropped()
    {
        // 取得 pressed again while the first request's token is being validated: the first
        // result neither stops the second request's server nor tells anything.
        QFETCH(bool, olderFirst);
        QFETCH(bool, olderValid);
        const QString older = u"olderToken"_s, newer = u"newerToken"_s;
        QStringList valid{newer};
        if (olderValid)
            valid << older;
        answerByToken(valid, {older}, 2);
        const auto requests = m_host.requests().size();
        start();
        // Kept because the second start() overwrites m_state.
        const QString firstState = m_state;
        QVERIFY(deliver(firstState, older).startsWith("HTTP/1.1 200 OK\r\n"));
        // The older token must have reached the host before the second start(), so that its answer
        // is really on its way when the request it belongs to is replaced.
        QTRY_COMPARE(m_host.requests().size(), requests + 1);
        start();
        QVERIFY(m_state != firstState);
        if (olderFirst) {
            QTRY_COMPARE_WITH_TIMEOUT(m_flow->validationsRunning(), 0, 20000);
            // Two requests and one validation, with no outcome between: the older answer has come
            // in and was not told, whether it was valid or not.
            QCOMPARE(signalsSeen(), (QStringList{u"waiting"_s, u"validating"_s, u"waiting"_s}));
            QVERIFY(m_flow->redirectServer()->isActive());
            QVERIFY(m_flow->clipboardWatcher());
            QVERIFY(deliver(m_state, newer).startsWith("HTTP/1.1 200 OK\r\n"));
        } else {
            // The newer one answers at once, while the older one is still on its way.
            QVERIFY(deliver(m_state, newer).startsWith("HTTP/1.1 200 OK\r\n"));
            QTRY_VERIFY(signalsSeen().contains(u"accepted"_s));
            // Shows that the older validation was still running when the newer token was accepted.
            // This rests on the two-second delay being longer than the newer one's whole round
            // trip.
            QCOMPARE(m_flow->validationsRunning(), 1);
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_flow->validationsRunning(), 0, 20000);
        QCOMPARE(signalsSeen(), (QStringList{u"waiting"_s, u"validating"_s, u"waiting"_s,
                                             u"validating"_s, u"accepted"_s}));
        QCOMPARE(m_record->token, newer);
        QCOMPARE(m_record->answer.login, newer);
        QVERIFY(!m_flow->redirectServer()->isActive());
    }

    void savedTokenAtStart_data()
    {
        QTest::addColumn<QJsonObject>("route");
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("valid") << ValidAnswer << true << u"savedTokenValid"_s;
        QTest::newRow("expired or revoked") << Unauthorized << true << u"savedTokenInvalid"_s;
        // Status 200 but another client_id: told as unchecked, not as invalid. Of these rows only
        // the 401 counts as an invalid token.
        QTest::newRow("another application's")
            << QJsonObject{{u"status"_s, 200},
                           {u"body"_s, uR"({"client_id":"other","login":"x"})"_s}}
            << true << u"savedTokenUnchecked"_s;
        QTest::newRow("Twitch failing")
            << QJsonObject{{u"status"_s, 500}} << true << u"savedTokenUnchecked"_s;
        QTest::newRow("no connection") << ValidAnswer << false << u"savedTokenUnchecked"_s;
    }

    void savedTokenAtStart()
    {
        QFETCH(QJsonObject, route);
        QFETCH(bool, reachable);
        QFETCH(QString, outcome);
        m_host.setRoutes({{u"/oauth2/validate"_s, route}});
        TokenRequest::Options o = options();
        // Another free port, where the test's host does not listen, so the connection fails and
        // the host's count of requests stays as it was.
        if (!reachable)
            o.validateUrl.setPort(test::freePort());
        makeFlow(o);
        const auto requests = m_host.requests().size();
        m_flow->checkSavedToken(u"saved1"_s);
        QTRY_COMPARE_WITH_TIMEOUT(signalsSeen().size(), 1, 25000);
        QCOMPARE(signalsSeen(), QStringList{outcome});
        QCOMPARE(m_host.requests().size(), requests + (reachable ? 1 : 0));
        if (reachable) {
            const QJsonObject headers =
                m_host.requests().last().toObject().value(u"headers"_s).toObject();
            QCOMPARE(headers.value(u"Authorization"_s).toString(), u"OAuth saved1"_s);
        }
        if (outcome == u"savedTokenValid"_s)
            QCOMPARE(m_record->answer.expiresInSeconds, qint64(5000));
        if (!reachable)
            QVERIFY2(!m_record->reason.isEmpty(), "no reason given");
        // Nothing of a request was started.
        QVERIFY(!m_flow->redirectServer()->isActive());
        QVERIFY(m_opened.isEmpty());
    }

    void requestStartedDuringTheSavedTokensCheck()
    {
        // The request wins: the check's late answer tells nothing.
        answerByToken({u"saved1"_s, u"tok1"_s}, {u"saved1"_s}, 2);
        const auto requests = m_host.requests().size();
        m_flow->checkSavedToken(u"saved1"_s);
        // Once the host has the request, the check is under way and has two seconds left in which
        // start() can overtake it.
        QTRY_COMPARE(m_host.requests().size(), requests + 1);
        start();
        QTRY_COMPARE_WITH_TIMEOUT(m_flow->validationsRunning(), 0, 20000);
        // The check has ended by now, and its valid answer added no savedTokenValid.
        QCOMPARE(signalsSeen(), QStringList{u"waiting"_s});
        QVERIFY(m_flow->redirectServer()->isActive());
        QVERIFY(deliver(m_state, u"tok1"_s).startsWith("HTTP/1.1 200 OK\r\n"));
        QTRY_VERIFY(signalsSeen().contains(u"accepted"_s));
        QCOMPARE(m_record->token, u"tok1"_s);
    }

    void browserMissing()
    {
        const QString path = m_dir->file(u"missing-browser"_s);
        start(path);
        // Told within start(), so there is nothing to wait for, and neither server nor watcher is
        // on afterwards.
        QCOMPARE(signalsSeen(), QStringList{u"browserNotFound"_s});
        QCOMPARE(m_record->path, path);
        QVERIFY(!m_flow->redirectServer()->isActive());
        QVERIFY(!m_flow->clipboardWatcher());
        QVERIFY(m_opened.isEmpty());
        QVERIFY(m_state.isEmpty()); // no address was made
    }

    void browserNotStartable()
    {
#ifndef Q_OS_UNIX
        // QSKIP leaves the function, so on other systems the rest does not run.
        QSKIP("execute permissions are a Unix file's");
#endif
        // There, but not executable: the system's reason, and nothing left waiting.
        m_dir->write(u"my browser"_s, "#!/bin/sh\nexit 0\n");
        // The space in the name is part of the case: the path has to be used whole, not split into
        // a program and its argument.
        const QString path = m_dir->file(u"my browser"_s);
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        start(path);
        QCOMPARE(signalsSeen(), QStringList{u"browserNotStarted"_s});
        QCOMPARE(m_record->path, path);
        QVERIFY2(m_record->reason.contains(u"Permission denied"_s), qPrintable(m_record->reason));
        QVERIFY(!m_flow->redirectServer()->isActive());
        QTRY_VERIFY(!m_flow->clipboardWatcher());
        QVERIFY(m_opened.isEmpty());
        // The server was on and is off again: a page now is refused at the socket.
        QVERIFY(loadPage().isEmpty());
    }

    void busyPort()
    {
        QTcpServer other;
        // Takes the flow's own port on the loopback address. The flow has had the number since
        // init() but listens only from start() on, so this listen succeeds first.
        QVERIFY(other.listen(QHostAddress::LocalHost, m_flow->redirectServer()->port()));
        start();
        QCOMPARE(signalsSeen(), QStringList{u"serverFailed"_s});
        // Compared to the letter, number and line break included, so any change to the wording has
        // to be made here as well.
        QCOMPARE(m_record->reason, u"Socket Error # 10048\r\nAddress already in use."_s);
        QVERIFY(!m_flow->clipboardWatcher());
        QVERIFY(m_opened.isEmpty());
        QVERIFY(m_state.isEmpty());
    }

    void expired()
    {
        // A watcher lifetime of 300 ms in place of the default, so that the test sees it run out.
        makeFlow(options(300));
        start();
        QTRY_COMPARE(signalsSeen(), (QStringList{u"waiting"_s, u"expired"_s}));
        QTRY_VERIFY(!m_flow->clipboardWatcher());
        // Only the watcher's time is over; the server stays on for the page.
        QVERIFY(m_flow->redirectServer()->isActive());
        // The answer does not matter here. With the watcher gone, even a proof of the right state
        // must not lead to the copy below being taken.
        proveState(m_state);
        clipboard()->setText(u"oauth:late"_s);
        QTest::qWait(200);
        QCOMPARE(signalsSeen().size(), 2);
        QCOMPARE(clipboard()->text(), u"oauth:late"_s);
    }

    void oneWatcherAtATime()
    {
        start();
        // A QPointer becomes null when its object is destroyed, so the wait below can watch for
        // the deletion without touching a dead object.
        const QPointer<ClipboardWatcher> first = m_flow->clipboardWatcher();
        const QString older = m_state;
        start();
        QTRY_VERIFY(!first);
        QVERIFY(m_state != older);
        // The state of the replaced request no longer proves anything, while the new one does.
        QVERIFY(proveState(older).startsWith("HTTP/1.1 403 "));
        QVERIFY(proveState(m_state).startsWith("HTTP/1.1 200 OK\r\n"));
        clipboard()->setText(u"oauth:tok3"_s);
        QTRY_VERIFY(signalsSeen().contains(u"accepted"_s));
        // A first watcher still at work would have reported the same copy a second time.
        QCOMPARE(signalsSeen().count(u"validating"_s), 1);
    }

    void destroyedWhileValidating()
    {
        // A validation still waiting for its answer: the flow asks it to stop and waits for it,
        // and tells nothing more.
        QJsonObject slow = ValidAnswer;
        // Far longer than the test should take, so the validation is certain to be unanswered when
        // the flow is destroyed.
        slow[u"delay"_s] = 30;
        m_host.setRoutes({{u"/oauth2/validate"_s, slow}});
        start();
        QTRY_COMPARE(m_flow->clipboardWatcher()->checks(), 1);
        proveState(m_state);
        const auto requests = m_host.requests().size();
        clipboard()->setText(u"oauth:tok4"_s);
        QTRY_COMPARE(m_host.requests().size(), requests + 1);
        m_flow.reset(); // returns once the validation thread has ended
        // Only the flow was reset; the record still exists and would take down a signal left in
        // the event queue.
        QCoreApplication::processEvents();
        QCOMPARE(signalsSeen(), (QStringList{u"waiting"_s, u"validating"_s}));
    }
};

// Creates the application object and runs the private slots, each test between init() and
// cleanup(). QClipboard needs a GUI application, so a core one would not do.
QTEST_MAIN(TestTokenRequest)
#include "test_token_request.moc"
