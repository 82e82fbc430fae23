// Windows: Winsock sockets that programs started later do not inherit.
#include "loopback_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#ifndef WSA_FLAG_NO_HANDLE_INHERIT
// Lets the code build with SDK headers that do not define the flag.
#define WSA_FLAG_NO_HANDLE_INHERIT 0x80
#endif

namespace lumo::loopback {
namespace {

// The static runs WSAStartup() once, even with several threads calling, and keeps its result:
// after a failure, later calls return false without trying again.
bool startWinsock()
{
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

// Qt's categories for the same calls, so that the message shown stays the one users saw.
Failure socketFailure(int code)
{
    switch (code) {
    case WSAEAFNOSUPPORT:
    case WSAESOCKTNOSUPPORT:
    case WSAEPROTOTYPE:
    case WSAEINVAL:
        return Failure::ProtocolUnsupported;
    case WSAEMFILE:
    case WSAENOBUFS:
        return Failure::OutOfResources;
    default:
        return Failure::Other;
    }
}

// WSAEINVAL counts as AddressInUse here, although socketFailure() reads the same code as
// ProtocolUnsupported and the POSIX bindFailure() maps EINVAL to Unsupported.
Failure bindFailure(int code)
{
    switch (code) {
    case WSAEADDRINUSE:
    case WSAEINVAL:
        return Failure::AddressInUse;
    case WSAEACCES:
        return Failure::AddressProtected;
    case WSAEADDRNOTAVAIL:
        return Failure::AddressNotAvailable;
    default:
        return Failure::Other;
    }
}

// The mask names the inherit bit and the value 0 clears it; the handle's other flags stay as they
// are.
void keepFromChildren(SOCKET s)
{
    ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
}

bool makeNonBlocking(SOCKET s)
{
    u_long on = 1;
    return ::ioctlsocket(s, FIONBIO, &on) == 0;
}

// Room for either family, zeroed first. `length` is what bind() is given, and what getsockname()
// reads and then updates.
struct Address
{
    sockaddr_storage storage{};
    int length = 0;
};

Address loopbackAddress(LoopbackAddress which, quint16 port)
{
    Address out;
    if (which == LoopbackAddress::IPv6) {
        auto *a = reinterpret_cast<sockaddr_in6 *>(&out.storage);
        a->sin6_family = AF_INET6;
        a->sin6_port = ::htons(port);
        a->sin6_addr = in6addr_loopback;
        out.length = sizeof(sockaddr_in6);
    } else {
        auto *a = reinterpret_cast<sockaddr_in *>(&out.storage);
        a->sin_family = AF_INET;
        a->sin_port = ::htons(port);
        // INADDR_LOOPBACK is the host-order number 0x7F000001, so it is swapped to give the bytes
        // 127, 0, 0, 1; in6addr_loopback above needs no swap.
        a->sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
        out.length = sizeof(sockaddr_in);
    }
    return out;
}

bool boundAddress(Handle socket, Address &out)
{
    out.length = sizeof out.storage;
    return ::getsockname(SOCKET(socket), reinterpret_cast<sockaddr *>(&out.storage), &out.length) ==
           0;
}

} // namespace

// Past the creation of the socket, each failure leaves through `fail`, which closes it, so a
// caller given NoHandle has nothing to release.
Handle listen(LoopbackAddress address, quint16 port, int backlog, ListenError &error)
{
    if (!startWinsock()) {
        error = {::WSAGetLastError(), Failure::Other};
        return NoHandle;
    }
    const bool v6 = address == LoopbackAddress::IPv6;
    // Unlike socket(), WSASocketW() makes an overlapped socket only when told to, hence the
    // explicit flag.
    const SOCKET s = ::WSASocketW(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                  WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) {
        const int code = ::WSAGetLastError();
        error = {code, socketFailure(code)};
        return NoHandle;
    }
    keepFromChildren(s); // where the flag above is not known
    // The code is passed in, read before closesocket() runs, because that call can replace the
    // thread's last error.
    const auto fail = [&](int code, Failure failure) {
        error = {code, failure};
        ::closesocket(s);
        return NoHandle;
    };
    if (!makeNonBlocking(s)) {
        const int code = ::WSAGetLastError();
        return fail(code, Failure::Other);
    }
    if (v6) {
        const DWORD on = 1;
        ::setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char *>(&on), sizeof on);
    }
    // SO_REUSEADDR is not set, unlike on POSIX: on Windows it would let this socket bind a port
    // that another one is using.
    const Address bound = loopbackAddress(address, port);
    if (::bind(s, reinterpret_cast<const sockaddr *>(&bound.storage), bound.length) != 0) {
        const int code = ::WSAGetLastError();
        return fail(code, bindFailure(code));
    }
    if (::listen(s, backlog) != 0) {
        const int code = ::WSAGetLastError();
        return fail(code, code == WSAEADDRINUSE ? Failure::AddressInUse : Failure::Other);
    }
    error = {};
    // A valid SOCKET is never INVALID_SOCKET, whose bits are all ones and would convert to
    // NoHandle (-1).
    return Handle(s);
}

QString localAddress(Handle socket)
{
    Address a;
    if (!boundAddress(socket, a))
        return {};
    char text[INET6_ADDRSTRLEN] = {};
    // In and out: the buffer's room in characters, then the length written.
    DWORD size = sizeof text;
    // The text form without the port (an empty port in the address).
    if (a.storage.ss_family == AF_INET6)
        reinterpret_cast<sockaddr_in6 *>(&a.storage)->sin6_port = 0;
    else
        reinterpret_cast<sockaddr_in *>(&a.storage)->sin_port = 0;
    if (::WSAAddressToStringA(reinterpret_cast<sockaddr *>(&a.storage), DWORD(a.length), nullptr,
                              text, &size) != 0)
        return {};
    return QString::fromLatin1(text);
}

// Reads its own copy of the address, so the port that localAddress() clears in its copy is still
// found here. 0 means the socket could not be asked.
quint16 localPort(Handle socket)
{
    Address a;
    if (!boundAddress(socket, a))
        return 0;
    return ::ntohs(a.storage.ss_family == AF_INET6
                       ? reinterpret_cast<const sockaddr_in6 *>(&a.storage)->sin6_port
                       : reinterpret_cast<const sockaddr_in *>(&a.storage)->sin_port);
}

// One attempt per call, and `connection` is left untouched unless the result is Connection.
// WSAGetLastError() is read straight after the failure, before another call can change it.
Accepted accept(Handle listener, Handle &connection)
{
    const SOCKET s = ::accept(SOCKET(listener), nullptr, nullptr);
    if (s == INVALID_SOCKET) {
        switch (::WSAGetLastError()) {
        case WSAEWOULDBLOCK:
            return Accepted::NoneWaiting;
        case WSAEMFILE:
        case WSAENOBUFS:
            return Accepted::OutOfResources;
        default:
            return Accepted::Again; // WSAECONNRESET: the peer gave up while it waited
        }
    }
    // The new socket takes the listening one's properties, but not its handle's flags.
    keepFromChildren(s);
    makeNonBlocking(s);
    connection = Handle(s);
    return Accepted::Connection;
}

qint64 receive(Handle connection, char *buffer, qint64 size)
{
    // Winsock takes an int: a size of 3 GiB (3221225472) would turn negative, so one call is
    // capped at 1 << 30 (1073741824) bytes. `size` must be above 0, or the 0 returned would pass
    // for PeerClosed.
    const int got = ::recv(SOCKET(connection), buffer, int(qMin<qint64>(size, 1 << 30)), 0);
    if (got > 0)
        return got;
    if (got == 0)
        return PeerClosed;
    return ::WSAGetLastError() == WSAEWOULDBLOCK ? WouldBlock : Failed;
}

qint64 send(Handle connection, const char *data, qint64 size)
{
    // Capped in the same way, so a large block goes out over several calls; the caller continues
    // after the count returned. No signal flag is needed, as Windows has no SIGPIPE.
    const int sent = ::send(SOCKET(connection), data, int(qMin<qint64>(size, 1 << 30)), 0);
    if (sent >= 0)
        return sent;
    return ::WSAGetLastError() == WSAEWOULDBLOCK ? WouldBlock : Failed;
}

// Stops sending alone: data from the peer can still be received, and the socket still has to be
// given to close().
void shutdownSending(Handle connection)
{
    ::shutdown(SOCKET(connection), SD_SEND);
}

// A SOCKET is not a C runtime file descriptor, so it needs closesocket() rather than the runtime's
// close function.
void close(Handle socket)
{
    ::closesocket(SOCKET(socket));
}

} // namespace lumo::loopback
