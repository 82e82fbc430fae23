#include "loopback_connection.h"

#include <QPointer>
#include <QSocketNotifier>

namespace lumo {
namespace {

// Taken from the system in pieces of this size; at most a few of them per turn of the event
// loop, so that one fast peer cannot hold up the others.
constexpr qsizetype ReadPiece = 64 * 1024;
constexpr qsizetype ReadPerTurn = 4 * ReadPiece;

} // namespace

LoopbackConnection::LoopbackConnection(loopback::Handle socket, QObject *parent)
    : QObject(parent), m_socket(socket),
      m_readNotifier(new QSocketNotifier(socket, QSocketNotifier::Read, this)),
      m_writeNotifier(new QSocketNotifier(socket, QSocketNotifier::Write, this))
{
    // Written bytes go out from the event loop (flush()); this notifier only waits for room
    // once the system's buffer was full.
    m_writeNotifier->setEnabled(false);
    connect(m_readNotifier, &QSocketNotifier::activated, this, [this] { readable(); });
    connect(m_writeNotifier, &QSocketNotifier::activated, this, [this] { flush(); });
}

LoopbackConnection::~LoopbackConnection()
{
    end(false);
}

void LoopbackConnection::setReadLimit(qsizetype bytes)
{
    m_readLimit = qMax<qsizetype>(bytes, 1);
    updateReading();
}

void LoopbackConnection::take(qsizetype bytes)
{
    m_received.remove(0, qBound<qsizetype>(0, bytes, m_received.size()));
    updateReading();
}

void LoopbackConnection::write(QByteArrayView bytes)
{
    if (!isOpen() || m_closing || bytes.isEmpty())
        return;
    if (m_outputSent > 0) {
        m_output.remove(0, m_outputSent);
        m_outputSent = 0;
    }
    m_output.append(bytes);
    scheduleFlush();
}

void LoopbackConnection::closeAfterWriting()
{
    if (!isOpen() || m_closing)
        return;
    m_closing = true;
    m_received.clear();
    updateReading();
    scheduleFlush();
}

void LoopbackConnection::abort()
{
    end(false);
}

void LoopbackConnection::scheduleFlush()
{
    if (m_flushQueued || m_writeNotifier->isEnabled())
        return; // the notifier calls flush() once there is room
    m_flushQueued = true;
    QMetaObject::invokeMethod(this, &LoopbackConnection::flushQueued, Qt::QueuedConnection);
}

void LoopbackConnection::flushQueued()
{
    m_flushQueued = false;
    flush();
}

void LoopbackConnection::flush()
{
    if (!isOpen())
        return;
    while (bytesToWrite() > 0) {
        const qint64 sent =
            loopback::send(m_socket, m_output.constData() + m_outputSent, qint64(bytesToWrite()));
        if (sent > 0) {
            m_outputSent += qsizetype(sent);
            continue;
        }
        if (sent == loopback::WouldBlock || sent == 0) {
            m_writeNotifier->setEnabled(true);
            return;
        }
        return end(true); // the peer is gone
    }
    m_writeNotifier->setEnabled(false);
    m_output.clear();
    m_outputSent = 0;
    if (!m_closing)
        return;
    // All of it is with the system, which sends it on after the socket is closed. What the peer
    // sent meanwhile is read first: closing a socket with unread bytes resets the connection,
    // and the peer would lose the answer.
    loopback::shutdownSending(m_socket);
    char sink[4096];
    for (int i = 0; i < 64 && loopback::receive(m_socket, sink, sizeof sink) > 0; ++i) {
    }
    end(true);
}

void LoopbackConnection::readable()
{
    if (!isOpen())
        return;
    bool grew = false;
    bool failed = false;
    for (qsizetype turn = 0; turn < ReadPerTurn;) {
        const qsizetype room =
            m_closing ? ReadPiece : qMin(ReadPiece, m_readLimit - m_received.size());
        if (room <= 0)
            break;
        qint64 got;
        if (m_closing) {
            char sink[4096];
            got = loopback::receive(m_socket, sink, sizeof sink);
        } else {
            const qsizetype held = m_received.size();
            m_received.resize(held + room);
            got = loopback::receive(m_socket, m_received.data() + held, qint64(room));
            m_received.resize(held + qMax<qsizetype>(qsizetype(got), 0));
            grew = grew || got > 0;
        }
        if (got > 0) {
            turn += qsizetype(got);
            continue;
        }
        if (got == loopback::PeerClosed)
            m_peerClosed = true;
        else if (got == loopback::Failed)
            failed = true;
        break;
    }
    updateReading();
    if (grew) {
        const QPointer<LoopbackConnection> alive(this);
        Q_EMIT readyRead();
        if (!alive || !isOpen())
            return;
    }
    // A peer that ended its side can still be answered; once nothing is to be sent it is over.
    if (failed || (m_peerClosed && !m_closing && bytesToWrite() == 0))
        end(true);
}

void LoopbackConnection::updateReading()
{
    if (!isOpen())
        return;
    const bool room = m_closing || m_received.size() < m_readLimit;
    m_readNotifier->setEnabled(!m_peerClosed && room);
}

void LoopbackConnection::end(bool emitDisconnected)
{
    if (!isOpen())
        return;
    // The notifiers let go of the socket before it is closed: its number may be given to the
    // next socket at once.
    m_readNotifier->setEnabled(false);
    m_writeNotifier->setEnabled(false);
    loopback::close(m_socket);
    m_socket = loopback::NoHandle;
    m_output.clear();
    m_outputSent = 0;
    if (emitDisconnected)
        Q_EMIT disconnected();
}

} // namespace lumo
