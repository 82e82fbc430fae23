// The redirect page server under load, with real sockets on the loopback address: many
// concurrent clients, slow clients holding connections, huge headers and bodies, garbage. A
// probe measures how fast a normal request is answered all along; memory must stay bounded.
#include "redirect_page.h"

#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QtTest>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

int connectTo(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

QByteArray readAll(int fd, int timeoutMs = 10000)
{
    QByteArray out;
    char buffer[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            break;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        out.append(buffer, n);
    }
    return out;
}

// A normal request, answered in full; returns the answer.
QByteArray get(quint16 port, const char *path = "/")
{
    const int fd = connectTo(port);
    if (fd < 0)
        return {};
    const QByteArray request = "GET " + QByteArray(path) + " HTTP/1.1\r\nHost: localhost\r\n\r\n";
    sendAll(fd, request.constData(), size_t(request.size()));
    QByteArray answer = readAll(fd);
    ::close(fd);
    return answer;
}

// A figure of /proc/<pid>/status in KiB, such as VmRSS (resident now) or VmHWM (peak).
qint64 memoryKiB(qint64 pid, const QByteArray &field)
{
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(QByteArray(field + ':')))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

} // namespace

class TestRedirectStress : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void underLoad()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 port = probe.serverPort();
        probe.close();
        // The server runs in a process of its own, so that its memory is measured alone.
        QProcess server;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"ASAN_OPTIONS"_s, u"detect_leaks=0:quarantine_size_mb=8"_s);
        server.setProcessEnvironment(env);
        server.start(QStringLiteral(LUMO_REDIRECT_PROBE), {QString::number(port)});
        QVERIFY(server.waitForReadyRead(20000));
        QCOMPARE(server.readLine().trimmed(), QByteArray("READY"));
        const qint64 pid = server.processId();
        const QByteArray page = lumo::RedirectPageUtf8();
        const qint64 rssBefore = memoryKiB(pid, "VmRSS");

        std::atomic<bool> stop{false};
        std::atomic<int> ok{0}, failed{0};
        std::vector<std::thread> threads;

        // 100 slow clients: half a request each, then silence until the end.
        std::vector<int> slow;
        std::atomic<int> slowConnected{0};
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i) {
                const int fd = connectTo(port);
                if (fd < 0)
                    continue;
                sendAll(fd, "GET /slow HTTP/1.1\r\nHost: lo", 28);
                slow.push_back(fd);
                ++slowConnected;
            }
        });
        // Huge headers, a 100 MiB body, garbage.
        threads.emplace_back([&] {
            const QByteArray huge =
                "GET / HTTP/1.1\r\nX-Big: " + QByteArray(1 << 20, 'h') + "\r\n\r\n";
            for (int i = 0; i < 5 && !stop; ++i) {
                const int fd = connectTo(port);
                sendAll(fd, huge.constData(), size_t(huge.size()));
                readAll(fd, 2000);
                ::close(fd);
            }
        });
        threads.emplace_back([&] {
            const int fd = connectTo(port);
            const QByteArray head = "POST / HTTP/1.1\r\nContent-Length: 104857600\r\n\r\n";
            sendAll(fd, head.constData(), size_t(head.size()));
            const QByteArray chunk(1 << 20, 'b');
            for (int i = 0; i < 100 && !stop; ++i) {
                if (!sendAll(fd, chunk.constData(), size_t(chunk.size())))
                    break; // answered 413 and closed: the rest is not read
            }
            ::close(fd);
        });
        threads.emplace_back([&] {
            std::mt19937 random(42);
            for (int i = 0; i < 200 && !stop; ++i) {
                QByteArray junk(int(random() % 4096) + 1, Qt::Uninitialized);
                for (char &c : junk)
                    c = char(random());
                const int fd = connectTo(port);
                sendAll(fd, junk.constData(), size_t(junk.size()));
                ::close(fd);
            }
        });
        // 2,000 normal requests from 50 concurrent clients.
        for (int t = 0; t < 50; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < 40; ++i) {
                    const QByteArray a = get(port, "/many");
                    (a.startsWith("HTTP/1.1 200 OK") && a.endsWith(page) ? ok : failed)++;
                }
            });
        }
        // The probe: one normal request every 20 ms, timed.
        std::vector<double> latencies;
        std::thread prober([&] {
            while (!stop) {
                const auto start = Clock::now();
                const QByteArray a = get(port, "/probe");
                const double ms =
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                latencies.push_back(a.startsWith("HTTP/1.1 200 OK") ? ms : 1e9);
                std::this_thread::sleep_for(20ms);
            }
        });

        QElapsedTimer timer;
        timer.start();
        // The load, and at least two seconds of probing while the slow clients hold on.
        while ((ok + failed < 2000 || timer.elapsed() < 2000) && timer.elapsed() < 60000)
            std::this_thread::sleep_for(10ms);
        stop = true;
        for (auto &t : threads)
            t.join();
        prober.join();
        const qint64 rssPeak = memoryKiB(pid, "VmHWM");
        for (int fd : slow)
            ::close(fd);
        // Still serving after it all.
        QVERIFY(get(port).startsWith("HTTP/1.1 200 OK"));
        server.kill();
        server.waitForFinished(5000);

        QCOMPARE(slowConnected.load(), 100);
        QCOMPARE(ok.load(), 2000);
        QCOMPARE(failed.load(), 0);
        std::sort(latencies.begin(), latencies.end());
        QVERIFY(latencies.size() > 20);
        const double p99 = latencies[latencies.size() * 99 / 100];
        const double worst = latencies.back();
        qInfo("probe: %zu requests, median %.1f ms, p99 %.1f ms, worst %.1f ms; resident +%lld KiB "
              "at peak",
              latencies.size(), latencies[latencies.size() / 2], p99, worst, rssPeak - rssBefore);
        QVERIFY2(p99 < 100, qPrintable(QString::number(p99)));
        QVERIFY2(worst < 1000, qPrintable(QString::number(worst)));
        QVERIFY2(rssPeak - rssBefore < 64 * 1024, qPrintable(QString::number(rssPeak - rssBefore)));
    }
};

QTEST_GUILESS_MAIN(TestRedirectStress)
#include "test_redirect_stress.moc"
