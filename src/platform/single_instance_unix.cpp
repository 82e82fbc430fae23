// POSIX: a stream socket in the user's private folder, watched by the event loop.
#include "single_instance_channel.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace lumo::instance {
namespace {

bool isPrivate(const QString &folder)
{
    struct stat st
    {
    };
    return !folder.isEmpty() && ::lstat(QFile::encodeName(folder).constData(), &st) == 0 &&
           S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

// A peer is only trusted when it runs as the same user.
bool peerIsSameUser(int fd)
{
#if defined(SO_PEERCRED)
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
#else
    uid_t uid = 0;
    gid_t gid = 0;
    return ::getpeereid(fd, &uid, &gid) == 0 && uid == ::getuid();
#endif
}

struct SocketAddress
{
    sockaddr_un address{};
    socklen_t length = 0;
};

// The socket file's address; false when the path does not fit into one.
bool socketAddress(const QString &folder, const QString &key, SocketAddress &out)
{
    const QByteArray path = QFile::encodeName(folder + u'/' + key);
    if (path.size() >= qsizetype(sizeof out.address.sun_path) || path.contains('\0'))
        return false;
    out.address.sun_family = AF_UNIX;
    std::memcpy(out.address.sun_path, path.constData(), size_t(path.size()));
    out.length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(path.size()) + 1);
    return true;
}

const sockaddr *asSockaddr(const SocketAddress &a)
{
    return reinterpret_cast<const sockaddr *>(&a.address);
}

// Waits for `events` on `fd` until `deadline`; false when it passed first.
bool waitFor(int fd, short events, const QDeadlineTimer &deadline)
{
    for (;;) {
        pollfd watched{fd, events, 0};
        const int ready = ::poll(&watched, 1, int(qMax<qint64>(deadline.remainingTime(), 0)));
        if (ready > 0)
            return true; // an error or a hang-up too: the next call says which
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

// Sends all of `bytes` before `deadline`.
bool sendAll(int fd, QByteArrayView bytes, const QDeadlineTimer &deadline)
{
    while (!bytes.isEmpty()) {
        const ssize_t sent =
            ::send(fd, bytes.data(), size_t(bytes.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            bytes = bytes.sliced(sent);
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitFor(fd, POLLOUT, deadline))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

// One later copy's connection to the running one: a line is read, answered, and the
// connection closed; a peer that says nothing more within the answer time is let go.
class Connection : public QObject
{
public:
    Connection(int fd, std::function<void()> raise, QObject *parent)
        : QObject(parent), m_fd(fd), m_raise(std::move(raise)),
          m_readable(new QSocketNotifier(fd, QSocketNotifier::Read, this))
    {
        connect(m_readable, &QSocketNotifier::activated, this, [this] { read(); });
        QTimer::singleShot(AnswerTimeoutMs, this, [this] { finish(); });
    }
    ~Connection() override { ::close(m_fd); }

private:
    void read()
    {
        char buffer[MaxLineBytes];
        const ssize_t got =
            ::recv(m_fd, buffer, size_t(MaxLineBytes - m_received.size()), MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (got <= 0)
            return finish(); // gone, or nothing more coming
        m_received.append(buffer, got);
        const QByteArrayView line = firstLine(m_received);
        if (line.isEmpty())
            return;
        if (line == RaiseRequest) {
            // Seven bytes into an open connection: sent at once, and sent before the window
            // (or a program that ends on the request) goes on.
            sendAll(m_fd, RaisedAnswer, QDeadlineTimer(AnswerTimeoutMs));
            m_raise();
        }
        finish();
    }
    void finish()
    {
        m_readable->setEnabled(false);
        deleteLater();
    }

    int m_fd;
    std::function<void()> m_raise;
    QSocketNotifier *m_readable;
    QByteArray m_received;
};

class Listener : public QObject
{
public:
    Listener(int fd, QByteArray path, std::function<void()> raise)
        : m_fd(fd), m_path(std::move(path)), m_raise(std::move(raise))
    {
        auto *incoming = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(incoming, &QSocketNotifier::activated, this, [this] { accept(); });
    }
    ~Listener() override
    {
        // We hold the lock: the socket file is ours.
        ::close(m_fd);
        ::unlink(m_path.constData());
    }

private:
    void accept()
    {
        for (;;) {
            const int peer = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (peer < 0) {
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                return; // none left (or no descriptors: the next notification retries)
            }
            if (!peerIsSameUser(peer)) {
                ::close(peer);
                continue;
            }
            new Connection(peer, m_raise, this);
        }
    }

    int m_fd;
    QByteArray m_path;
    std::function<void()> m_raise;
};

} // namespace

QString userId()
{
    return QString::number(::getuid());
}

QString privateFolder()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (isPrivate(runtime))
        return runtime;
    const QString own =
        QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + u"/lumoSetup"_s;
    QDir().mkpath(QFileInfo(own).path());
    ::mkdir(QFile::encodeName(own).constData(), 0700);
    return isPrivate(own) ? own : QString();
}

bool sendRaise(const QString &folder, const QString &key)
{
    SocketAddress address;
    if (!socketAddress(folder, key, address))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const auto closeSocket = qScopeGuard([fd] { ::close(fd); });
    // A connection waits while the running copy's queue is full, but not for ever.
    const timeval connectLimit{ConnectTimeoutMs / 1000, (ConnectTimeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &connectLimit, sizeof connectLimit);
    if (::connect(fd, asSockaddr(address), address.length) != 0)
        return false;
    if (!peerIsSameUser(fd))
        return false; // someone else's socket: not a copy of ours
    const QDeadlineTimer deadline(AnswerTimeoutMs);
    if (!sendAll(fd, RaiseRequest, deadline))
        return false;
    QByteArray answer;
    while (firstLine(answer).isEmpty()) {
        if (!waitFor(fd, POLLIN, deadline))
            return false;
        char buffer[MaxLineBytes];
        const ssize_t got = ::recv(fd, buffer, size_t(MaxLineBytes - answer.size()), MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (got <= 0)
            return false; // closed without an answer
        answer.append(buffer, got);
    }
    return firstLine(answer) == RaisedAnswer;
}

QObject *listen(const QString &folder, const QString &key, std::function<void()> raise,
                QObject *parent)
{
    SocketAddress address;
    if (!socketAddress(folder, key, address))
        return nullptr;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    auto closeSocket = qScopeGuard([fd] { ::close(fd); });
    if (::bind(fd, asSockaddr(address), address.length) != 0) {
        // We hold the lock, so a socket still there was left by a copy that is gone.
        if (errno != EADDRINUSE || ::unlink(address.address.sun_path) != 0 ||
            ::bind(fd, asSockaddr(address), address.length) != 0)
            return nullptr;
    }
    // The user alone may connect; nobody can before listen().
    if (::chmod(address.address.sun_path, 0600) != 0 || ::listen(fd, 8) != 0) {
        ::unlink(address.address.sun_path);
        return nullptr;
    }
    closeSocket.dismiss();
    auto *listener = new Listener(fd, QByteArray(address.address.sun_path), std::move(raise));
    listener->setParent(parent);
    return listener;
}

} // namespace lumo::instance
