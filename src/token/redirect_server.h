#pragma once

#include "twitch_urls.h"
#include <QHostAddress>
#include <QList>

#include <QObject>
#include <chrono>

class QTcpServer;
class QTcpSocket;

namespace lumo {

// The redirect page server. It listens on the loopback addresses only, answers every GET,
// HEAD and POST on any path with a redirect page and closes the connection; other methods get 405.
// The page that carries the running request's state (setRequestState) goes only to a GET that
// loads it as a page at localhost, 127.0.0.1 or [::1] with our port, and each one is announced
// (pageServed); every other request gets the page without a state, which copies nothing.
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
        bool ownPage = false; // the answer is the running request's page
    };
    // The running request's page and the Host header values it is served for.
    struct OwnPage
    {
        QByteArray page;
        QList<QByteArray> hosts;
    };
    static Verdict readRequest(QByteArrayView received, const Limits &limits,
                               const OwnPage &own = {});

    explicit RedirectServer(quint16 port = RedirectPort, QObject *parent = nullptr);
    RedirectServer(quint16 port, Limits limits, QObject *parent = nullptr);
    ~RedirectServer() override;

    bool isActive() const { return !m_servers.isEmpty(); }
    // Activating an active server changes nothing. Throws lumo::Error when the port cannot be
    // bound; the server then stays inactive.
    void setActive(bool active);
    quint16 port() const { return m_port; }
    // Addresses listened on while active.
    QList<QHostAddress> addresses() const;
    // The state of the token request now running (newRequestState()); empty: none runs, and
    // no page carries a state.
    void setRequestState(const QString &state);

Q_SIGNALS:
    // The running request's page went to a browser: its answer may now reach the clipboard.
    void pageServed();

private:
    void accept(QTcpServer *server);
    void serve(QTcpSocket *socket);
    void finish(QTcpSocket *socket, const QByteArray &answer);
    void drop(QTcpSocket *socket);

    quint16 m_port;
    Limits m_limits;
    OwnPage m_ownPage;
    QList<QTcpServer *> m_servers;
    QList<QTcpSocket *> m_connections; // in the order they came
};

} // namespace lumo
