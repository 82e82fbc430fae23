#include "redirect_load.h"

#include "bind_error.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace lumo::test {
namespace {

int connectTo(quint16 port)
{
    return lumo::test::connectTo(QHostAddress(QHostAddress::LocalHost), port);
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

QByteArray get(quint16 port, const char *path)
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

// A figure of /proc/<pid>/status in KiB, such as VmRSS (resident now) or VmHWM (peak); -1 when
// it cannot be read.
qint64 memoryKiB(qint64 pid, const QByteArray &field)
{
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(QByteArray(field + ':')))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

} // namespace

int connectTo(const QHostAddress &address, quint16 port)
{
    sockaddr_storage storage;
    const int length = socketAddress(address, port, storage);
    const int fd = ::socket(storage.ss_family, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&storage), socklen_t(length)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

RedirectLoad runRedirectLoad(const QString &serverProgram, const QByteArray &page)
{
    RedirectLoad result;
    QTcpServer portFinder;
    portFinder.listen(QHostAddress::LocalHost, 0);
    const quint16 port = portFinder.serverPort();
    portFinder.close();
    // The server runs in a process of its own, so that its memory is measured alone.
    QProcess server;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"ASAN_OPTIONS"_s, u"detect_leaks=0:quarantine_size_mb=8"_s);
    server.setProcessEnvironment(env);
    server.start(serverProgram, {QString::number(port)});
    if (!server.waitForReadyRead(20000) || server.readLine().trimmed() != "READY") {
        result.startError = u"the server did not start: "_s + server.errorString();
        return result;
    }
    const qint64 pid = server.processId();
    result.residentBeforeKiB = memoryKiB(pid, "VmRSS");

    std::atomic<bool> stop{false};
    std::atomic<int> answered{0}, failed{0}, slowConnected{0}, probesFailed{0};
    std::vector<std::thread> threads;

    std::vector<int> slow;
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
    threads.emplace_back([&] {
        const QByteArray huge = "GET / HTTP/1.1\r\nX-Big: " + QByteArray(1 << 20, 'h') + "\r\n\r\n";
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
    for (int t = 0; t < 50; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 40; ++i) {
                const QByteArray a = get(port, "/many");
                (a.startsWith("HTTP/1.1 200 OK") && a.endsWith(page) ? answered : failed)++;
            }
        });
    }
    std::vector<double> probeMs;
    std::thread prober([&] {
        while (!stop) {
            const auto start = Clock::now();
            const QByteArray a = get(port, "/probe");
            probeMs.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            if (!a.startsWith("HTTP/1.1 200 OK") || !a.endsWith(page))
                ++probesFailed;
            std::this_thread::sleep_for(20ms);
        }
    });

    QElapsedTimer timer;
    timer.start();
    // The load, and at least two seconds of probing while the slow clients hold on.
    while ((answered + failed < 2000 || timer.elapsed() < 2000) && timer.elapsed() < 120000)
        std::this_thread::sleep_for(10ms);
    stop = true;
    for (auto &t : threads)
        t.join();
    prober.join();
    result.residentPeakKiB = memoryKiB(pid, "VmHWM");
    for (int fd : slow)
        ::close(fd);
    const QByteArray last = get(port, "/");
    result.servingAfterwards = last.startsWith("HTTP/1.1 200 OK") && last.endsWith(page);
    server.kill();
    server.waitForFinished(5000);

    result.answered = answered;
    result.failed = failed;
    result.slowConnected = slowConnected;
    result.probesFailed = probesFailed;
    std::sort(probeMs.begin(), probeMs.end());
    result.probeMs = std::move(probeMs);
    return result;
}

} // namespace lumo::test
