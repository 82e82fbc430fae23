/*
 * Drives a RedirectServer over real loopback sockets and checks what it answers, which tokens and
 * proofs it accepts, when it fails to listen and how it copes with slow or crowding clients. The
 * server lives on the test's thread, while the clients block on threads of their own and hand back
 * a Reply through a future. That future has to be awaited with awaitServed: a plain get() would
 * block the thread the server answers on. Each test function and each data row gets a fresh server
 * from init, and some tests replace it with one of other limits on the same port.
 */
#include "await_future.h"
#include "error.h"
#include "page_load.h"
#include "raw_socket.h"
#include "redirect_page.h"
#include "redirect_server.h"
#include "twitch_urls.h"

#include <QNetworkInterface>
#include <QProcess>
#include <QTcpServer>
#include <QTimeZone>
#include <QtTest>
#include <atomic>
#include <cerrno>
#include <chrono>
#ifdef Q_OS_UNIX
#include <sys/resource.h>
#include <unistd.h>
#endif
#include <future>
#include <thread>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using lumo::RedirectServer;

namespace {

// What a client saw. The two flags tell apart outcomes that all leave bytes empty: no connection,
// a connection closed without an answer, and a wait that ran out.
struct Reply
{
    QByteArray bytes;
    bool closedByServer = false;
    bool connected = false;
};

// A blocking client on its own thread, so that the server keeps running on this one.
std::future<Reply> request(const QHostAddress &address, quint16 port, QByteArray bytes,
                           std::chrono::milliseconds pauseBeforeSending = 0ms, int chunkDelayMs = 0)
{
    // Everything is captured by value, as the thread outlives this call. The async policy forces a
    // thread; a deferred task would run inside whichever thread waits for it.
    return std::async(std::launch::async, [=] {
        Reply reply;
        lumo::test::RawSocket socket(address, port);
        if (!socket.isOpen())
            return reply;
        reply.connected = true;
        std::this_thread::sleep_for(pauseBeforeSending);
        for (qsizetype sent = 0; sent < bytes.size();) {
            // With a delay the request goes out one byte at a time, otherwise all at once. Empty
            // bytes skip the loop, which makes a client that connects and only listens.
            const qsizetype chunk = chunkDelayMs ? 1 : bytes.size() - sent;
            if (!socket.send(QByteArrayView(bytes).sliced(sent, chunk)))
                break;
            sent += chunk;
            if (chunkDelayMs)
                std::this_thread::sleep_for(std::chrono::milliseconds(chunkDelayMs));
        }
        // Until the server closes, or 15 s without a byte.
        lumo::test::RawSocket::Read read;
        while ((read = socket.receive(reply.bytes, 15000)) == lumo::test::RawSocket::Read::Data) {
        }
        // Stays false when the wait ran out, so a test can tell that the server itself ended the
        // connection.
        reply.closedByServer = read == lumo::test::RawSocket::Read::Closed;
        return reply;
    });
}

// The value of the first header of that name, whatever its case, or an empty array when there is
// none. Only the part before the blank line is searched, so the page's text cannot match. The
// carriage return that the split leaves at a line's end goes with trimmed().
QByteArray header(const QByteArray &answer, const QByteArray &name)
{
    for (const QByteArray &line : answer.left(answer.indexOf("\r\n\r\n")).split('\n')) {
        if (line.toLower().startsWith(QByteArray(name.toLower() + ':')))
            return line.mid(name.size() + 1).trimmed();
    }
    return {};
}

const QByteArray Taken = "HTTP/1.1 200 OK\r\n";
// Ends after the code, so the reason phrase is left open.
const QByteArray Refused = "HTTP/1.1 403 ";

QByteArray bodyOf(const QByteArray &answer)
{
    return answer.mid(answer.indexOf("\r\n\r\n") + 4);
}

} // namespace

class TestRedirectServer : public QObject
{
    Q_OBJECT

private:
    // Kept for the whole test, so that a server built anew with other limits listens where the
    // clients expect it.
    quint16 m_port = 0;
    std::unique_ptr<RedirectServer> m_server;
    QHostAddress v4{QHostAddress::LocalHost};

private Q_SLOTS:
    // Qt Test runs this before each test function and each data row, and cleanup after it, so no
    // state or connection of one row reaches the next.
    void init()
    {
        m_port = lumo::test::freePort();
        RedirectServer::Limits limits;
        // Short enough for the idle client of slowAndManyClients to be closed long before its own
        // 15 s are over, yet far longer than the 40 ms between the bytes of the slow one.
        limits.idleTimeout = 1500ms;
        m_server = std::make_unique<RedirectServer>(m_port, limits);
        m_server->setActive(true);
    }
    void cleanup() { m_server.reset(); }

