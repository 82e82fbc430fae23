#pragma once

#include <QString>
#include <QtGlobal>

// The system's TCP sockets on the loopback, one file per system: POSIX sockets
// (loopback_socket_unix.cpp), Winsock (loopback_socket_win.cpp). Every socket made here is
// non-blocking and not inherited by programs started later. LoopbackServer and
// LoopbackConnection watch them with the event loop's notifiers, so that serving a page loads no
// network library.
namespace lumo {

enum class LoopbackAddress { IPv4, IPv6 }; // 127.0.0.1, ::1

namespace loopback {

// A socket descriptor, or a Winsock SOCKET.
using Handle = qintptr;
inline constexpr Handle NoHandle = -1;

// Why a socket could not listen, in the categories its message is chosen by.
enum class Failure {
    None,
    AddressInUse,
    AddressNotAvailable,
    AddressProtected,
    ProtocolUnsupported,
    OutOfResources,
    AccessDenied,
    Unsupported,
    Other
};
struct ListenError
{
    int code = 0; // errno, or the Winsock code
    Failure failure = Failure::None;
};

// A listening socket on `address` and `port` (0: one the system picks) with room for `backlog`
// connections waiting in the system; NoHandle, with `error` set, when it cannot listen.
Handle listen(LoopbackAddress address, quint16 port, int backlog, ListenError &error);
// The address and port a socket is bound to, as the system reports them ("127.0.0.1", "::1").
QString localAddress(Handle socket);
quint16 localPort(Handle socket);

enum class Accepted {
    Connection,     // `connection` is a new one
    NoneWaiting,    // the system's queue is empty
    Again,          // this one failed (the peer gave up); the next may not
    OutOfResources, // no descriptor or memory for it: try again a little later
};
Accepted accept(Handle listener, Handle &connection);

// What one receive() or send() did: a count of bytes (> 0), or the state of the connection.
inline constexpr qint64 PeerClosed = 0; // receive(): the peer sends nothing more
inline constexpr qint64 WouldBlock = -1;
inline constexpr qint64 Failed = -2; // reset, or another error: the connection is over
qint64 receive(Handle connection, char *buffer, qint64 size);
qint64 send(Handle connection, const char *data, qint64 size);
// Ends our sending side: the peer reads the end of the stream after what was sent.
void shutdownSending(Handle connection);
void close(Handle socket);

} // namespace loopback
} // namespace lumo
