/*
 * Puts a page server in a child process under a mixed load and gathers how it fared.
 * runRedirectLoad waits for the child's READY line, notes its memory, then runs normal, slow,
 * oversized and garbage clients on threads beside a prober that times single requests. Atomics
 * carry the counts and the stop flag between threads; the slow sockets and the probe times each
 * have one writing thread, and the main thread touches them only after joining it. The peak memory
 * has to be read before the child is killed.
 */
#include "redirect_load.h"

#include "raw_socket.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>

#ifdef Q_OS_WIN
// <windows.h> first: <psapi.h> needs its types.
// clang-format off
#include <windows.h>
#include <psapi.h>
// clang-format on
#endif

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace lumo::test {
namespace {

RawSocket connectTo(quint16 port)
{
    return RawSocket(QHostAddress(QHostAddress::LocalHost), port);
}

// Empty when no connection could be made. A server that falls silent ends the read after 10
// seconds with whatever had come, so callers check both the start and the end of the answer.
QByteArray get(quint16 port, const char *path)
{
    RawSocket socket = connectTo(port);
    if (!socket.isOpen())
        return {};
    socket.send(QByteArray("GET " + QByteArray(path) + " HTTP/1.1\r\nHost: localhost\r\n\r\n"));
    return socket.readAll(10000);
}

// The process's resident memory in KiB: now, or its peak so far; -1 when it cannot be read.
enum class Resident { Now, Peak };
qint64 residentKiB(qint64 pid, Resident which)
{
#ifdef Q_OS_WIN
    const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!process)
        return -1;
    PROCESS_MEMORY_COUNTERS counters{};
    const bool read = ::K32GetProcessMemoryInfo(process, &counters, sizeof counters);
    ::CloseHandle(process);
    if (!read)
        return -1;
    return qint64(which == Resident::Now ? counters.WorkingSetSize : counters.PeakWorkingSetSize) /
           1024;
#else
    // /proc/<pid>/status: VmRSS (resident now), VmHWM (its peak).
    const QByteArray field = which == Resident::Now ? "VmRSS" : "VmHWM";
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The colon makes the whole field name match. A line "VmRSS:   5120 kB" leaves "5120 kB"
        // after trimming, and the part before the space gives 5120.
        if (line.startsWith(QByteArray(field + ':')))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong();
    }
    return -1;
#endif
}

} // namespace

RedirectLoad runRedirectLoad(const QString &serverProgram, const QByteArray &page)
{
    RedirectLoad result;
    const quint16 port = freePort();
    // The server runs in a process of its own, so that its memory is measured alone.
    QProcess server;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // In a build with AddressSanitizer, freed memory stays in a quarantine and would count as
    // resident. A quarantine of 8 MB keeps the measured peak closer to what the server itself
    // holds.
    env.insert(u"ASAN_OPTIONS"_s, u"detect_leaks=0:quarantine_size_mb=8"_s);
    server.setProcessEnvironment(env);
    server.start(serverProgram, {QString::number(port)});
    if (!server.waitForReadyRead(20000) || server.readLine().trimmed() != "READY") {
        result.startError = u"the server did not start: "_s + server.errorString();
        return result;
    }
    const qint64 pid = server.processId();
    result.residentBeforeKiB = residentKiB(pid, Resident::Now);

    std::atomic<bool> stop{false};
    std::atomic<int> answered{0}, failed{0}, slowConnected{0}, probesFailed{0};
    std::vector<std::thread> threads;

    // Declared outside the thread that fills it, so that these connections stay open after that
    // thread ends and weigh on the server until slow.clear().
    std::vector<RawSocket> slow;
    threads.emplace_back([&] {
        for (int i = 0; i < 100; ++i) {
            RawSocket socket = connectTo(port);
            if (!socket.isOpen())
                continue;
            // The text stops inside the Host line, and the blank line that ends a header never
            // comes, so the server is left waiting for the rest.
            socket.send("GET /slow HTTP/1.1\r\nHost: lo");
            slow.push_back(std::move(socket));
            ++slowConnected;
        }
    });
    threads.emplace_back([&] {
        const QByteArray huge = "GET / HTTP/1.1\r\nX-Big: " + QByteArray(1 << 20, 'h') + "\r\n\r\n";
        for (int i = 0; i < 5 && !stop; ++i) {
            RawSocket socket = connectTo(port);
            socket.send(huge);
            socket.readAll(2000);
        }
    });
    threads.emplace_back([&] {
        RawSocket socket = connectTo(port);
        // 104857600 bytes are 100 MiB, the same as the 100 chunks of 1 MiB offered below.
        socket.send("POST / HTTP/1.1\r\nContent-Length: 104857600\r\n\r\n");
        const QByteArray chunk(1 << 20, 'b');
        for (int i = 0; i < 100 && !stop; ++i) {
            if (!socket.send(chunk))
                break; // answered 413 and closed: the rest is not read
        }
    });
    threads.emplace_back([&] {
        // The fixed seed gives the same junk in each run. The length is 1 to 4096 bytes, so no
        // client sends nothing, and the temporary socket closes right after sending without
        // reading an answer.
        std::mt19937 random(42);
        for (int i = 0; i < 200 && !stop; ++i) {
            QByteArray junk(int(random() % 4096) + 1, Qt::Uninitialized);
            for (char &c : junk)
                c = char(random());
            connectTo(port).send(junk);
        }
    });
    for (int t = 0; t < 50; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 40; ++i) {
                // The status line alone would also accept a page cut short; the answer must end
                // with the whole page to count as answered.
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
            // The time covers connecting, sending and reading until the close. A failed probe
            // leaves its time here as well as being counted.
            probeMs.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            if (!a.startsWith("HTTP/1.1 200 OK") || !a.endsWith(page))
                ++probesFailed;
            std::this_thread::sleep_for(20ms);
        }
    });

    // 50 clients with 40 requests each make the 2000 results awaited. If they are all in after 700
    // ms, the loop still runs to 2 seconds; if some are missing, it gives up at 120 seconds.
    QElapsedTimer timer;
    timer.start();
    // The load, and at least two seconds of probing while the slow clients hold on.
    while ((answered + failed < 2000 || timer.elapsed() < 2000) && timer.elapsed() < 120000)
        std::this_thread::sleep_for(10ms);
    // This cuts short the oversized and garbage clients and ends the prober. The slow and normal
    // clients do not look at it, so the joins wait until their loops are through.
    stop = true;
    for (auto &t : threads)
        t.join();
    prober.join();
    result.residentPeakKiB = residentKiB(pid, Resident::Peak);
    // The slow clients let go first, so the last request shows whether the server still serves
    // once the load is gone.
    slow.clear();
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
