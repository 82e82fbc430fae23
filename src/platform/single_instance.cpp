#include "single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>

#if defined(Q_OS_UNIX)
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
constexpr int ConnectTimeoutMs = 1000;
} // namespace

SingleInstance::SingleInstance(QString key, QObject *parent)
    : QObject(parent), m_key(std::move(key))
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

bool SingleInstance::handOverToRunningCopy()
{
    QLocalSocket socket;
    socket.connectToServer(m_key);
    if (!socket.waitForConnected(ConnectTimeoutMs))
        return false;
    socket.write(RaiseRequest.data(), RaiseRequest.size());
    const bool sent = socket.waitForBytesWritten(ConnectTimeoutMs);
    socket.disconnectFromServer();
    return sent;
}

bool SingleInstance::listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_key)) {
        // Nobody answered handOverToRunningCopy(), so a socket still there is stale.
        QLocalServer::removeServer(m_key);
        if (!m_server->listen(m_key))
            return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->canReadLine() && socket->readLine(64) == RaiseRequest)
                    Q_EMIT raiseRequested();
                socket->disconnectFromServer();
            });
        }
    });
    return true;
}

} // namespace lumo
