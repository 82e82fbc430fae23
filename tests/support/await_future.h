#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <chrono>
#include <future>

namespace lumo::test {

// The result of a client running on a thread of its own, the event loop turning meanwhile so
// that the server under test on this thread answers it. A client that never finishes ends the
// suite after `timeoutMs` instead of hanging it.
template <typename T> T awaitServed(std::future<T> &result, int timeoutMs = 60000)
{
    using namespace std::chrono_literals;
    QElapsedTimer timer;
    timer.start();
    while (result.wait_for(0ms) != std::future_status::ready && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (result.wait_for(0ms) != std::future_status::ready)
        qFatal("client did not finish");
    return result.get();
}

} // namespace lumo::test
