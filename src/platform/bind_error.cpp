/*
 * Finds out whether an address and port can be bound by trying it on a short-lived TCP socket,
 * which is closed without ever listening. The result describes that moment only, as the port is
 * not held afterwards.
 */
#include "bind_error.h"

#ifdef Q_OS_WIN
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif
#include <cstring>

namespace lumo {

int socketAddress(const QHostAddress &address, quint16 port, sockaddr_storage &out)
{
    // Fields not set below, such as the IPv6 flow information, must be zero.
    out = {};
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto *a = reinterpret_cast<sockaddr_in6 *>(&out);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(port);
        const Q_IPV6ADDR ip = address.toIPv6Address();
        std::memcpy(&a->sin6_addr, ip.c, 16);
        return sizeof(sockaddr_in6);
    }
    auto *a = reinterpret_cast<sockaddr_in *>(&out);
    a->sin_family = AF_INET;
    a->sin_port = htons(port);
    a->sin_addr.s_addr = htonl(address.toIPv4Address());
    return sizeof(sockaddr_in);
}

int bindErrorCode(const QHostAddress &address, quint16 port)
{
    const bool v6 = address.protocol() == QAbstractSocket::IPv6Protocol;
    sockaddr_storage storage;
    const int length = socketAddress(address, port, storage);
#ifdef Q_OS_WIN
    const SOCKET s = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return ::WSAGetLastError();
    const int result = ::bind(s, reinterpret_cast<sockaddr *>(&storage), length);
    // The code is taken before the socket is closed, since closing may overwrite it.
    const int code = result == 0 ? 0 : ::WSAGetLastError();
    ::closesocket(s);
    return code;
#else
    const int s = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A socket that cannot be created, for instance without IPv6 support, is reported like a
    // failed bind.
    if (s < 0)
        return errno;
    // As Qt's own listening sockets do, so that the answer matches theirs.
    const int on = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const int result = ::bind(s, reinterpret_cast<sockaddr *>(&storage), socklen_t(length));
    const int code = result == 0 ? 0 : errno;
    ::close(s);
    return code;
#endif
}

} // namespace lumo
