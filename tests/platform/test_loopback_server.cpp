// The loopback listener and its connections against real clients on real sockets: what they
// listen on, a port another listener holds, peers that end or reset mid-request, a large answer
// to a slow reader, the read limit, and sockets kept from the programs started meanwhile.
//   test_loopback_server hold: stays until its standard input ends (a program that inherits
// whatever it may).
#include "await_future.h"
#include "loopback_connection.h"
#include "loopback_server.h"
#include "raw_socket.h"

#include <QProcess>
#include <QTcpServer>
#include <QtTest>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <thread>
#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using lumo::LoopbackAddress;
using lumo::LoopbackConnection;
using lumo::LoopbackServer;
using lumo::test::RawSocket;

namespace {

#ifdef Q_OS_WIN
constexpr int AddressInUseCode = WSAEADDRINUSE;
#else
constexpr int AddressInUseCode = EADDRINUSE;
#endif

QHostAddress hostAddress(LoopbackAddress address)
{
    return QHostAddress(address == LoopbackAddress::IPv6 ? QHostAddress::LocalHostIPv6
                                                         : QHostAddress::LocalHost);
}

bool systemHasIpv6()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHostIPv6, 0);
}

// A predictable pattern, so that a byte lost, doubled or moved shows.
QByteArray pattern(qsizetype size)
{
    QByteArray out(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        out[i] = char((i * 7 + i / 251) & 0xff);
    return out;
}

struct Received
{
    QByteArray bytes;
    RawSocket::Read end = RawSocket::Read::Data;
};

// Everything until the peer closes or nothing comes for `timeoutMs`.
Received readToEnd(RawSocket &socket, int timeoutMs, std::chrono::milliseconds pause = 0ms)
{
    Received r;
    while ((r.end = socket.receive(r.bytes, timeoutMs)) == RawSocket::Read::Data) {
        if (pause > 0ms)
            std::this_thread::sleep_for(pause);
    }
    return r;
}

} // namespace

class TestLoopbackServer : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<LoopbackServer> m_server;

    // A server on 127.0.0.1 at a port of the system's choosing.
    void listen(LoopbackAddress address = LoopbackAddress::IPv4)
    {
        m_server = std::make_unique<LoopbackServer>();
        QVERIFY2(m_server->listen(address, 0, 16), qPrintable(m_server->errorString()));
    }

    // The next connection the server accepts, waited for.
    LoopbackConnection *nextConnection()
    {
        LoopbackConnection *connection = m_server->nextPendingConnection();
        for (int i = 0; !connection && i < 2000; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            connection = m_server->nextPendingConnection();
        }
        return connection;
    }

