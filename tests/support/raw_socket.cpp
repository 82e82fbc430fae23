/*
 * Wraps one native TCP socket per object and hides the differences between Winsock and POSIX
 * behind small helpers of the same names. The constructor connects while the socket still blocks
 * and then makes it non-blocking, so that send and receive do their waiting in poll, with a limit.
 * The handle is the only state: Invalid means no connection, and whoever takes the handle out
 * leaves Invalid behind, so that it is closed once.
 */
#include "raw_socket.h"

#include <QTcpServer>
#include <cstring>
#include <utility>

#ifdef Q_OS_WIN
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace lumo::test {

namespace {

#ifdef Q_OS_WIN
using Native = SOCKET;
constexpr qintptr Invalid = qintptr(INVALID_SOCKET);
constexpr int NoSignal = 0; // Winsock raises no signal for a closed peer

void startWinsock()
{
    // A local static is initialised once even when several threads arrive together, so WSAStartup
    // is called a single time, before the first socket is made.
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    Q_UNUSED(started);
}

void closeNative(qintptr handle)
{
    ::closesocket(Native(handle));
}

int pollOne(qintptr handle, int timeoutMs, bool forWriting = false)
{
    WSAPOLLFD p{Native(handle), short(forWriting ? POLLWRNORM : POLLRDNORM), 0};
    return ::WSAPoll(&p, 1, timeoutMs);
}

void makeNonBlocking(qintptr handle)
{
    u_long on = 1;
    ::ioctlsocket(Native(handle), FIONBIO, &on);
}

bool wouldBlock()
{
    return ::WSAGetLastError() == WSAEWOULDBLOCK;
}
#else
using Native = int;
constexpr qintptr Invalid = -1;
// Without this flag, writing to a connection the peer has closed raises SIGPIPE, which by default
// ends the process.
constexpr int NoSignal = MSG_NOSIGNAL;

void startWinsock() {}

void closeNative(qintptr handle)
{
    ::close(Native(handle));
}

int pollOne(qintptr handle, int timeoutMs, bool forWriting = false)
{
    pollfd p{Native(handle), short(forWriting ? POLLOUT : POLLIN), 0};
    return ::poll(&p, 1, timeoutMs);
}

void makeNonBlocking(qintptr handle)
{
    ::fcntl(Native(handle), F_SETFL, ::fcntl(Native(handle), F_GETFL) | O_NONBLOCK);
}

bool wouldBlock()
{
    return errno == EAGAIN || errno == EWOULDBLOCK;
}
#endif

// `address` and `port` as the system's socket calls take them; returns the length to pass.
int socketAddress(const QHostAddress &address, quint16 port, sockaddr_storage &out)
{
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

} // namespace

RawSocket::RawSocket(const QHostAddress &address, quint16 port)
{
    startWinsock();
    sockaddr_storage storage;
    const int length = socketAddress(address, port, storage);
    const Native s = ::socket(storage.ss_family, SOCK_STREAM, 0);
    if (qintptr(s) == Invalid)
        return;
    if (::connect(s, reinterpret_cast<sockaddr *>(&storage), length) != 0) {
        closeNative(qintptr(s));
        return;
    }
    m_handle = qintptr(s);
    // From here on no call waits without a limit: a peer that stops reading (or a socket layer
    // that never tells of the peer's reset) ends a send after SendTimeoutMs.
    makeNonBlocking(m_handle);
}

RawSocket::~RawSocket()
{
    close();
}

RawSocket::RawSocket(RawSocket &&other) noexcept : m_handle(std::exchange(other.m_handle, Invalid))
{
}

RawSocket &RawSocket::operator=(RawSocket &&other) noexcept
{
    // Without this check, assigning an object to itself would close its own connection.
    if (this != &other) {
        close();
        m_handle = std::exchange(other.m_handle, Invalid);
    }
    return *this;
}

bool RawSocket::isOpen() const
{
    return m_handle != Invalid;
}

bool RawSocket::send(QByteArrayView bytes)
{
    if (!isOpen())
        return false;
    // A piece is at most 1 MiB, so its length fits an int, and the system may take less than it is
    // offered. Of 1,500,000 bytes the first call offers 1,048,576; if 200,000 are taken, the next
    // call starts at byte 200,000.
    for (qsizetype sent = 0; sent < bytes.size();) {
        const int piece = int(qMin<qsizetype>(bytes.size() - sent, 1 << 20));
        const auto n = ::send(Native(m_handle), bytes.data() + sent, piece, NoSignal);
        if (n > 0) {
            sent += n;
            continue;
        }
        // A full send buffer is the one failure worth waiting out. Poll also returns above 0 for a
        // broken connection, and the next send then fails for good. Each wait gets the whole
        // SendTimeoutMs, so the limit applies to a stall and not to the transfer as a whole.
        if (n == 0 || !wouldBlock() || pollOne(m_handle, SendTimeoutMs, true) <= 0)
            return false;
    }
    return true;
}

RawSocket::Read RawSocket::receive(QByteArray &to, int timeoutMs)
{
    if (!isOpen())
        return Read::Closed;
    const int ready = pollOne(m_handle, timeoutMs);
    if (ready == 0)
        return Read::TimedOut;
    char buffer[65536];
    // A failed poll is treated like a failed recv. With recv's 0 for the end of the stream, all
    // three come out as Closed.
    const auto n = ready < 0 ? -1 : ::recv(Native(m_handle), buffer, int(sizeof buffer), 0);
    if (n <= 0)
        return Read::Closed;
    to.append(buffer, n);
    return Read::Data;
}

QByteArray RawSocket::readAll(int timeoutMs)
{
    // The limit starts anew with each receive. Bytes that came before a timeout are returned too,
    // so the result alone does not tell a finished answer from one cut short.
    QByteArray out;
    while (receive(out, timeoutMs) == Read::Data) {
    }
    return out;
}

quint16 freePort()
{
    // Port 0 lets the system choose. The probe stops listening when it goes out of scope, which
    // frees the port for the caller.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        qFatal("no free port on 127.0.0.1");
    return probe.serverPort();
}

void RawSocket::shutdownSending()
{
    if (!isOpen())
        return;
#ifdef Q_OS_WIN
    ::shutdown(Native(m_handle), SD_SEND);
#else
    ::shutdown(Native(m_handle), SHUT_WR);
#endif
}

void RawSocket::reset()
{
    if (!isOpen())
        return;
    // Lingering switched on with a time of zero makes closing drop unsent data and send a reset,
    // so the option has to be set before close().
    linger immediately{};
    immediately.l_onoff = 1;
    immediately.l_linger = 0;
    ::setsockopt(Native(m_handle), SOL_SOCKET, SO_LINGER,
                 reinterpret_cast<const char *>(&immediately), sizeof immediately);
    close();
}

void RawSocket::close()
{
    if (isOpen())
        closeNative(std::exchange(m_handle, Invalid));
}

} // namespace lumo::test
