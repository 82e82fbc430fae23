#include "single_instance.h"

#include "single_instance_channel.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QGuiApplication>
#include <QThread>

#if defined(LUMO_HAVE_X11)
#include <QtGui/qguiapplication_platform.h>
#include <X11/Xlib.h>
#endif

using namespace Qt::StringLiterals;

namespace lumo {
namespace {
// How long a new copy keeps trying to reach a copy that holds the lock but is still starting.
constexpr int HandOverWaitMs = 5000;
} // namespace

SingleInstance::SingleInstance(QString key, QString folder, QObject *parent)
    : QObject(parent), m_key(std::move(key)), m_folder(std::move(folder))
{
}

SingleInstance::~SingleInstance()
{
    // The listening end goes before the lock: the next copy to take the lock finds no socket of
    // ours left.
    delete m_listener;
}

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
    const QString user = instance::userId();
    const QString home = QDir::homePath();
    const QByteArray digest = QCryptographicHash::hash(
        (user + u'|' + home + u'|' + display).toUtf8(), QCryptographicHash::Sha256);
    return u"lumoSetup-"_s + user + u'-' + QString::fromLatin1(digest.toHex().left(16));
}

QString SingleInstance::privateFolder()
{
    return instance::privateFolder();
}

bool SingleInstance::handOverToRunningCopy()
{
    if (m_folder.isEmpty())
        return false; // nowhere to meet other copies safely: run as a copy of its own
    // The lock decides who runs: two copies started at once cannot both listen, and the
    // holder's socket is never taken for a stale one. The system lets the lock go with its
    // holder, so a copy that is gone holds no one back. (Its file is written once and never
    // synced: it says nothing that must outlast the machine.)
    const QString path = m_folder + u'/' + m_key + u".lock"_s;
    const QByteArray content = QByteArray::number(QCoreApplication::applicationPid()) + '\n';
    const QDeadlineTimer deadline(HandOverWaitMs);
    for (;;) {
        auto lock = std::make_unique<fs::FileLock>();
        const fs::FileLock::Result result = lock->tryLock(path, content);
        if (result == fs::FileLock::Result::Taken) {
            m_lock = std::move(lock);
            return false;
        }
        if (result != fs::FileLock::Result::Held && result != fs::FileLock::Result::Busy)
            return false; // no lock to be had there: run as a copy of its own, listening to none
        if (instance::sendRaise(m_folder, m_key))
            return true;
        if (deadline.hasExpired())
            return false; // the holder does not answer: better a second window than none
        QThread::msleep(100);
    }
}

bool SingleInstance::listen()
{
    if (!m_lock || m_listener)
        return m_listener != nullptr;
    m_listener = instance::listen(
        m_folder, m_key, [this] { Q_EMIT raiseRequested(); }, nullptr);
    return m_listener != nullptr;
}

} // namespace lumo
