/*
 * Listens on a loopback socket and turns waiting connections into LoopbackConnection objects,
 * driven by the event loop. The read notifier calls acceptWaiting(), which fills m_pending up to
 * m_maxPending and then signals; nextPendingConnection() takes them out again. updateAccepting()
 * switches the notifier off while the list is full or the resume timer runs, since a queue left
 * waiting would otherwise wake the loop again and again.
 */
#include "loopback_server.h"

#include "loopback_connection.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

namespace lumo {
namespace {

// Without a descriptor to spare the system's queue stays readable: accepting pauses this long
// instead of spinning.
constexpr int ResourcePauseMs = 100;

} // namespace

LoopbackServer::LoopbackServer(QObject *parent) : QObject(parent), m_resume(new QTimer(this))
{
    m_resume->setSingleShot(true);
    m_resume->setInterval(ResourcePauseMs);
    // A single-shot timer is no longer active when it fires, so updateAccepting() can switch the
    // notifier on again.
    connect(m_resume, &QTimer::timeout, this, [this] {
        updateAccepting();
        acceptWaiting();
    });
}

LoopbackServer::~LoopbackServer()
{
    close();
}

// Listening again first drops the old socket and its pending connections. On failure m_error keeps
// the reason for errorString().
bool LoopbackServer::listen(LoopbackAddress address, quint16 port, int backlog)
{
    close();
    m_socket = loopback::listen(address, port, backlog, m_error);
    if (!isListening())
        return false;
    m_notifier = new QSocketNotifier(m_socket, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { acceptWaiting(); });
    return true;
}

// Connections not yet handed out are deleted; those already taken stay open, but as children of
// the server they go with it unless given another parent.
void LoopbackServer::close()
{
    m_resume->stop();
    qDeleteAll(std::exchange(m_pending, {}));
    if (!isListening())
        return;
    // The notifier lets go of the socket before it is closed (and may be the one calling).
    m_notifier->setEnabled(false);
    std::exchange(m_notifier, nullptr)->deleteLater();
    loopback::close(std::exchange(m_socket, loopback::NoHandle));
}

QString LoopbackServer::address() const
{
    return isListening() ? loopback::localAddress(m_socket) : QString();
}

quint16 LoopbackServer::port() const
{
    return isListening() ? loopback::localPort(m_socket) : 0;
}

QString LoopbackServer::errorString() const
{
    // QNativeSocketEngine's texts, looked up in Qt's own translations.
    const auto qt = [](const char *text) {
        return QCoreApplication::translate("QNativeSocketEngine", text);
    };
    switch (m_error.failure) {
    case loopback::Failure::None:
        return {};
    case loopback::Failure::AddressInUse:
        return qt("The bound address is already in use");
    case loopback::Failure::AddressNotAvailable:
        return qt("The address is not available");
    case loopback::Failure::AddressProtected:
        return qt("The address is protected");
    case loopback::Failure::ProtocolUnsupported:
        return qt("Protocol type not supported");
    case loopback::Failure::OutOfResources:
        return qt("Out of resources");
    case loopback::Failure::AccessDenied:
        return qt("Permission denied");
    case loopback::Failure::Unsupported:
        return qt("Unsupported socket operation");
    case loopback::Failure::Other:
        break;
    }
    // Only a failure without a text of its own gets here and is described by its system code.
    return qt_error_string(m_error.code);
}

void LoopbackServer::setMaxPendingConnections(int count)
{
    // Lowering the limit below the present count drops nothing; accepting just stops until enough
    // are taken.
    m_maxPending = qMax(count, 1);
    updateAccepting();
}

LoopbackConnection *LoopbackServer::nextPendingConnection()
{
    if (m_pending.isEmpty())
        return nullptr;
    LoopbackConnection *connection = m_pending.takeFirst();
    // Taking one may free a place: with a limit of 2 and 2 pending, the notifier was off and now
    // goes on.
    updateAccepting();
    return connection;
}

void LoopbackServer::updateAccepting()
{
    if (m_notifier)
        m_notifier->setEnabled(!m_resume->isActive() && m_pending.size() < m_maxPending);
}

// Accepts in one go what fits: with a limit of 3 and 1 pending, at most two more.
void LoopbackServer::acceptWaiting()
{
    if (!isListening())
        return;
    bool added = false;
    // Each failed one is gone from the queue; the bound keeps a system that fails every accept
    // from holding the event loop.
    for (int failures = 0; m_pending.size() < m_maxPending && failures < m_maxPending;) {
        loopback::Handle connection = loopback::NoHandle;
        const loopback::Accepted result = loopback::accept(m_socket, connection);
        if (result == loopback::Accepted::Connection) {
            m_pending.append(new LoopbackConnection(connection, this));
            added = true;
        } else if (result == loopback::Accepted::Again) {
            ++failures;
        } else {
            // Started before updateAccepting() below, which sees the running timer and keeps the
            // notifier off.
            if (result == loopback::Accepted::OutOfResources)
                m_resume->start();
            break;
        }
    }
    updateAccepting();
    // One signal may stand for several connections, so a receiver should call
    // nextPendingConnection() until it gives null. It comes last because a slot may close the
    // server.
    if (added)
        Q_EMIT newConnection();
}

} // namespace lumo