private Q_SLOTS:
    void cleanup() { m_server.reset(); }

    void listensOnTheLoopback_data()
    {
        QTest::addColumn<LoopbackAddress>("address");
        QTest::addColumn<QString>("reported");
        QTest::newRow("IPv4") << LoopbackAddress::IPv4 << u"127.0.0.1"_s;
        QTest::newRow("IPv6") << LoopbackAddress::IPv6 << u"::1"_s;
    }

    void listensOnTheLoopback()
    {
        QFETCH(LoopbackAddress, address);
        QFETCH(QString, reported);
        if (address == LoopbackAddress::IPv6 && !systemHasIpv6())
            QSKIP("this machine has no ::1");
        listen(address);
        QVERIFY(m_server->isListening());
        QCOMPARE(m_server->address(), reported);
        const quint16 port = m_server->port();
        QVERIFY(port != 0);
        QSignalSpy incoming(m_server.get(), &LoopbackServer::newConnection);
        RawSocket client(hostAddress(address), port);
        QVERIFY(client.isOpen());
        QTRY_VERIFY(!incoming.isEmpty());
        std::unique_ptr<LoopbackConnection> connection(m_server->nextPendingConnection());
        QVERIFY(connection);
        QVERIFY(connection->isOpen());
        // Closed, the port takes no connection.
        m_server->close();
        QVERIFY(!m_server->isListening());
        QVERIFY(m_server->address().isEmpty());
        QVERIFY(!RawSocket(hostAddress(address), port).isOpen());
    }

    void portTakenByAnotherListener_data()
    {
        QTest::addColumn<LoopbackAddress>("address");
        QTest::addColumn<bool>("takenByOurs"); // else by Qt's own server
        QTest::newRow("127.0.0.1, by Qt's server") << LoopbackAddress::IPv4 << false;
        QTest::newRow("127.0.0.1, by one of ours") << LoopbackAddress::IPv4 << true;
        QTest::newRow("::1, by Qt's server") << LoopbackAddress::IPv6 << false;
        QTest::newRow("::1, by one of ours") << LoopbackAddress::IPv6 << true;
    }

    void portTakenByAnotherListener()
    {
        QFETCH(LoopbackAddress, address);
        QFETCH(bool, takenByOurs);
        if (address == LoopbackAddress::IPv6 && !systemHasIpv6())
            QSKIP("this machine has no ::1");
        QTcpServer qtServer;
        LoopbackServer ours;
        quint16 port = 0;
        if (takenByOurs) {
            QVERIFY(ours.listen(address, 0, 16));
            port = ours.port();
        } else {
            QVERIFY(qtServer.listen(hostAddress(address), 0));
            port = qtServer.serverPort();
        }
        LoopbackServer second;
        QVERIFY(!second.listen(address, port, 16));
        QVERIFY(!second.isListening());
        QVERIFY(second.addressInUse());
        QCOMPARE(second.errorCode(), AddressInUseCode);
        QCOMPARE(second.errorString(), u"The bound address is already in use"_s);
        // The holder keeps its port: a connection still reaches it, not the one that tried.
        RawSocket client(hostAddress(address), port);
        QVERIFY(client.isOpen());
        if (takenByOurs) {
            QSignalSpy incoming(&ours, &LoopbackServer::newConnection);
            QTRY_VERIFY(!incoming.isEmpty());
            delete ours.nextPendingConnection();
        } else {
            QTRY_VERIFY(qtServer.hasPendingConnections());
        }
        // The other half of the loopback is free for it.
        const LoopbackAddress other =
            address == LoopbackAddress::IPv4 ? LoopbackAddress::IPv6 : LoopbackAddress::IPv4;
        if (other == LoopbackAddress::IPv4 || systemHasIpv6())
            QVERIFY2(second.listen(other, port, 16) || !second.addressInUse(),
                     qPrintable(second.errorString()));
    }

    void exchange()
    {
        // A request read as it comes, an answer written and the connection closed after it: the
        // peer reads all of it and then the end of the stream.
        listen();
        const quint16 port = m_server->port();
        auto client = std::async(std::launch::async, [port] {
            RawSocket socket(QHostAddress(QHostAddress::LocalHost), port);
            socket.send("ping\n");
            return readToEnd(socket, 20000);
        });
        LoopbackConnection *connection = nextConnection();
        QVERIFY(connection);
        QTRY_COMPARE(connection->received(), QByteArrayView("ping\n"));
        QSignalSpy ended(connection, &LoopbackConnection::disconnected);
        connection->write("pong ");
        connection->write(connection->received());
        connection->take(2);
        QCOMPARE(connection->received(), QByteArrayView("ng\n"));
        connection->closeAfterWriting();
        QVERIFY(connection->isClosing());
        connection->write("too late"); // nothing more goes out once closing
        QVERIFY(ended.isEmpty());      // signals come from the event loop, not from the calls
        const Received got = lumo::test::awaitServed(client);
        QCOMPARE(got.bytes, QByteArray("pong ping\n"));
        QCOMPARE(int(got.end), int(RawSocket::Read::Closed));
        QTRY_COMPARE(ended.size(), 1);
        QVERIFY(!connection->isOpen());
        delete connection;
    }

    void peerEndsMidRequest_data()
    {
        QTest::addColumn<bool>("reset"); // else the end of its stream
        QTest::newRow("ends its stream") << false;
        QTest::newRow("resets") << true;
    }

    void peerEndsMidRequest()
    {
        QFETCH(bool, reset);
        listen();
        RawSocket client(QHostAddress(QHostAddress::LocalHost), m_server->port());
        QVERIFY(client.isOpen());
        std::unique_ptr<LoopbackConnection> connection(nextConnection());
        QVERIFY(connection);
        QSignalSpy arrived(connection.get(), &LoopbackConnection::readyRead);
        QSignalSpy ended(connection.get(), &LoopbackConnection::disconnected);
        QVERIFY(client.send("GET / HT"));
        QTRY_COMPARE(connection->received(), QByteArrayView("GET / HT"));
        if (reset)
            client.reset();
        else
            client.close();
        QTRY_COMPARE(ended.size(), 1);
        QVERIFY(!connection->isOpen());
        QCOMPARE(connection->received(), QByteArrayView("GET / HT")); // kept for its owner
        // Nothing more comes of it.
        const qsizetype signalsSeen = arrived.size();
        connection->write("answer");
        connection->closeAfterWriting();
        QTest::qWait(100);
        QCOMPARE(arrived.size(), signalsSeen);
        QCOMPARE(ended.size(), 1);
    }

    void largeAnswerToASlowReader()
    {
        // Far more than the system's buffers hold: it goes out in pieces as the reader takes
        // them, in order and whole, and the close waits for the last piece.
        const QByteArray answer = pattern(24 * 1024 * 1024);
        listen();
        const quint16 port = m_server->port();
        std::atomic<bool> startReading{false};
        auto client = std::async(std::launch::async, [port, &startReading] {
            RawSocket socket(QHostAddress(QHostAddress::LocalHost), port);
            while (!startReading)
                std::this_thread::sleep_for(5ms);
            return readToEnd(socket, 20000, 1ms);
        });
        std::unique_ptr<LoopbackConnection> connection(nextConnection());
        QVERIFY(connection);
        QSignalSpy ended(connection.get(), &LoopbackConnection::disconnected);
        connection->write(QByteArrayView(answer).first(1000));
        connection->write(QByteArrayView(answer).sliced(1000));
        connection->closeAfterWriting();
        QCOMPARE(connection->bytesToWrite(), answer.size());
        // The system took what it could and the rest waits with us.
        QTRY_VERIFY(connection->bytesToWrite() < answer.size());
        QTest::qWait(200);
        QVERIFY(connection->bytesToWrite() > 0);
        QVERIFY(connection->isOpen());
        QVERIFY(ended.isEmpty());
        startReading = true;
        const Received got = lumo::test::awaitServed(client);
        QCOMPARE(got.bytes.size(), answer.size());
        QVERIFY(got.bytes == answer);
        QCOMPARE(int(got.end), int(RawSocket::Read::Closed));
        QTRY_COMPARE(ended.size(), 1);
        QCOMPARE(connection->bytesToWrite(), 0);
    }

    void readLimit()
    {
        // A peer sending far more than the limit: never more than the limit is held, the rest
        // waits in the system (and the peer), and comes as room is made, every byte in order.
        const QByteArray request = pattern(3 * 1024 * 1024 + 17);
        constexpr qsizetype Limit = 1000;
        listen();
        const quint16 port = m_server->port();
        std::atomic<bool> limitSet{false};
        auto client = std::async(std::launch::async, [port, &request, &limitSet] {
            RawSocket socket(QHostAddress(QHostAddress::LocalHost), port);
            while (!limitSet)
                std::this_thread::sleep_for(5ms);
            return socket.send(request);
        });
        std::unique_ptr<LoopbackConnection> connection(nextConnection());
        QVERIFY(connection);
        QCOMPARE(connection->readLimit(), LoopbackConnection::DefaultReadLimit);
        connection->setReadLimit(Limit);
        limitSet = true;
        qsizetype most = 0;
        connect(connection.get(), &LoopbackConnection::readyRead, this,
                [&] { most = qMax(most, connection->received().size()); });
        QTRY_COMPARE(connection->received().size(), Limit);
        QTest::qWait(200);
        QCOMPARE(connection->received().size(), Limit);
        QByteArray taken;
        QElapsedTimer waited;
        waited.start();
        while (taken.size() < request.size() && waited.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            taken += connection->received();
            connection->take(connection->received().size());
        }
        QVERIFY(lumo::test::awaitServed(client));
        QCOMPARE(taken.size(), request.size());
        QVERIFY(taken == request);
        QVERIFY(most <= Limit);
    }

    void abortDropsWhatWasNotSent()
    {
        listen();
        const quint16 port = m_server->port();
        auto client = std::async(std::launch::async, [port] {
            RawSocket socket(QHostAddress(QHostAddress::LocalHost), port);
            return readToEnd(socket, 20000);
        });
        std::unique_ptr<LoopbackConnection> connection(nextConnection());
        QVERIFY(connection);
        QSignalSpy ended(connection.get(), &LoopbackConnection::disconnected);
        connection->write("never sent");
        connection->abort();
        QVERIFY(!connection->isOpen());
        const Received got = lumo::test::awaitServed(client);
        QVERIFY(got.bytes.isEmpty());
        QCOMPARE(int(got.end), int(RawSocket::Read::Closed));
        QTest::qWait(100);
        QVERIFY(ended.isEmpty()); // the owner ended it and knows
    }

    void acceptsAsConnectionsAreTaken()
    {
        // No more wait with the server than it allows; the rest wait in the system and are
        // accepted as those are taken.
        listen();
        m_server->setMaxPendingConnections(2);
        std::vector<RawSocket> clients;
        for (int i = 0; i < 7; ++i) {
            clients.emplace_back(QHostAddress(QHostAddress::LocalHost), m_server->port());
            QVERIFY(clients.back().isOpen());
        }
        QSignalSpy incoming(m_server.get(), &LoopbackServer::newConnection);
        QVERIFY(incoming.wait(20000));
        QTest::qWait(200);
        std::vector<std::unique_ptr<LoopbackConnection>> taken;
        while (LoopbackConnection *c = m_server->nextPendingConnection())
            taken.emplace_back(c);
        QCOMPARE(int(taken.size()), 2);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                while (LoopbackConnection *c = m_server->nextPendingConnection())
                    taken.emplace_back(c);
                return taken.size() == clients.size();
            }(),
            20000);
    }

    void acceptingResumesWhenDescriptorsReturn()
    {
#ifdef Q_OS_WIN
        QSKIP("Winsock has no limit on sockets a test can reach");
#else
        // A peer waiting while the process has no descriptor left: accepting pauses, and
        // takes it once one is free again.
        listen();
        RawSocket client(QHostAddress(QHostAddress::LocalHost), m_server->port());
        QVERIFY(client.isOpen());
        QSignalSpy incoming(m_server.get(), &LoopbackServer::newConnection);
        rlimit limit{};
        QVERIFY(::getrlimit(RLIMIT_NOFILE, &limit) == 0);
        const rlimit saved = limit;
        const auto restore = qScopeGuard([&] { ::setrlimit(RLIMIT_NOFILE, &saved); });
        const int lowestFree = ::dup(0);
        QVERIFY(lowestFree >= 0);
        ::close(lowestFree);
        limit.rlim_cur = rlim_t(lowestFree);
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &limit) == 0);
        QTest::qWait(300);
        const bool acceptedWithoutDescriptors = !incoming.isEmpty();
        ::setrlimit(RLIMIT_NOFILE, &saved);
        QVERIFY(!acceptedWithoutDescriptors);
        QTRY_VERIFY(!incoming.isEmpty());
        std::unique_ptr<LoopbackConnection> connection(m_server->nextPendingConnection());
        QVERIFY(connection);
        QVERIFY(client.send("x"));
        QTRY_COMPARE(connection->received(), QByteArrayView("x"));
