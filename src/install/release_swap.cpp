#include "release_swap.h"

#include "error.h"
#include "file_system.h"
#include "update_record.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>
#include <utility>

using namespace Qt::StringLiterals;

namespace lumo {
namespace {

std::function<void(ReleaseSwap::Moment)> &momentHook()
{
    static std::function<void(ReleaseSwap::Moment)> hook;
    return hook;
}

void reach(ReleaseSwap::Moment moment)
{
    if (const auto &hook = momentHook())
        hook(moment);
}

QString pathIn(const QString &root, const QString &relative)
{
    return root + u'/' + relative;
}

QString stagingIn(const QString &root)
{
    return pathIn(root, StagingFolderName.toString());
}

// Exists as anything, a dangling link included.
bool present(const QString &path)
{
    return fs::entryExists(path);
}

// A link at or below the install folder on the way to `relative` could lead a rename outside it.
void refuseLinksOnTheWay(const QString &root, const QString &relative)
{
    QString path = root;
    for (const QString &part : relative.split(u'/')) {
        path += u'/' + part;
        if (fs::isLink(path))
            throw Error(u"インストール先にリンクがあるため展開しませんでした: %1"_s.arg(path));
    }
}

// Folders the rename made below a backup folder, and the backup folder itself, go when empty.
void removeEmptyFolders(const QString &path)
{
    if (fs::isLink(path) || !QFileInfo(path).isDir())
        return;
    const QStringList children =
        QDir(path).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString &child : children)
        removeEmptyFolders(path + u'/' + child);
    QDir().rmdir(path);
}

bool moveWithin(const QString &from, const QString &to)
{
    // Never replacing: a file that appeared at `to` meanwhile stays as it is.
    if (!QDir().mkpath(QFileInfo(to).path()))
        return false;
    return fs::renameNoReplace(from, to);
}

// The end of a swap, done or undone: the record goes, then what is left of the staging folder
// (only this program's files were ever in it).
void closeSwap(const QString &root)
{
    QFile::remove(updateRecordPath(root));
    const QString staging = stagingIn(root);
    if (!fs::isLink(staging))
        QDir(staging).removeRecursively();
}

// Carries a swap through to its end from wherever it stopped. Throws when a file cannot take
// its place; what was done so far stays done (rollBack undoes it).
void rollForward(const QString &root, const UpdateRecord &record)
{
    const QString backup = pathIn(root, record.backup);
    for (const QString &relative : record.replaced) {
        const QString from = pathIn(root, relative);
        const QString to = pathIn(backup, relative);
        if (present(to))
            continue; // moved before
        refuseLinksOnTheWay(root, relative);
        if (present(from) && !moveWithin(from, to))
            throw Error(u"古いファイルをバックアップに移せませんでした: %1"_s.arg(from));
    }
    reach(ReleaseSwap::Moment::OldFilesMoved);
    for (const QString &relative : record.folders) {
        const QString path = pathIn(root, relative);
        if (!QFileInfo(path).isDir() && !QDir().mkdir(path))
            throw Error(u"フォルダを作成できませんでした: %1"_s.arg(path));
    }
    const QString staging = stagingIn(root);
    bool first = true;
    for (const QString &relative : record.files) {
        const QString from = pathIn(staging, relative);
        if (!present(from))
            continue; // in place before
        refuseLinksOnTheWay(root, relative);
        if (!fs::renameNoReplace(from, pathIn(root, relative)))
            throw Error(
                u"更新中に同じ名前のファイルが現れました: %1"_s.arg(pathIn(root, relative)));
        if (std::exchange(first, false))
            reach(ReleaseSwap::Moment::FirstNewFileMoved);
    }
    // Done: from here on the folder holds the new release whatever happens.
    closeSwap(root);
}

// Undoes a swap from wherever it stopped. Only files this swap put into the folder are taken
// out, and only folders it made and left empty are removed. Returns the files that could not be
// put back: they stay in the backup folder, and so does the folder.
QStringList rollBack(const QString &root, const UpdateRecord &record)
{
    const QString staging = stagingIn(root);
    for (auto it = record.files.crbegin(); it != record.files.crend(); ++it) {
        const QString placed = pathIn(root, *it);
        // A file still staged never reached the folder: what stands there is not ours.
        if (!present(pathIn(staging, *it)) && present(placed))
            QFile::remove(placed);
    }
    for (auto it = record.folders.crbegin(); it != record.folders.crend(); ++it)
        QDir().rmdir(pathIn(root, *it));

    QStringList notRestored;
    const QString backup = pathIn(root, record.backup);
    for (auto it = record.replaced.crbegin(); it != record.replaced.crend(); ++it) {
        const QString kept = pathIn(backup, *it);
        if (!present(kept))
            continue; // never moved
        if (!fs::renameNoReplace(kept, pathIn(root, *it)))
            notRestored.append(*it);
    }
    if (!record.backup.isEmpty())
        removeEmptyFolders(backup);
    closeSwap(root);
    return notRestored;
}

QString notRestoredText(const QString &root, const UpdateRecord &record,
                        const QStringList &notRestored)
{
    if (notRestored.isEmpty())
        return {};
    return u"元に戻せなかったファイルは %1 に残っています（%2）。"_s.arg(
        QDir::toNativeSeparators(pathIn(root, record.backup)),
        QDir::toNativeSeparators(notRestored.join(u", "_s)));
}

// A new folder for the replaced files, made here and nowhere else: two updates started in the
// same second never share one.
QString makeBackupFolder(const QString &root)
{
    const QString stamp =
        u"backup-"_s + QDateTime::currentDateTime().toString(u"yyyyMMdd-HHmmss"_s);
    for (int n = 1; n < 1000; ++n) {
        const QString name = n == 1 ? stamp : stamp + u'-' + QString::number(n);
        const int code = fs::makeFolder(pathIn(root, name));
        if (code == 0)
            return name;
        if (!present(pathIn(root, name)))
            throw Error(u"バックアップ用のフォルダを作成できませんでした: %1（%2）"_s.arg(
                pathIn(root, name), fs::folderErrorText(code)));
    }
    throw Error(u"バックアップ用のフォルダを作成できませんでした: %1"_s.arg(pathIn(root, stamp)));
}

} // namespace

