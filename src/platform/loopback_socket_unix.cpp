// POSIX: non-blocking sockets closed on exec, sending without SIGPIPE.
#include "loopback_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lumo::loopback {
namespace {

// Qt's categories for the same calls, so that the message shown stays the one users saw.
Failure socketFailure(int code)
{
    switch (code) {
    case EPROTONOSUPPORT:
    case EAFNOSUPPORT:
    case EINVAL:
        return Failure::ProtocolUnsupported;
    case ENFILE:
    case EMFILE:
    case ENOBUFS:
    case ENOMEM:
        return Failure::OutOfResources;
    case EACCES:
        return Failure::AccessDenied;
    default:
        return Failure::Other;
    }
}

// Kept apart from socketFailure() because the same code means different things by call: EACCES is
// AccessDenied from socket() but AddressProtected from bind(), and EINVAL is ProtocolUnsupported
// there but Unsupported here.
Failure bindFailure(int code)
{
    switch (code) {
    case EADDRINUSE:
        return Failure::AddressInUse;
    case EACCES:
        return Failure::AddressProtected;
    case EINVAL:
        return Failure::Unsupported;
    case EADDRNOTAVAIL:
        return Failure::AddressNotAvailable;
    default:
        return Failure::Other;
    }
}

// sockaddr_storage is large enough and aligned for both families, and starting zeroed leaves the
// fields not set below, such as the IPv6 scope, at 0.
struct Address
{
    sockaddr_storage storage{};
    socklen_t length = 0;
};

Address loopbackAddress(LoopbackAddress which, quint16 port)
{
    Address out;
    if (which == LoopbackAddress::IPv6) {
        auto *a = reinterpret_cast<sockaddr_in6 *>(&out.storage);
        a->sin6_family = AF_INET6;
        // Ports travel in network byte order: 8080 (0x1F90) is stored as the bytes 1F 90.
        // in6addr_loopback is in that order already, while INADDR_LOOPBACK below is a host-order
        // number and needs htonl().
        a->sin6_port = htons(port);
        a->sin6_addr = in6addr_loopback;
        out.length = sizeof(sockaddr_in6);
    } else {
        auto *a = reinterpret_cast<sockaddr_in *>(&out.storage);
        a->sin_family = AF_INET;
        a->sin_port = htons(port);
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        out.length = sizeof(sockaddr_in);
    }
    return out;
}

bool boundAddress(Handle socket, Address &out)
{
    // In and out: getsockname() reads the room available here and replaces it with the size of the
    // address it wrote.
    out.length = sizeof out.storage;
    return ::getsockname(int(socket), reinterpret_cast<sockaddr *>(&out.storage), &out.length) == 0;
}

} // namespace

Handle listen(LoopbackAddress address, quint16 port, int backlog, ListenError &error)
{
    const bool v6 = address == LoopbackAddress::IPv6;
    // Both flags are set as the socket is made, so a program started from another thread at that
    // moment cannot inherit it.
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = {errno, socketFailure(errno)};
        return NoHandle;
    }
    // A port whose last connections wait out TIME_WAIT can be listened on again at once, as
    // Qt's listening sockets could; another listener on it still makes bind() fail.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Has to come before bind(), which fixes the address; an IPv6 socket then leaves the same port
    // number free for an IPv4 one.
    if (v6)
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    const Address bound = loopbackAddress(address, port);
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&bound.storage), bound.length) != 0) {
        // errno is copied before ::close(), which may overwrite it.
        error = {errno, bindFailure(errno)};
        ::close(fd);
        return NoHandle;
    }
    if (::listen(fd, backlog) != 0) {
        // With SO_REUSEADDR, Linux lets two sockets bind one port while neither listens, so the
        // clash can show up here rather than in bind().
        error = {errno, errno == EADDRINUSE ? Failure::AddressInUse : Failure::Other};
        ::close(fd);
        return NoHandle;
    }
    error = {};
    return fd;
}

QString localAddress(Handle socket)
{
    Address a;
    if (!boundAddress(socket, a))
        return {};
    char text[INET6_ADDRSTRLEN] = {};
    const void *ip = a.storage.ss_family == AF_INET6
                         ? static_cast<const void *>(
                               &reinterpret_cast<const sockaddr_in6 *>(&a.storage)->sin6_addr)
                         : &reinterpret_cast<const sockaddr_in *>(&a.storage)->sin_addr;
    // inet_ntop() is given the bare IP bytes, so the text carries no port or brackets. A failure
    // here or in boundAddress() gives an empty string.
    if (!::inet_ntop(a.storage.ss_family, ip, text, sizeof text))
        return {};
    return QString::fromLatin1(text);
}

// The way to learn the port the system picked when listen() was given 0; returns 0 when the socket
// cannot be asked.
quint16 localPort(Handle socket)
{
    Address a;
    if (!boundAddress(socket, a))
        return 0;
    return ntohs(a.storage.ss_family == AF_INET6
                     ? reinterpret_cast<const sockaddr_in6 *>(&a.storage)->sin6_port
                     : reinterpret_cast<const sockaddr_in *>(&a.storage)->sin_port);
}

Accepted accept(Handle listener, Handle &connection)
{
    for (;;) {
        // On Linux an accepted socket does not take over the listener's non-blocking and
        // close-on-exec flags, so they are asked for again. `connection` is written only on
        // success.
        const int fd = ::accept4(int(listener), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            connection = fd;
            return Accepted::Connection;
        }
        switch (errno) {
        case EINTR:
            continue;
        // Where both names have one value, as on Linux, a second case label would not compile.
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
            return Accepted::NoneWaiting;
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
            // Kept apart from Again: the connection can stay queued and the listener readable, so
            // trying again at once would spin.
            return Accepted::OutOfResources;
        default:
            // ECONNABORTED, or a network error Linux passes on for the new connection.
            return Accepted::Again;
        }
    }
}

qint64 receive(Handle connection, char *buffer, qint64 size)
{
    for (;;) {
        // `size` must be above 0: a read of no bytes also returns 0, which would pass for
        // PeerClosed.
        const ssize_t got = ::recv(int(connection), buffer, size_t(size), 0);
        if (got > 0)
            return got;
        if (got == 0)
            return PeerClosed;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? WouldBlock : Failed;
    }
}

// May take less than it was given: if 4096 of 10000 bytes are sent, the caller still has to send
// the other 5904.
qint64 send(Handle connection, const char *data, qint64 size)
{
    for (;;) {
        // With MSG_NOSIGNAL, writing to a closed connection fails with EPIPE, returned as Failed,
        // instead of raising a signal that ends the process by default.
        const ssize_t sent = ::send(int(connection), data, size_t(size), MSG_NOSIGNAL);
        if (sent >= 0)
            return sent;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? WouldBlock : Failed;
    }
}

// Receiving still works afterwards, and the descriptor stays open until close().
void shutdownSending(Handle connection)
{
    ::shutdown(int(connection), SHUT_WR);
}

void close(Handle socket)
{
    ::close(int(socket));
}

} // namespace lumo::loopback