#endif
    }

    void notInheritedByProgramsStarted_data()
    {
        QTest::addColumn<bool>("connection"); // else the listening socket
        QTest::newRow("the listening socket") << false;
        QTest::newRow("an accepted connection") << true;
    }

    void notInheritedByProgramsStarted()
    {
        // A program started while they are open (a browser, the bot) holds none of them: the
        // port is free again once closed, and the peer reads the end of its stream.
        QFETCH(bool, connection);
        listen();
        const quint16 port = m_server->port();
        RawSocket client(QHostAddress(QHostAddress::LocalHost), port);
        QVERIFY(client.isOpen());
        std::unique_ptr<LoopbackConnection> accepted(nextConnection());
        QVERIFY(accepted);
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {u"hold"_s});
        QVERIFY(child.waitForStarted(30000));
        const auto endChild = qScopeGuard([&] {
            child.closeWriteChannel();
            if (!child.waitForFinished(30000))
                child.kill();
        });
        QVERIFY(child.waitForReadyRead(30000)); // it runs
        if (connection) {
            // Closed, not shut down: a copy of the socket in the child would keep the stream
            // open.
            accepted->abort();
            auto got =
                std::async(std::launch::async, [&client] { return readToEnd(client, 10000); });
            const Received r = lumo::test::awaitServed(got);
            QVERIFY(r.bytes.isEmpty());
            QCOMPARE(int(r.end), int(RawSocket::Read::Closed));
        } else {
            m_server->close();
            LoopbackServer again;
            QVERIFY2(again.listen(LoopbackAddress::IPv4, port, 16),
                     qPrintable(again.errorString()));
        }
        QVERIFY(child.state() == QProcess::Running); // still holding whatever it inherited
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (app.arguments().size() == 2 && app.arguments()[1] == u"hold"_s) {
        std::puts("holding");
        std::fflush(stdout);
        auto inputEnded = std::async(std::launch::async, [] {
            while (std::getchar() != EOF) {
            }
        });
        inputEnded.wait_for(std::chrono::minutes(1));
        std::_Exit(0); // without waiting for the reader, which may still block
    }
    TestLoopbackServer test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_loopback_server.moc"
