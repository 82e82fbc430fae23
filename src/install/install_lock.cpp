#include "install_lock.h"

#include "error.h"
#include "file_system.h"
#include "install_names.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace lumo {
namespace {

// Long enough for a holder to write its name into a lock file it has just made.
constexpr qint64 NamelessLockAgeSeconds = 60;

QString ageText(qint64 seconds)
{
    if (seconds < 60)
        return u"%1 秒"_s.arg(std::max<qint64>(seconds, 0));
    if (seconds < 2 * 3600)
        return u"%1 分"_s.arg(seconds / 60);
    if (seconds < 2 * 86400)
        return u"%1 時間"_s.arg(seconds / 3600);
    return u"%1 日"_s.arg(seconds / 86400);
}

[[noreturn]] void held()
{
    throw Error(u"別の lumoSetup がこのフォルダにインストールしています。"
                u"終わってからもう一度「インストール」を押して下さい。"_s);
}

} // namespace

InstallLock::InstallLock(const QString &folder) : m_file(folder + u'/' + InstallLockName.toString())
{
    // Held for as long as an install runs, minutes on a slow line: QLockFile itself takes over
    // only a lock whose holder on this machine is gone, never one by its age.
    m_file.setStaleLockTime(0);
    if (m_file.tryLock(0))
        return;
    if (m_file.error() != QLockFile::LockFailedError)
        throw Error(u"インストール先のフォルダに書き込めません: %1"_s.arg(
            QDir::toNativeSeparators(folder)));

    const QString path = folder + u'/' + InstallLockName.toString();
    const QDateTime written = QFileInfo(path).lastModified();
    const qint64 age =
        written.isValid() ? written.secsTo(QDateTime::currentDateTime()) : NamelessLockAgeSeconds;
    qint64 pid = 0;
    QString host, program;
    if (m_file.getLockInfo(&pid, &host, &program)) {
        if (!host.isEmpty() && !fs::isThisMachine(host))
            throw Error(
                u"別のコンピューター（%1）の lumoSetup がこのフォルダにインストールしています"
                u"（%2前から）。終わってからもう一度「インストール」を押して下さい。"
                u"そのコンピューターで lumoSetup が動いていないときは、%3 を削除して下さい。"_s.arg(
                    host, ageText(age), QDir::toNativeSeparators(path)));
        held(); // a holder alive on this machine: QLockFile has checked its process
    }
    // No holder named. A live one that has only just made the file is given its minute; the
    // removal below never takes a lock file a live holder still has open.
    if (age < NamelessLockAgeSeconds || !m_file.removeStaleLockFile() || !m_file.tryLock(0))
        held();
}

} // namespace lumo
