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

const QJsonObject ValidAnswer{
    {u"status"_s, 200},
    {u"body"_s,
     QString(
         uR"({"client_id":")"_s + TokenValidator::defaultClientId() +
         uR"(","login":"sample_bot","scopes":["chat:read","chat:edit"],"expires_in":5000})"_s)}};

// Every signal of a flow, in order, with what it carried.
struct Record
{
    QStringList seen;
    QString token;
    TokenValidator::Answer answer;
    QString path, reason;
    bool serverActiveAtOutcome = true;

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
                             serverActiveAtOutcome = f->redirectServer()->isActive();
                         });
        QObject::connect(f, &TokenRequest::refused, [this, f](const QString &r) {
            seen << u"refused"_s;
            reason = r;
            serverActiveAtOutcome = f->redirectServer()->isActive();
        });
    }
};

} // namespace

class TestTokenRequest : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    void openUrl(const QUrl &url) { m_opened.append(url); }

private:
    test::HttpsHost m_host;
    QList<QUrl> m_opened;
    QString m_state; // the state of the address the flow asked for last
    std::unique_ptr<test::TempFolder> m_dir;
    std::unique_ptr<TokenRequest> m_flow;
    std::unique_ptr<Record> m_record;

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
        m_record = std::make_unique<Record>(*m_flow);
    }
    void start(const QString &browserPath = {})
    {
        m_flow->start(
            [this](const QString &state) {
                m_state = state;
                return authorizeUrl(state);
            },
            browserPath);
    }
    // The browser at the redirect address, as Twitch sends it there: a page load at localhost.
    QByteArray loadPage()
    {
        const quint16 port = m_flow->redirectServer()->port();
        return test::loadPage(port, "localhost:" + QByteArray::number(port),
                              "Sec-Fetch-Dest: document\r\n");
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
        m_host.setRoutes({{u"/oauth2/validate"_s, ValidAnswer}});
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
        QCOMPARE(signalsSeen(), QStringList{u"waiting"_s});
        QVERIFY(test::isRequestState(m_state));
        QCOMPARE(m_opened.size(), 1);
        QCOMPARE(m_opened.first().toString(QUrl::FullyEncoded), authorizeUrl(m_state));
        QVERIFY(m_flow->redirectServer()->isActive());
        ClipboardWatcher *watcher = m_flow->clipboardWatcher();
        QVERIFY(watcher);
        QTRY_COMPARE(watcher->checks(), 1);

        // The page carries the request's state; once it is served, a copied token is taken.
        const QByteArray page = loadPage();
        QVERIFY(page.startsWith("HTTP/1.1 200 OK\r\n"));
        QVERIFY(page.contains(QByteArray("var expected = \"" + m_state.toLatin1() + "\";")));
        QVERIFY(watcher->armed());
        const auto requests = m_host.requests().size();
        clipboard()->setText(u"oauth:tok1"_s);
        QTRY_COMPARE(signalsSeen().size(), 3);
        QCOMPARE(signalsSeen(), (QStringList{u"waiting"_s, u"validating"_s, u"accepted"_s}));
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
        QTRY_VERIFY(!m_flow->clipboardWatcher());
    }

    void refused()
    {
        m_host.setRoutes(
            {{u"/oauth2/validate"_s, QJsonObject{{u"status"_s, 401}, {u"body"_s, u"{}"_s}}}});
        start();
        QTRY_COMPARE(m_flow->clipboardWatcher()->checks(), 1);
        QVERIFY(loadPage().contains(m_state.toLatin1()));
        clipboard()->setText(u"oauth:bad"_s);
        QTRY_COMPARE(signalsSeen().size(), 3);
        QCOMPARE(signalsSeen(), (QStringList{u"waiting"_s, u"validating"_s, u"refused"_s}));
        QVERIFY2(m_record->reason.contains(u"HTTP 401"_s), qPrintable(m_record->reason));
        // The server keeps waiting for the page: a request may follow without it going off.
        QVERIFY(m_record->serverActiveAtOutcome);
        QVERIFY(m_flow->redirectServer()->isActive());
        QVERIFY(loadPage().startsWith("HTTP/1.1 200 OK\r\n"));
    }

    void browserMissing()
    {
        const QString path = m_dir->file(u"missing-browser"_s);
        start(path);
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
        QSKIP("execute permissions are a Unix file's");
#endif
        // There, but not executable: the system's reason, and nothing left waiting.
        m_dir->write(u"my browser"_s, "#!/bin/sh\nexit 0\n");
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
        QVERIFY(other.listen(QHostAddress::LocalHost, m_flow->redirectServer()->port()));
        start();
        QCOMPARE(signalsSeen(), QStringList{u"serverFailed"_s});
        QCOMPARE(m_record->reason, u"Socket Error # 10048\r\nAddress already in use."_s);
        QVERIFY(!m_flow->clipboardWatcher());
        QVERIFY(m_opened.isEmpty());
        QVERIFY(m_state.isEmpty());
    }

    void expired()
    {
        makeFlow(options(300));
        start();
        QTRY_COMPARE(signalsSeen(), (QStringList{u"waiting"_s, u"expired"_s}));
        QTRY_VERIFY(!m_flow->clipboardWatcher());
        QVERIFY(m_flow->redirectServer()->isActive());
        loadPage();
        clipboard()->setText(u"oauth:late"_s);
        QTest::qWait(200);
        QCOMPARE(signalsSeen().size(), 2);
        QCOMPARE(clipboard()->text(), u"oauth:late"_s);
    }

    void oneWatcherAtATime()
    {
        start();
        const QPointer<ClipboardWatcher> first = m_flow->clipboardWatcher();
        const QString older = m_state;
        start();
        QTRY_VERIFY(!first);
        QVERIFY(m_state != older);
        const QByteArray page = loadPage();
        QVERIFY(!page.contains(older.toLatin1()));
        QVERIFY(page.contains(m_state.toLatin1()));
        clipboard()->setText(u"oauth:tok3"_s);
        QTRY_VERIFY(signalsSeen().contains(u"accepted"_s));
        QCOMPARE(signalsSeen().count(u"validating"_s), 1);
    }

    void destroyedWhileValidating()
    {
        // A validation still waiting for its answer: the flow asks it to stop and waits for it,
        // and tells nothing more.
        QJsonObject slow = ValidAnswer;
        slow[u"delay"_s] = 30;
        m_host.setRoutes({{u"/oauth2/validate"_s, slow}});
        start();
        QTRY_COMPARE(m_flow->clipboardWatcher()->checks(), 1);
        loadPage();
        const auto requests = m_host.requests().size();
        clipboard()->setText(u"oauth:tok4"_s);
        QTRY_COMPARE(m_host.requests().size(), requests + 1);
        m_flow.reset(); // returns once the validation thread has ended
        QCoreApplication::processEvents();
        QCOMPARE(signalsSeen(), (QStringList{u"waiting"_s, u"validating"_s}));
    }
};

QTEST_MAIN(TestTokenRequest)
#include "test_token_request.moc"
