#pragma once

#include "twitch_urls.h"
#include <QList>

#include <QObject>
#include <QStringList>
#include <chrono>

namespace lumo {

class LoopbackConnection;
class LoopbackServer;

// The redirect page server. It listens on the loopback addresses only and answers every GET and
// HEAD on any path with the redirect page, which carries no secret, and closes the connection.
// The page hands the running request's answer back to the server itself: a POST of its token
// and state to /token, taken once, with that request's state only, from the page's own origin at
// one of our own names (localhost, 127.0.0.1, [::1] with our port) (tokenDelivered). Before it
// falls back to the clipboard, the page shows that it holds the state with a GET of
// /state?state=… (stateProven). Every other POST, and every other proof, gets an error status
// and changes nothing; other methods get 405.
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
        qint64 maxBodyBytes = 1024; // a token and a state, with room to spare
        std::chrono::milliseconds idleTimeout{10000};
        std::chrono::milliseconds requestDeadline{15000}; // to deliver the whole request
        int maxConnections = 512;
        int listenBacklog = 256;
    };

    // What the bytes received so far call for: wait for more, or answer (and close) after
    // `consumed` bytes. An answer may carry the running request's token, or its state's proof.
    struct Verdict
    {
        enum Kind { NeedMore, Answer } kind = NeedMore;
        QByteArray answer;
        qsizetype consumed = 0;
        QString deliveredToken; // the running request's answer, taken
        bool stateProven = false;
    };
    // The running request as the server checks what the page sends of it: its state, and the
    // Host header values of our own names.
    struct OpenRequest
    {
        QByteArray state;
        QList<QByteArray> hosts;
    };
    static Verdict readRequest(QByteArrayView received, const Limits &limits,
                               const OpenRequest &open = {});

    explicit RedirectServer(quint16 port = RedirectPort, QObject *parent = nullptr);
    RedirectServer(quint16 port, Limits limits, QObject *parent = nullptr);
    ~RedirectServer() override;

    bool isActive() const { return !m_servers.isEmpty(); }
    // Activating an active server changes nothing. Throws lumo::Error when the port cannot be
    // bound; the server then stays inactive.
    void setActive(bool active);
    quint16 port() const { return m_port; }
    // Addresses listened on while active, as the system reports them ("127.0.0.1", "::1").
    QStringList addresses() const;
    // The state of the token request now running (newRequestState()); empty: none runs, and
    // nothing is taken.
    void setRequestState(const QString &state);

Q_SIGNALS:
    // The page proved the running request's state: what it copies from now on may be its answer.
    void stateProven();
    // The page delivered the running request's token; the request takes no other.
    void tokenDelivered(const QString &token);

private:
    void accept(LoopbackServer *server);
    void serve(LoopbackConnection *socket);
    void finish(LoopbackConnection *socket, const QByteArray &answer);
    void drop(LoopbackConnection *socket);

    quint16 m_port;
    Limits m_limits;
    OpenRequest m_open;
    QList<LoopbackServer *> m_servers;
    QList<LoopbackConnection *> m_connections; // in the order they came
};

} // namespace lumo
