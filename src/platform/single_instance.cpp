#include "single_instance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#if defined(Q_OS_WIN)
#include <windows.h>
#endif
#if defined(Q_OS_UNIX)
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#if defined(LUMO_HAVE_X11)
#include <QtGui/qguiapplication_platform.h>
#include <X11/Xlib.h>
#endif

using namespace Qt::StringLiterals;

namespace lumo {
namespace {
constexpr QByteArrayView RaiseRequest = "raise\n";
// The running copy's answer once it has taken the request: only then has the later copy handed
// over. (Without it the later copy could not tell a request read from one lost with its closing
// connection, nor would the running copy always still find its peer to check.)
constexpr QByteArrayView RaisedAnswer = "raised\n";
constexpr int ConnectTimeoutMs = 1000;
constexpr int AnswerTimeoutMs = 3000;
// How long a new copy keeps trying to reach a copy that holds the lock but is still starting.
constexpr int HandOverWaitMs = 5000;

#if defined(Q_OS_UNIX)
bool isPrivate(const QString &folder)
{
    struct stat st
    {
    };
    return !folder.isEmpty() && ::lstat(QFile::encodeName(folder).constData(), &st) == 0 &&
           S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

// A peer is only trusted when it runs as the same user.
bool peerIsSameUser(qintptr fd)
{
#if defined(SO_PEERCRED)
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           peer.uid == ::getuid();
#else
    uid_t uid = 0;
    gid_t gid = 0;
    return ::getpeereid(int(fd), &uid, &gid) == 0 && uid == ::getuid();
#endif
}
#else
// The security identifier of the user a process runs as; empty when it cannot be read.
QByteArray userOf(HANDLE process)
{
    HANDLE token = nullptr;
    if (!::OpenProcessToken(process, TOKEN_QUERY, &token))
        return {};
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    QByteArray buffer(qsizetype(size), '\0');
    QByteArray sid;
    if (size && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        const PSID user = reinterpret_cast<const TOKEN_USER *>(buffer.constData())->User.Sid;
        sid = QByteArray(static_cast<const char *>(user), qsizetype(::GetLengthSid(user)));
    }
    ::CloseHandle(token);
    return sid;
}

// A peer is only trusted when it runs as the same user. The pipe is made with an access list
// for the user alone (UserAccessOption), which keeps other users' clients out; a pipe of that
// name made first by another user is found out by its server's process.
bool peerIsSameUser(qintptr pipe)
{
    ULONG pid = 0;
    if (!::GetNamedPipeServerProcessId(HANDLE(pipe), &pid))
        return false;
    if (pid == ::GetCurrentProcessId() && !::GetNamedPipeClientProcessId(HANDLE(pipe), &pid))
        return false; // the server's side: the peer is the client
    const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
        return false;
    const QByteArray peer = userOf(process);
    ::CloseHandle(process);
    return !peer.isEmpty() && peer == userOf(::GetCurrentProcess());
}
#endif

// A socket file in the private folder; on Windows a pipe, whose names have no folders.
QString serverName(const QString &folder, const QString &key)
{
#if defined(Q_OS_UNIX)
    return folder + u'/' + key;
#else
    Q_UNUSED(folder);
    return key;
#endif
}
} // namespace

SingleInstance::SingleInstance(QString key, QString folder, QObject *parent)
    : QObject(parent), m_key(std::move(key)), m_folder(std::move(folder))
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::sessionKey()
{
    // The desktop session is the display the application is connected to.
    QString display = QGuiApplication::platformName();
#if defined(LUMO_HAVE_X11)
    auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    auto *x11 = gui ? gui->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (Display *connection = x11 ? x11->display() : nullptr) // offscreen answers without one
        display += u':' + QString::fromLocal8Bit(DisplayString(connection));
#endif
    // The user: the uid where there is one, and the home folder everywhere (on Windows the
    // pipe namespace is shared by all users of the machine).
    QString user;
#if defined(Q_OS_UNIX)
    user = QString::number(::getuid());
#endif
    const QString home = QDir::homePath();
    const QByteArray digest = QCryptographicHash::hash(
        (user + u'|' + home + u'|' + display).toUtf8(), QCryptographicHash::Sha256);
    return u"lumoSetup-"_s + user + u'-' + QString::fromLatin1(digest.toHex().left(16));
}

QString SingleInstance::privateFolder()
{
#if defined(Q_OS_UNIX)
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (isPrivate(runtime))
        return runtime;
    const QString own =
        QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + u"/lumoSetup"_s;
    QDir().mkpath(QFileInfo(own).path());
    ::mkdir(QFile::encodeName(own).constData(), 0700);
    return isPrivate(own) ? own : QString();
#else
    // Pipes have no folder; the lock goes to the user's own temporary folder.
    return QDir::tempPath();
#endif
}

bool SingleInstance::sendRaise() const
{
    QLocalSocket socket;
    socket.connectToServer(serverName(m_folder, m_key));
    if (!socket.waitForConnected(ConnectTimeoutMs))
        return false;
    if (!peerIsSameUser(socket.socketDescriptor()))
        return false; // someone else's socket: not a copy of ours
    socket.write(RaiseRequest.data(), RaiseRequest.size());
    const QDeadlineTimer deadline(AnswerTimeoutMs);
    while (!socket.canReadLine() && socket.state() == QLocalSocket::ConnectedState &&
           !deadline.hasExpired())
        socket.waitForReadyRead(int(qMax<qint64>(deadline.remainingTime(), 1)));
    const bool taken = socket.canReadLine() && socket.readLine(64) == RaisedAnswer;
    socket.abort();
    return taken;
}

bool SingleInstance::handOverToRunningCopy()
{
    if (m_folder.isEmpty())
        return false; // nowhere to meet other copies safely: run as a copy of its own
    // The lock decides who runs: two copies started at once cannot both listen, and the
    // holder's socket is never taken for a stale one. A lock whose process is gone is stale.
    m_lock = std::make_unique<QLockFile>(m_folder + u'/' + m_key + u".lock"_s);
    m_lock->setStaleLockTime(0);
    const QDeadlineTimer deadline(HandOverWaitMs);
    for (;;) {
        if (m_lock->tryLock(0))
            return false;
        if (sendRaise())
            return true;
        if (deadline.hasExpired())
            return false; // the holder does not answer: better a second window than none
        QThread::msleep(100);
    }
}

bool SingleInstance::listen()
{
    if (!m_lock || !m_lock->isLocked())
        return false;
    const QString name = serverName(m_folder, m_key);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(name)) {
        // We hold the lock, so a socket still there was left by a copy that is gone.
        QLocalServer::removeServer(name);
        if (!m_server->listen(name))
            return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            if (!peerIsSameUser(socket->socketDescriptor())) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            // One short line is all a copy says; a peer that says nothing more is let go.
            QTimer::singleShot(AnswerTimeoutMs, socket, [socket] { socket->abort(); });
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (!socket->canReadLine() && socket->bytesAvailable() < 64)
                    return;
                if (socket->readLine(64) == RaiseRequest) {
                    socket->write(RaisedAnswer.data(), RaisedAnswer.size());
                    // Seven bytes into an open connection: sent at once, and sent before the
                    // window (or a program that ends on the request) goes on.
                    socket->waitForBytesWritten(AnswerTimeoutMs);
                    Q_EMIT raiseRequested();
                }
                socket->disconnectFromServer();
            });
        }
    });
    return true;
}

} // namespace lumo
