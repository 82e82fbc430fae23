#pragma once

#include "twitch_urls.h"
#include <QHostAddress>
#include <QList>

#include <QObject>
#include <chrono>

class QTcpServer;
class QTcpSocket;

namespace lumo {

// `hts`: the redirect page server. It listens on the loopback addresses only, answers every GET,
// HEAD and POST on any path with RedirectPage() and closes the connection; other methods get 405.
// Requests are bounded in header size, body size, idle time and total time, and so is the number
// of open connections; when all are taken, the oldest one still sending its request makes room,
// so slow, trickling or huge requests can neither exhaust the program nor lock the browser out.
class RedirectServer : public QObject
{
    Q_OBJECT

public:
    struct Limits
    {
        qsizetype maxHeaderBytes = 16 * 1024;
        qint64 maxBodyBytes = 1024 * 1024;
        std::chrono::milliseconds idleTimeout{10000};
        std::chrono::milliseconds requestDeadline{15000}; // to deliver the whole request
        int maxConnections = 512;
        int listenBacklog = 256;
    };

    // What the bytes received so far call for: wait for more, answer (and close), or drain a
    // POST body of `bodyLeft` bytes before answering with the page. `consumed` bytes of head.
    struct Verdict
    {
        enum Kind { NeedMore, Answer, DrainBody } kind = NeedMore;
        QByteArray answer;
        qsizetype consumed = 0;
        qint64 bodyLeft = 0;
    };
    static Verdict readRequest(QByteArrayView received, const Limits &limits);

    explicit RedirectServer(quint16 port = RedirectPort, QObject *parent = nullptr);
    RedirectServer(quint16 port, Limits limits, QObject *parent = nullptr);
    ~RedirectServer() override;

    bool Active() const { return !m_servers.isEmpty(); }
    // Activating an active server changes nothing. Throws lumo::Error when the port cannot be
    // bound; the server then stays inactive.
    void setActive(bool active);
    quint16 port() const { return m_port; }
    // Addresses listened on while active.
    QList<QHostAddress> addresses() const;

private:
    void accept(QTcpServer *server);
    void serve(QTcpSocket *socket);
    void finish(QTcpSocket *socket, const QByteArray &answer);
    void drop(QTcpSocket *socket);

    quint16 m_port;
    Limits m_limits;
    QList<QTcpServer *> m_servers;
    QList<QTcpSocket *> m_connections; // in the order they came
};

} // namespace lumo
