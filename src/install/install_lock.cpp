#include "install_lock.h"

#include "error.h"
#include "file_steps.h"
#include "file_system.h"
#include "held_files.h"
#include "install_names.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QMutex>
#include <QSet>
#include <QSysInfo>

using namespace Qt::StringLiterals;

namespace lumo {
namespace {

// The lock files this process holds: a second lock on one of them (another window's install
// started in this process) is told apart from another program's.
QMutex heldHereMutex;
QSet<QString> &heldHere()
{
    static QSet<QString> paths;
    return paths;
}

// What a holder writes for others to read: its process id, program, machine and start time.
QByteArray lockText()
{
    return QByteArray::number(QCoreApplication::applicationPid()) + '\n' +
           QCoreApplication::applicationName().toUtf8() + '\n' +
           QSysInfo::machineHostName().toUtf8() + '\n' +
           QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toUtf8() + '\n';
}

struct Holder
{
    QString host;      // empty when unknown
    QDateTime started; // invalid when unknown
};

// Whatever the file says, from anyone: only a short line of printable text is shown.
QString shownText(const QByteArray &line)
{
    QString text = QString::fromUtf8(line).trimmed();
    text.removeIf([](QChar c) { return !c.isPrint(); });
    return text.left(64);
}

Holder holderFrom(const QByteArray &content)
{
    const QList<QByteArray> lines = content.split('\n');
    Holder holder;
    if (lines.size() > 2)
        holder.host = shownText(lines[2]);
    if (lines.size() > 3)
        holder.started = QDateTime::fromString(QString::fromUtf8(lines[3]).trimmed(), Qt::ISODate);
    return holder;
}

QString ageText(qint64 seconds)
{
    if (seconds < 60)
        return u"%1 秒"_s.arg(seconds);
    if (seconds < 2 * 3600)
        return u"%1 分"_s.arg(seconds / 60);
    if (seconds < 2 * 86400)
        return u"%1 時間"_s.arg(seconds / 3600);
    return u"%1 日"_s.arg(seconds / 86400);
}

// "（N 分前から）", or nothing when the start is unknown or lies ahead (a clock set back): no
// age is made up.
QString sinceText(const Holder &holder)
{
    if (!holder.started.isValid())
        return {};
    const qint64 age = holder.started.secsTo(QDateTime::currentDateTimeUtc());
    if (age < 0)
        return {};
    return u"（%1前から）"_s.arg(ageText(age));
}

QString heldText(const QString &lockPath, const QByteArray &content)
{
    {
        QMutexLocker locker(&heldHereMutex);
        if (heldHere().contains(lockPath))
            return u"この lumoSetup が、このフォルダへのインストールをまだ続けています。"
                   u"終わってからもう一度「インストール」を押して下さい。"_s;
    }
    const Holder holder = holderFrom(content);
    if (!holder.host.isEmpty() && !fs::isThisMachine(holder.host))
        return u"別のコンピューター（%1）の lumoSetup がこのフォルダにインストールしています%2。"
               u"終わってからもう一度「インストール」を押して下さい。"
               u"そのコンピューターで lumoSetup を閉じれば、すぐにインストールできます。"_s.arg(
                   holder.host, sinceText(holder));
    return u"別の lumoSetup がこのフォルダにインストールしています%1。"
           u"終わってからもう一度「インストール」を押して下さい。"
           u"終わらないときは、その lumoSetup のウィンドウを閉じて下さい"
           u"（閉じればすぐにインストールできます）。"_s.arg(sinceText(holder));
}

} // namespace

InstallLock::InstallLock(const QString &folder) : m_path(folder + u'/' + InstallLockName.toString())
{
    const QString shown = QDir::toNativeSeparators(m_path);
    // A scanner or a sync client that opened the file without sharing it lets go in a moment:
    // waited for as every other file of the install is.
    fs::FileLock::Result result = fs::FileLock::Result::Failed;
    const fs::StepResult opened = retryWhileHeld(m_path, [&]() -> fs::StepResult {
        result = m_lock.tryLock(m_path, lockText());
        if (result == fs::FileLock::Result::Busy)
            return {fs::StepError::SharingViolation, m_lock.errorCode()};
        return {};
    });
    if (!opened && fs::mayPassSoon(opened))
        result = fs::FileLock::Result::Busy;
    else if (!opened)
        result = fs::FileLock::Result::Failed;
    switch (result) {
    case fs::FileLock::Result::Taken: {
        QMutexLocker locker(&heldHereMutex);
        heldHere().insert(m_path);
        return;
    }
    case fs::FileLock::Result::Held:
        throw Error(heldText(m_path, m_lock.heldContent()));
    case fs::FileLock::Result::Busy:
        throw Error(
            u"インストール中の印「%1」を他のプログラムが使い続けているため、インストールできません"
            u"（%2 秒待っても離しませんでした。ウイルス対策ソフト、OneDrive などの同期ソフトや"
            u"バックアップソフトがよく使います）。しばらく待ってから、"
            u"もう一度「インストール」を押して下さい（%3）。"_s.arg(
                InstallLockName,
                QString::number(
                    std::chrono::duration_cast<std::chrono::seconds>(HeldFileWaitLimit).count()),
                shown));
    case fs::FileLock::Result::Folder:
        throw Error(
            u"インストール先に「%1」という名前のフォルダがあるため、インストールできません。"
            u"この名前は lumoSetup がインストール中の印に使うものです。"
            u"中身を確かめてから、そのフォルダを削除するか名前を変えて、"
            u"もう一度「インストール」を押して下さい（%2）。"_s.arg(InstallLockName, shown));
    case fs::FileLock::Result::Link:
        throw Error(
            u"インストール先の「%1」がリンクになっているため、インストールできません。"
            u"この名前は lumoSetup がインストール中の印に使うものです。"
            u"リンクを削除してから（リンク先は消えません）、"
            u"もう一度「インストール」を押して下さい（%2）。"_s.arg(InstallLockName, shown));
    case fs::FileLock::Result::NotAFile:
        throw Error(u"インストール先の「%1」が通常のファイルではない（パイプや装置など）ため、"
                    u"インストールできません。この名前は lumoSetup がインストール中の印に使う"
                    u"ものです。それを削除してから、もう一度「インストール」を押して下さい"
                    u"（%2）。"_s.arg(InstallLockName, shown));
    case fs::FileLock::Result::Failed:
        break;
    }
    throw Error(
        u"インストール先のフォルダに書き込めません: %1"_s.arg(QDir::toNativeSeparators(folder)));
}

InstallLock::~InstallLock()
{
    QMutexLocker locker(&heldHereMutex);
    heldHere().remove(m_path);
}

} // namespace lumo
