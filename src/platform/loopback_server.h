#pragma once

#include "loopback_socket.h"

#include <QList>
#include <QObject>
#include <QString>

class QSocketNotifier;
class QTimer;

namespace lumo {

class LoopbackConnection;

// A TCP listener on one loopback address, watched by the event loop. Connections are accepted
// as they come, up to a number waiting to be taken; while that many wait, the rest wait in the
// system's queue.
class LoopbackServer : public QObject
{
    Q_OBJECT

public:
    explicit LoopbackServer(QObject *parent = nullptr);
    ~LoopbackServer() override;

    // Listens on `address` and `port` (0: one the system picks) with room for `backlog`
    // connections in the system's queue; false, with the reason below, when it cannot.
    bool listen(LoopbackAddress address, quint16 port, int backlog);
    void close();
    bool isListening() const { return m_socket != loopback::NoHandle; }
    // As the system reports them while listening ("127.0.0.1", "::1").
    QString address() const;
    quint16 port() const;

    // Why listen() failed last: the system's code, whether another socket holds the address,
    // and Qt's own words for it (translated as Qt's are), which users of QTcpServer saw.
    int errorCode() const { return m_error.code; }
    bool addressInUse() const { return m_error.failure == loopback::Failure::AddressInUse; }
    QString errorString() const;

    void setMaxPendingConnections(int count);
    // The next accepted connection, or null; the caller takes it over (it is a child of this
    // server until then).
    LoopbackConnection *nextPendingConnection();

Q_SIGNALS:
    void newConnection();

private:
    void acceptWaiting();
    void updateAccepting();

    loopback::Handle m_socket = loopback::NoHandle;
    loopback::ListenError m_error;
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_resume;
    QList<LoopbackConnection *> m_pending;
    int m_maxPending = 30;
};

} // namespace lumo
