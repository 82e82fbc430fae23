#pragma once

#include "loopback_socket.h"

#include <QByteArray>
#include <QObject>

class QSocketNotifier;

namespace lumo {

// One accepted TCP connection on the loopback, watched by the event loop. What comes in is held
// up to a limit, beyond which it waits in the system (and so, in time, the peer); what is written
// is held until the system takes it. Signals come from the event loop only, never from a call.
class LoopbackConnection : public QObject
{
    Q_OBJECT

public:
    // Takes over `socket` (non-blocking).
    explicit LoopbackConnection(loopback::Handle socket, QObject *parent = nullptr);
    ~LoopbackConnection() override;

    // Received bytes held at most (at least 1); until set, DefaultReadLimit.
    static constexpr qsizetype DefaultReadLimit = 64 * 1024;
    void setReadLimit(qsizetype bytes);
    qsizetype readLimit() const { return m_readLimit; }
    // Received and not yet taken.
    QByteArrayView received() const { return m_received; }
    // Drops the first `bytes` of what was received.
    void take(qsizetype bytes);

    // Queued, and sent as the peer reads.
    void write(QByteArrayView bytes);
    qsizetype bytesToWrite() const { return m_output.size() - m_outputSent; }
    // Ends the connection once everything written was sent; what was received and not taken,
    // and what comes in from now on, is dropped. disconnected() follows.
    void closeAfterWriting();
    bool isClosing() const { return m_closing; }
    // Ends the connection now; what was not yet sent is lost, and no signal follows.
    void abort();
    bool isOpen() const { return m_socket != loopback::NoHandle; }

Q_SIGNALS:
    // received() has grown.
    void readyRead();
    // The connection is over: ended by the peer, failed, or closed after writing.
    void disconnected();

private:
    void readable();
    void scheduleFlush();
    void flushQueued();
    void flush();
    void updateReading();
    void end(bool emitDisconnected);

    loopback::Handle m_socket;
    QSocketNotifier *m_readNotifier;
    QSocketNotifier *m_writeNotifier;
    QByteArray m_received;
    qsizetype m_readLimit = DefaultReadLimit;
    QByteArray m_output;
    qsizetype m_outputSent = 0;
    bool m_flushQueued = false;
    bool m_closing = false;
    bool m_peerClosed = false;
};

} // namespace lumo
