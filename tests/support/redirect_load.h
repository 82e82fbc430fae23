#pragma once

#include <QHostAddress>
#include <QString>
#include <vector>

namespace lumo::test {

// What a redirect page server went through under the load below, and how it coped.
struct RedirectLoad
{
    int answered = 0;              // normal requests answered with the whole page
    int failed = 0;                // normal requests that got anything else
    int slowConnected = 0;         // slow clients that got a connection
    int probesFailed = 0;          // timed probe requests that got anything else
    std::vector<double> probeMs;   // wall time of each timed probe request, sorted
    qint64 residentBeforeKiB = -1; // the server's resident memory before the load
    qint64 residentPeakKiB = -1;   // and its peak, after it
    bool servingAfterwards = false;
    QString startError;
};

// Starts `serverProgram` (which prints "READY" once it serves the page on the port given as its
// argument) and loads it from many threads with real sockets: 2,000 normal requests from 50
// concurrent clients, 100 slow clients holding half a request, five 1 MiB headers, a 100 MiB
// body and 200 garbage clients, while a probe times one normal request every 20 ms.
RedirectLoad runRedirectLoad(const QString &serverProgram, const QByteArray &page);

} // namespace lumo::test