    void page()
    {
        const QString page = lumo::redirectPage();
        QVERIFY(page.startsWith(
            u"<html>\r\n<head>\r\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\r\n<title>パロリーLumo導入機</title>\r\n</head>\r\n<body>\r\n<p id=\"lumo-close\">このウィンドウは閉じて下さい。</p>\r\n<script type=\"text/javascript\">"_s));
        QVERIFY(page.endsWith(u"</body>\r\n</html>"_s));
        // Every line feed must follow a carriage return. The pattern needs a character before the
        // line feed, so it would miss one at the very start, which the check of the opening rules
        // out.
        QVERIFY(!page.contains(QRegularExpression(u"[^\\r]\\n"_s)));
        QVERIFY(page.contains(u"window.location.href"_s));
    }

    // The page is the answer whatever the path, with or without a Host header, and also for lines
    // that end in a bare line feed.
    void answers_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<bool>("head");
        QTest::newRow("GET /") << QByteArray("GET / HTTP/1.1\r\nHost: localhost\r\n\r\n") << false;
        QTest::newRow("GET favicon")
            << QByteArray("GET /favicon.ico HTTP/1.1\r\nHost: localhost\r\n\r\n") << false;
        QTest::newRow("GET about:blank")
            << QByteArray("GET /+about:blank?x=1 HTTP/1.1\r\n\r\n") << false;
        QTest::newRow("GET http/1.0 bare lf") << QByteArray("GET /a HTTP/1.0\n\n") << false;
        QTest::newRow("HEAD") << QByteArray("HEAD /x HTTP/1.1\r\n\r\n") << true;
    }

    void answers()
    {
        QFETCH(QByteArray, request);
        QFETCH(bool, head);
        // The fetched variable hides the function of the same name, hence the leading colons.
        auto f = ::request(v4, m_port, request);
        const Reply reply = lumo::test::awaitServed(f);
        QVERIFY(reply.closedByServer);
        const QByteArray &a = reply.bytes;
        QVERIFY(a.startsWith("HTTP/1.1 200 OK\r\n"));
        QCOMPARE(header(a, "Connection"), QByteArray("close"));
        QCOMPARE(header(a, "Content-Type"), QByteArray("text/html; charset=UTF-8"));
        QVERIFY(header(a, "Content-Encoding").isEmpty());
        // The C locale reads the English day and month names whatever language the system runs in.
        QDateTime date = QLocale::c().toDateTime(QString::fromLatin1(header(a, "Date")),
                                                 u"ddd, dd MMM yyyy hh:mm:ss 'GMT'"_s);
        // The quoted GMT in the format is matched as plain text, so the parsed time counts as
        // local. Without this step, a machine nine hours ahead of UTC would see the date nine
        // hours off.
        date.setTimeSpec(Qt::UTC);
        QVERIFY(qAbs(date.secsTo(QDateTime::currentDateTimeUtc())) < 60);
        const QByteArray page = lumo::redirectPageUtf8();
        // A HEAD answer states a length of 0, not the length the page would have.
        QCOMPARE(header(a, "Content-Length"),
                 head ? QByteArray("0") : QByteArray::number(page.size()));
        QCOMPARE(bodyOf(a), head ? QByteArray() : page);
        QVERIFY(page.size() > lumo::redirectPage().size()); // three bytes per Japanese character
    }

    // A token is taken from a POST to /token with one Host naming the loopback and this port, one
    // Origin that matches it, a length, one state equal to the running one and a usable token.
    // Many of the refused rows change a single thing in such a request, so that the refusal can
    // come from nothing else.
    void handOver_data()
    {
        // What the page's script sends of the running request, and what else may come. %1 stands
        // for the port, %S for the running state and %N for the body's length.
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QString>("delivered");
        QTest::addColumn<bool>("proven");
        const QByteArray post = "POST /token HTTP/1.1\r\nHost: localhost:%1\r\n"
                                "Origin: http://localhost:%1\r\nContent-Length: %N\r\n\r\n";
        const QByteArray form = "token=tok1&state=%S";
        const QByteArray ok = Taken, refused = Refused;
        QTest::newRow("the page's POST") << post << form << ok << u"tok1"_s << false;
        QTest::newRow("at 127.0.0.1")
            << QByteArray("POST /token HTTP/1.1\r\nHost: 127.0.0.1:%1\r\nOrigin: "
                          "http://127.0.0.1:%1\r\nContent-Length: %N\r\n\r\n")
            << form << ok << u"tok1"_s << false;
        QTest::newRow("at [::1], the state last")
            << QByteArray("POST /token HTTP/1.1\r\nHost: [::1]:%1\r\nOrigin: http://[::1]:%1\r\n"
                          "Content-Length: %N\r\n\r\n")
            << QByteArray("state=%S&token=Tok2") << ok << u"Tok2"_s << false;
        QTest::newRow("another state")
            << post << QByteArray("token=tok1&state=Ab0-_zZ9aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa")
            << refused << QString() << false;
        QTest::newRow("no state") << post << QByteArray("token=tok1") << refused << QString()
                                  << false;
        QTest::newRow("an empty state")
            << post << QByteArray("token=tok1&state=") << refused << QString() << false;
        // Both copies are right, and the request is refused all the same: a state has to come
        // exactly once.
        QTest::newRow("the state twice")
            << post << QByteArray("token=tok1&state=%S&state=%S") << refused << QString() << false;
        // The running state with one character more, which a comparison of the beginning alone
        // would let through.
        QTest::newRow("the state and more")
            << post << QByteArray("token=tok1&state=%Sx") << refused << QString() << false;
        QTest::newRow("no token") << post << QByteArray("state=%S") << refused << QString()
                                  << false;
        QTest::newRow("an empty token")
            << post << QByteArray("token=&state=%S") << refused << QString() << false;
        // Decodes to tok1, a line break and "X: y", the shape of a further header line. The whole
        // request is refused; the token is not cut at the break.
        QTest::newRow("a token with a line break")
            << post << QByteArray("token=tok1%0D%0AX%3A%20y&state=%S") << refused << QString()
            << false;
        QTest::newRow("no Origin")
            << QByteArray("POST /token HTTP/1.1\r\nHost: localhost:%1\r\nContent-Length: "
                          "%N\r\n\r\n")
            << form << refused << QString() << false;
        QTest::newRow("a page of another port")
            << QByteArray("POST /token HTTP/1.1\r\nHost: localhost:%1\r\nOrigin: "
                          "http://localhost:1\r\nContent-Length: %N\r\n\r\n")
            << form << refused << QString() << false;
        QTest::newRow("another site")
            << QByteArray("POST /token HTTP/1.1\r\nHost: localhost:%1\r\nOrigin: "
                          "https://example.com\r\nContent-Length: %N\r\n\r\n")
            << form << refused << QString() << false;
        // Browsers send the word null for pages without an origin of their own, such as sandboxed
        // frames.
        QTest::newRow("an opaque origin")
            << QByteArray("POST /token HTTP/1.1\r\nHost: localhost:%1\r\nOrigin: null\r\n"
                          "Content-Length: %N\r\n\r\n")
            << form << refused << QString() << false;
        // Both headers are right, but a repeated Origin is refused like a repeated Host.
        QTest::newRow("two origins")
            << QByteArray("POST /token HTTP/1.1\r\nHost: localhost:%1\r\nOrigin: "
                          "http://localhost:%1\r\nOrigin: http://localhost:%1\r\n"
                          "Content-Length: %N\r\n\r\n")
            << form << refused << QString() << false;
        // Two Host headers: a proxy or a rebinding page may have put the second; which one names
        // the site the browser was on is unknown, even when one names us.
        QTest::newRow("two hosts")
            << QByteArray("POST /token HTTP/1.1\r\nHost: localhost:%1\r\nHost: localhost:%1\r\n"
                          "Origin: http://localhost:%1\r\nContent-Length: %N\r\n\r\n")
            << form << refused << QString() << false;
        // The first Host is right and the second is not, so a server that looked at the first one
        // only would accept this proof.
        QTest::newRow("a proof with two hosts")
            << QByteArray("GET /state?state=%S HTTP/1.1\r\nHost: localhost:%1\r\n"
                          "Host: rebound.example:%1\r\nSec-Fetch-Site: same-origin\r\n\r\n")
            << QByteArray() << refused << QString() << false;
        // Host and Origin agree with each other here, as they do when a foreign name is made to
        // resolve to the loopback. Comparing the two is therefore not enough: the name itself must
        // be one of the loopback's.
        QTest::newRow("another name for the loopback")
            << QByteArray("POST /token HTTP/1.1\r\nHost: rebound.example:%1\r\nOrigin: "
                          "http://rebound.example:%1\r\nContent-Length: %N\r\n\r\n")
            << form << refused << QString() << false;
        QTest::newRow("another path")
            << QByteArray("POST / HTTP/1.1\r\nHost: localhost:%1\r\nOrigin: "
                          "http://localhost:%1\r\nContent-Length: %N\r\n\r\n")
            << form << refused << QString() << false;
        // The body is sent, but without a length the server cannot know where it ends, so it asks
        // for one instead of guessing.
        QTest::newRow("no length")
            << QByteArray("POST /token HTTP/1.1\r\nHost: localhost:%1\r\nOrigin: "
                          "http://localhost:%1\r\n\r\n")
            << form << QByteArray("HTTP/1.1 411 ") << QString() << false;
        QTest::newRow("chunked") << QByteArray(
                                        "POST /token HTTP/1.1\r\nHost: localhost:%1\r\nOrigin: "
                                        "http://localhost:%1\r\nTransfer-Encoding: chunked\r\n\r\n")
                                 << QByteArray("5\r\nhello\r\n0\r\n\r\n")
                                 << QByteArray("HTTP/1.1 411 ") << QString() << false;
        // Token and state are right; the padding alone, over 1024 bytes with its name, brings the
        // refusal.
        QTest::newRow("a body over the cap")
            << post << QByteArray(form + "&pad=" + QByteArray(1024, 'a'))
            << QByteArray("HTTP/1.1 413 ") << QString() << false;
        // A proof is a GET that carries the state and no token: it is answered with 200 and
        // announced by stateProven, while tokenDelivered stays silent.
        QTest::newRow("the page's proof")
            << QByteArray("GET /state?state=%S HTTP/1.1\r\nHost: localhost:%1\r\n"
                          "Sec-Fetch-Site: same-origin\r\n\r\n")
            << QByteArray() << ok << QString() << true;
        // One character ahead of the running state, the counterpart of the row that adds one
        // behind it.
        QTest::newRow("a proof of another state")
            << QByteArray("GET /state?state=x%S HTTP/1.1\r\nHost: localhost:%1\r\n\r\n")
            << QByteArray() << refused << QString() << false;
        QTest::newRow("a proof from another site's page")
            << QByteArray("GET /state?state=%S HTTP/1.1\r\nHost: localhost:%1\r\n"
                          "Sec-Fetch-Site: cross-site\r\n\r\n")
            << QByteArray() << refused << QString() << false;
        QTest::newRow("a proof at another name for the loopback")
            << QByteArray("GET /state?state=%S HTTP/1.1\r\nHost: rebound.example:%1\r\n\r\n")
            << QByteArray() << refused << QString() << false;
        // The right state at another path than /state: the page is served, but nothing counts as
        // proven.
        QTest::newRow("a page load")
            << QByteArray("GET /?state=%S HTTP/1.1\r\nHost: localhost:%1\r\n\r\n") << QByteArray()
            << ok << QString() << false;
    }

    // Sends the row's request three times: while its state is running, again after the first
    // answer, and once more when no request is running. The spies count over all three, so the
    // later numbers include the earlier ones.
    void handOver()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, status);
        QFETCH(QString, delivered);
        QFETCH(bool, proven);
        const QString state = lumo::newRequestState();
        m_server->setRequestState(state);
        // The spies have to exist before the request goes out, as they record only what is emitted
        // after their making.
        QSignalSpy deliveries(m_server.get(), &RedirectServer::tokenDelivered);
        QSignalSpy proofs(m_server.get(), &RedirectServer::stateProven);
        // The body is filled in first, because %N must count the real state and not the two
        // characters of its marker.
        body.replace("%S", state.toLatin1());
        request.replace("%S", state.toLatin1())
            .replace("%1", QByteArray::number(m_port))
            .replace("%N", QByteArray::number(body.size()));
        auto f = ::request(v4, m_port, request + body);
        const Reply reply = lumo::test::awaitServed(f);
        QVERIFY2(reply.bytes.startsWith(status), reply.bytes.left(40).constData());
        QVERIFY(reply.closedByServer);
        QCOMPARE(deliveries.size(), delivered.isEmpty() ? 0 : 1);
        if (!delivered.isEmpty())
            QCOMPARE(deliveries.first().first().toString(), delivered);
        QCOMPARE(proofs.size(), proven ? 1 : 0);

        // Once: the same request again is refused, and so is a proof, once a token was taken.
        auto again = ::request(v4, m_port, request + body);
        const QByteArray second = lumo::test::awaitServed(again).bytes;
        // A row that delivered tok1 now gets 403, and its count stays at 1, since the token used
        // the state up. A row that only proved the state gets 200 again, and its count goes to 2.
        // Rows refused the first time are checked by the counts alone.
        if (!delivered.isEmpty() || proven)
            QVERIFY2(second.startsWith(delivered.isEmpty() ? Taken : Refused),
                     second.left(40).constData());
        QCOMPARE(deliveries.size(), delivered.isEmpty() ? 0 : 1);
        QCOMPARE(proofs.size(), proven ? 2 : 0);

        // No request running: nothing is taken, whatever state it names.
        m_server->setRequestState({});
        auto none = ::request(v4, m_port, request + body);
        const QByteArray last = lumo::test::awaitServed(none).bytes;
        // The proof that passed twice fails now, so it was the running state that let it through;
        // the counts stay where they were.
        if (!delivered.isEmpty() || proven)
            QVERIFY2(last.startsWith(Refused), last.left(40).constData());
        QCOMPARE(deliveries.size(), delivered.isEmpty() ? 0 : 1);
        QCOMPARE(proofs.size(), proven ? 2 : 0);
    }

    void olderStateRefused()
    {
        // The first request's page, answered after a second request began: its state is over.
        const QString older = lumo::newRequestState();
        m_server->setRequestState(older);
        // Setting a state replaces the one before at once; the two are not valid side by side.
        m_server->setRequestState(lumo::newRequestState());
        QSignalSpy deliveries(m_server.get(), &RedirectServer::tokenDelivered);
        const QByteArray host = "localhost:" + QByteArray::number(m_port);
        // Host, port and token are as a good request has them, so the 403 can only come from the
        // old state.
        QVERIFY(
            lumo::test::deliverToken(m_port, host, older, u"tok1"_s).startsWith("HTTP/1.1 403 "));
        QVERIFY(lumo::test::proveState(m_port, host, older).startsWith("HTTP/1.1 403 "));
        QCOMPARE(deliveries.size(), 0);
    }

    void pageCarriesNoState()
    {
        // Anything that can load the page must not learn the state from it.
        const QString state = lumo::newRequestState();
        m_server->setRequestState(state);
        for (const QByteArray &host : {QByteArray("localhost:"), QByteArray("127.0.0.1:")}) {
            const QByteArray page = lumo::test::loadPage(m_port, host + QByteArray::number(m_port),
                                                         "Sec-Fetch-Dest: document\r\n");
            // Equal to the fixed page byte for byte, so nothing of the running request is written
            // into it. The next check covers the headers too.
            QCOMPARE(bodyOf(page), lumo::redirectPageUtf8());
            QVERIFY(!page.contains(state.toLatin1()));
        }
    }

    void otherMethodsAndBadRequests_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("status");
        QTest::newRow("PUT") << QByteArray("PUT / HTTP/1.1\r\n\r\n") << QByteArray("HTTP/1.1 405 ");
        QTest::newRow("DELETE") << QByteArray("DELETE / HTTP/1.1\r\n\r\n")
                                << QByteArray("HTTP/1.1 405 ");
        QTest::newRow("garbage") << QByteArray("\x01\x02\xff\xfe\r\n\r\n")
                                 << QByteArray("HTTP/1.1 400 ");
        // A single header of 64 KiB goes over the limit for headers, which has a status of its
        // own, 431.
        QTest::newRow("huge header")
            << (QByteArray("GET / HTTP/1.1\r\nX: ") + QByteArray(64 * 1024, 'a') + "\r\n\r\n")
            << QByteArray("HTTP/1.1 431 ");
        // Declares 100 MiB and sends three bytes. The answer must come from the declared length
        // alone, for a server that waited for the body would not answer in time. It also shows
        // that the size is judged before the path, which would give 403.
        QTest::newRow("huge body")
            << QByteArray("POST / HTTP/1.1\r\nContent-Length: 104857600\r\n\r\nabc")
            << QByteArray("HTTP/1.1 413 ");
    }

    void otherMethodsAndBadRequests()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, status);
        auto f = ::request(v4, m_port, request);
        const Reply reply = lumo::test::awaitServed(f);
        QVERIFY2(reply.bytes.startsWith(status), reply.bytes.left(40).constData());
        QVERIFY(reply.closedByServer);
        // An error answer must not carry the page, whose script would otherwise run in the
        // browser.
        QVERIFY(!reply.bytes.contains("<html>"));
    }

    void listensOnLoopbackOnly()
    {
        // Where the system has ::1, the browser may well use it: it must be served there.
        QTcpServer v6probe;
        // Port 0 lets the system pick one, so a failure here means that there is no ::1 and not
        // that a port is taken.
        if (v6probe.listen(QHostAddress::LocalHostIPv6, 0)) {
            v6probe.close();
            auto f6 = request(QHostAddress(QHostAddress::LocalHostIPv6), m_port,
                              "GET / HTTP/1.1\r\n\r\n");
            const Reply r6 = lumo::test::awaitServed(f6);
            QVERIFY(r6.connected);
            QVERIFY(r6.bytes.startsWith("HTTP/1.1 200 OK"));
        }
        const QStringList addresses = m_server->addresses();
        QVERIFY(addresses.contains(u"127.0.0.1"_s));
        for (const QString &a : addresses)
            QVERIFY2(QHostAddress(a).isLoopback(), qPrintable(a));
        // Ends up as the last IPv4 address of this machine that is not a loopback one. A
        // connection to it must not even open, which holds only if the server is not bound to all
        // interfaces.
        QHostAddress outside;
        for (const QHostAddress &a : QNetworkInterface::allAddresses()) {
            if (!a.isLoopback() && a.protocol() == QAbstractSocket::IPv4Protocol)
                outside = a;
        }
        if (outside.isNull())
            QSKIP("this machine has no non-loopback IPv4 address");
        auto f = request(outside, m_port, "GET / HTTP/1.1\r\n\r\n");
        QVERIFY(!lumo::test::awaitServed(f).connected);
    }

    void activationIsIdempotentAndBusyPortFails()
    {
        const auto before = m_server->addresses();
        // A second activation keeps the sockets it has: binding its own port again would fail as
        // busy.
        m_server->setActive(true);
        QCOMPARE(m_server->addresses(), before);
        m_server->setActive(false);
        m_server->setActive(false);
        QVERIFY(!m_server->isActive());

        QTcpServer other;
        // Works only because the server has let go of the port just before.
        QVERIFY(other.listen(QHostAddress::LocalHost, m_port));
        try {
            m_server->setActive(true);
            QFAIL("a busy port must fail");
        } catch (const lumo::Error &e) {
            QCOMPARE(e.message(), u"Socket Error # 10048\r\nAddress already in use."_s);
        }
        // A failed activation leaves the server off but usable, as the activation after the port
        // is free shows.
        QVERIFY(!m_server->isActive());
        other.close();
        m_server->setActive(true);
        QVERIFY(m_server->isActive());
    }

    void slowAndManyClients()
    {
        // A client that sends nothing, and one that trickles its request, block nobody.
        auto idle = request(v4, m_port, {}, 0ms);
        // The request has 22 bytes, so at 40 ms each it takes about 0.9 s. Every byte comes well
        // within the idle limit.
        auto slow = request(v4, m_port, "GET /slow HTTP/1.1\r\n\r\n", 0ms, 40);
        std::vector<std::future<Reply>> many;
        for (int i = 0; i < 200; ++i)
            many.push_back(request(v4, m_port, "GET /many HTTP/1.1\r\n\r\n"));
        // The crowd is awaited first, while the silent client and perhaps the slow one still hold
        // their connections.
        for (auto &f : many)
            QVERIFY(lumo::test::awaitServed(f).bytes.startsWith("HTTP/1.1 200 OK"));
        QVERIFY(lumo::test::awaitServed(slow).bytes.startsWith("HTTP/1.1 200 OK"));
        // The idle connection is closed once its time is up, without an answer.
        const Reply r = lumo::test::awaitServed(idle);
        // Closed by the server and not given up by the client, whose own wait would leave this
        // flag false.
        QVERIFY(r.closedByServer);
        QVERIFY(r.bytes.isEmpty());
    }

    void servesWhenIpv6IsOff()
    {
        // A network namespace whose loopback has IPv6 turned off, as some VPN guides advise:
        // binding ::1 fails there, and the page is served on 127.0.0.1 alone.
#ifdef Q_OS_WIN
        QSKIP("network namespaces are Linux's: no loopback without IPv6 to make on Windows");
#endif
        // sh -c takes the argument after the script as $0, here the probe's path. exec puts the
        // probe in the shell's place, so exit code and output are its own. The fixed port cannot
        // be taken, as the new namespace holds no other program.
        const QString script =
            u"ip link set lo up && echo 1 > /proc/sys/net/ipv6/conf/lo/disable_ipv6 && "
            u"exec \"$0\" --check 13515"_s;
        QProcess probe;
        probe.start(u"unshare"_s,
                    {u"-n"_s, u"sh"_s, u"-c"_s, script, QStringLiteral(LUMO_REDIRECT_PROBE)});
        // Longer than the 10 s after which the probe gives up by itself.
        QVERIFY(probe.waitForFinished(30000));
        const QByteArray said = probe.readAllStandardOutput() + probe.readAllStandardError();
        // Skips only if the probe never got as far as listening or failing to, for example where
        // unshare is not permitted. An ERROR line is the server's own failure and goes on to the
        // check below.
        if (probe.exitCode() != 0 && !said.contains("READY") && !said.contains("ERROR"))
            QSKIP(qPrintable(u"no network namespace with IPv6 turned off here: "_s +
                             QString::fromLocal8Bit(said.trimmed())));
        QVERIFY2(said.contains("READY\nANSWER HTTP/1.1 200 OK"), said.constData());
    }

    void listenFailures_data()
    {
        // What keeps the server from listening, and the message the user is shown: the
        // system's error number, and Qt's words for it.
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("message");
        const QString inUse = u"Socket Error # 10048\r\nAddress already in use."_s;
        QTest::newRow("127.0.0.1 taken") << u"ipv4"_s << inUse;
        QTest::newRow("::1 taken") << u"ipv6"_s << inUse;
        QTest::newRow("no descriptor left")
            << u"descriptors"_s << u"Socket Error # %1\r\nOut of resources"_s.arg(EMFILE);
    }

    void listenFailures()
    {
        QFETCH(QString, cause);
        QFETCH(QString, message);
        // init has already turned the server on; its port must be free for the other listener, and
        // its descriptors closed before they are counted.
        m_server->setActive(false);
        QTcpServer other;
#ifdef Q_OS_UNIX
        rlimit limit{};
        QVERIFY(::getrlimit(RLIMIT_NOFILE, &limit) == 0);
        const rlimit saved = limit;
        // The checks below leave the function when they fail. The guard lifts the limit then too,
        // or the tests that follow would run without descriptors.
        const auto restore = qScopeGuard([&] { ::setrlimit(RLIMIT_NOFILE, &saved); });
#endif
        if (cause == u"ipv4"_s) {
            QVERIFY(other.listen(QHostAddress::LocalHost, m_port));
        } else if (cause == u"ipv6"_s) {
            if (!other.listen(QHostAddress::LocalHostIPv6, m_port))
                QSKIP("this machine has no ::1");
        } else {
#ifdef Q_OS_UNIX
            // Every descriptor below the limit in use: the lowest free one is the limit.
            const int lowestFree = ::dup(0);
            // dup returns the lowest free number. If 0 to 22 are in use it returns 23, and a limit
            // of 23 allows only numbers below 23, so that the next socket fails with EMFILE.
            QVERIFY(lowestFree >= 0);
            ::close(lowestFree);
            // Only the soft limit is lowered, which a process may raise again up to the hard one.
            limit.rlim_cur = rlim_t(lowestFree);
            QVERIFY(::setrlimit(RLIMIT_NOFILE, &limit) == 0);
#else
            QSKIP("Winsock has no limit on sockets a test can reach");
#endif
        }
        QString shown;
        try {
            m_server->setActive(true);
        } catch (const lumo::Error &e) {
            shown = e.message();
        }
#ifdef Q_OS_UNIX
        ::setrlimit(RLIMIT_NOFILE, &saved);
#endif
        // Stays empty if nothing was thrown, and then differs from every expected message.
        QCOMPARE(shown, message);
        QVERIFY(!m_server->isActive());
        QVERIFY(m_server->addresses().isEmpty());
        // Once the cause is gone, the same server listens.
        other.close();
        m_server->setActive(true);
        QVERIFY(m_server->isActive());
        auto f = request(v4, m_port, "GET / HTTP/1.1\r\n\r\n");
        QVERIFY(lumo::test::awaitServed(f).bytes.startsWith("HTTP/1.1 200 OK"));
    }

    void answersAPeerThatEndedItsSide_data()
    {
        // A client may end its sending side once its request is out (some tools do); it still
        // reads the answer. One that ends in the middle of its request is let go unanswered.
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("status");
        QTest::newRow("a whole request") << QByteArray("GET / HTTP/1.1\r\nHost: localhost\r\n\r\n")
                                         << QByteArray("HTTP/1.1 200 OK\r\n");
        // An empty status stands for a connection closed without a single byte of answer.
        QTest::newRow("half a request")
            << QByteArray("GET / HTTP/1.1\r\nHost: loc") << QByteArray();
        // Six of the forty promised bytes arrive before the stream ends, so the body can never be
        // completed.
        QTest::newRow("a POST without its body")
            << QByteArray("POST /token HTTP/1.1\r\nContent-Length: 40\r\n\r\ntoken=")
            << QByteArray();
    }

    void answersAPeerThatEndedItsSide()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, status);
        // Longer than the client waits: only the end of its stream can close it in time.
        m_server.reset();
        RedirectServer::Limits limits;
        limits.idleTimeout = 60s;
        limits.requestDeadline = 60s;
        m_server = std::make_unique<RedirectServer>(m_port, limits);
        m_server->setActive(true);
        // request() never ends its sending side, so this test has a client of its own. It sends
        // everything, ends the sending and goes on reading.
        auto f = std::async(std::launch::async, [this, request] {
            Reply reply;
            lumo::test::RawSocket socket(v4, m_port);
            reply.connected = socket.isOpen() && socket.send(request);
            socket.shutdownSending();
            lumo::test::RawSocket::Read read;
            while ((read = socket.receive(reply.bytes, 15000)) ==
                   lumo::test::RawSocket::Read::Data) {
            }
            reply.closedByServer = read == lumo::test::RawSocket::Read::Closed;
            return reply;
        });
        const Reply reply = lumo::test::awaitServed(f);
        QVERIFY(reply.connected);
        QVERIFY(reply.closedByServer);
        QVERIFY2(status.isEmpty() ? reply.bytes.isEmpty() : reply.bytes.startsWith(status),
                 reply.bytes.left(40).constData());
        // The whole page has to arrive: the end of the client's stream must not cut the answer
        // short.
        if (!status.isEmpty())
            QVERIFY(reply.bytes.endsWith(lumo::redirectPageUtf8()));
    }

    void tricklersCannotLockTheBrowserOut()
    {
        // 600 connections, more than the server keeps open: half send nothing, half trickle a
        // byte every 300 ms, which keeps their idle timer from ever firing. The browser's request
        // is served all the same, and the deadline ends every trickler.
        m_server.reset();
        RedirectServer::Limits limits;
        // Counts for the request as a whole, unlike the idle limit, which starts over with every
        // byte that comes in.
        limits.requestDeadline = 2s;
        m_server = std::make_unique<RedirectServer>(m_port, limits);
        m_server->setActive(true);

        std::atomic<bool> stop{false};
        // Shared between the crowd's thread and the test's, hence atomic.
        std::atomic<int> opened{0}, trickling{0}, endedByServer{0};
        std::thread crowd([&] {
            std::vector<lumo::test::RawSocket> idle, tricklers;
            // Even numbers go to the silent half and odd ones to the tricklers, 300 each when all
            // of them open.
            for (int i = 0; i < 600; ++i) {
                lumo::test::RawSocket socket(v4, m_port);
                if (!socket.isOpen())
                    continue;
                ++opened;
                (i % 2 ? tricklers : idle).push_back(std::move(socket));
            }
            trickling = int(tricklers.size());
            const char request[] = "GET /trickle HTTP/1.1\r\nX: ";
            for (size_t step = 0; !stop; ++step) {
                for (auto &socket : tricklers) {
                    if (!socket.isOpen())
                        continue;
                    const char byte = step < 28 ? request[step] : 'a';
                    // A failing send is how the thread learns that the server has closed the
                    // connection. The socket is closed at once, so that each is counted a single
                    // time.
                    if (!socket.send(QByteArrayView(&byte, 1))) {
                        socket.close();
                        ++endedByServer;
                    }
                }
                std::this_thread::sleep_for(300ms);
            }
        });
        // All 600 are connected and the server has seen them before the browser comes.
        QTRY_COMPARE_WITH_TIMEOUT(opened.load(), 600, 20000);
        // A connection is open for the client as soon as the system has queued it, perhaps before
        // the server has accepted it. The pause lets the server take in the whole crowd.
        QTest::qWait(500);
        auto browser = request(v4, m_port, "GET /#access_token=abc&scope HTTP/1.1\r\n\r\n");
        const Reply r = lumo::test::awaitServed(browser);
        QVERIFY(r.bytes.startsWith("HTTP/1.1 200 OK"));
        QVERIFY(r.bytes.endsWith(lumo::redirectPageUtf8()));
        // Every trickler still open is closed by its deadline, although it keeps sending.
        QTRY_COMPARE_WITH_TIMEOUT(endedByServer.load(), trickling.load(), 30000);
        // Has to come before join, because the crowd's loop runs until it sees this flag.
        stop = true;
        crowd.join();
    }
};

// Makes a QCoreApplication only: the server needs an event loop but no display.
QTEST_GUILESS_MAIN(TestRedirectServer)
#include "test_redirect_server.moc"