ReleaseSwap::ReleaseSwap(QString folder, const StagedRelease &staged) : m_folder(std::move(folder))
{
    // A plan that fails leaves no swap behind; the destructor does not run for an object never
    // made. A planned swap lives on until run() or the destructor (the user may decline it).
    auto closeUnlessPlanned = qScopeGuard([this] { closeSwap(m_folder); });
    plan(staged);
    closeUnlessPlanned.dismiss();
}

ReleaseSwap::~ReleaseSwap()
{
    if (!m_ran)
        closeSwap(m_folder);
}

void ReleaseSwap::plan(const StagedRelease &staged)
{
    QSet<QString> replaced, folders;
    const auto replace = [&](const QString &relative) {
        if (!replaced.contains(relative)) {
            replaced.insert(relative);
            m_record.replaced.append(relative);
        }
    };
    // Every folder on the way, outermost first; one that a file stands in for is replaced too.
    const auto needFolder = [&](const QString &relative) {
        if (folders.contains(relative))
            return;
        folders.insert(relative);
        const QString path = pathIn(m_folder, relative);
        if (QFileInfo(path).isDir() && !fs::isLink(path))
            return;
        if (present(path))
            replace(relative);
        m_record.folders.append(relative);
    };
    const auto needParents = [&](const QString &relative) {
        for (qsizetype slash = relative.indexOf(u'/'); slash > 0;
             slash = relative.indexOf(u'/', slash + 1))
            needFolder(relative.left(slash));
    };
    for (const QString &relative : staged.folders) {
        refuseLinksOnTheWay(m_folder, relative);
        needParents(relative);
        needFolder(relative);
    }
    for (const QString &relative : staged.files) {
        refuseLinksOnTheWay(m_folder, relative);
        needParents(relative);
        if (present(pathIn(m_folder, relative)))
            replace(relative);
        m_record.files.append(relative);
    }
}

namespace {

// Before anything moves: a file of the old release that another program holds open (the bot
// running, on Windows) would stop the swap half-way, so the update does not start.
void refuseHeldFiles(const QString &root, const QStringList &replaced)
{
    for (const QString &relative : replaced) {
        if (!fs::heldOpenElsewhere(pathIn(root, relative)))
            continue;
        if (relative.compare(u"paroLumo.exe"_s, Qt::CaseInsensitive) == 0)
            throw Error(u"パロリーLumoが起動中のため更新できません。"
                        u"終了してからもう一度「インストール」を押して下さい。"_s);
        throw Error(u"%1 を他のプログラムが使っているため更新できません。"
                    u"そのプログラムを終了してからもう一度「インストール」を押して下さい。"_s.arg(
                        QDir::toNativeSeparators(pathIn(root, relative))));
    }
}

} // namespace

QString ReleaseSwap::run()
{
    refuseHeldFiles(m_folder, m_record.replaced);
    m_ran = true;
    if (!m_record.replaced.isEmpty())
        m_record.backup = makeBackupFolder(m_folder);
    // Without its record the new backup folder would be nobody's: it goes again, still empty.
    auto removeUnusedBackup = qScopeGuard([this] {
        if (!m_record.backup.isEmpty())
            QDir().rmdir(pathIn(m_folder, m_record.backup));
    });
    writeUpdateRecord(m_folder, m_record);
    removeUnusedBackup.dismiss();
    reach(Moment::RecordWritten);
    try {
        rollForward(m_folder, m_record);
    } catch (const Error &e) {
        const QStringList notRestored = rollBack(m_folder, m_record);
        throw Error(e.message() + notRestoredText(m_folder, m_record, notRestored));
    }
    reach(Moment::Done);
    return m_record.backup;
}

void ReleaseSwap::setMomentHook(std::function<void(Moment)> hook)
{
    momentHook() = std::move(hook);
}

RecoveryOutcome recoverInterruptedUpdate(const QString &folder)
{
    const QString record = updateRecordPath(folder);
    if (!present(record)) {
        // An expansion stopped before its swap began: its staging folder is all it left.
        const QString staging = stagingIn(folder);
        if (present(staging) && !fs::isLink(staging))
            QDir(staging).removeRecursively();
        return {};
    }
    const std::optional<UpdateRecord> update = readUpdateRecord(folder);
    if (!update) {
        // Not a record this program wrote: set aside, not acted on.
        QFile::remove(record + u".damaged"_s);
        QFile::rename(record, record + u".damaged"_s);
        return {RecoveryOutcome::Nothing,
                u"インストール先に読めない更新の記録がありました。%1 に移しました。"_s.arg(
                    QDir::toNativeSeparators(record + u".damaged"_s))};
    }
    try {
        rollForward(folder, *update);
        return {RecoveryOutcome::Finished,
                u"前回中断されたパロリーLumoの更新を最後まで行いました。"_s};
    } catch (const Error &e) {
        const QStringList notRestored = rollBack(folder, *update);
        if (!notRestored.isEmpty())
            throw Error(u"前回中断されたパロリーLumoの更新を元に戻せませんでした。"_s +
                        notRestoredText(folder, *update, notRestored));
        return {RecoveryOutcome::RolledBack,
                u"前回中断されたパロリーLumoの更新を取り消し、元の版に戻しました（%1）。"_s.arg(
                    e.message())};
    }
}

} // namespace lumo
