#include "release_swap.h"

#include "error.h"
#include "file_identity.h"
#include "file_steps.h"
#include "file_system.h"
#include "file_tree.h"
#include "install_marks.h"
#include "held_files.h"
#include "install_names.h"
#include "update_record.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>
#include <QSet>
#include <algorithm>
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

QString native(const QString &root, const QString &relative)
{
    return QDir::toNativeSeparators(pathIn(root, relative));
}

// Paths of the swap relative to the install folder: every step goes through fs::moveBelow.
QString stagedPath(const QString &relative)
{
    return StagingFolderName.toString() + u'/' + relative;
}

QString keptPath(const UpdateRecord &record, const QString &relative)
{
    return record.backup + u'/' + relative;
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

// The failure of one step, in words from its real cause.
QString stepFailure(const fs::StepResult &result, const QString &root, const QString &relative)
{
    const QString path = native(root, relative);
    switch (result.error) {
    case fs::StepError::None:
        break;
    case fs::StepError::Exists:
        return u"更新中に同じ名前のファイルが現れました: %1"_s.arg(path);
    case fs::StepError::Missing:
    case fs::StepError::NotTheSame:
        return u"展開したファイルが無くなっているか、別のファイルに変わっています: %1"_s.arg(path);
    case fs::StepError::Link:
        return u"インストール先にリンクがあるため移動しませんでした: %1"_s.arg(path);
    case fs::StepError::AccessDenied:
        if (fs::mayPassSoon(result))
            break;
        return u"アクセスが拒否されたため移動できませんでした: %1"_s.arg(path);
    case fs::StepError::ReadOnlyVolume:
        return u"ドライブが読み取り専用（書き込み禁止）のため移動できませんでした: %1"_s.arg(path);
    case fs::StepError::NoSpace:
        return u"ドライブの空き容量が足りないため移動できませんでした: %1"_s.arg(path);
    case fs::StepError::SharingViolation:
        return u"他のプログラムが使っているため移動できませんでした: %1（%2）。"_s.arg(
            path, heldFileCause(result));
    case fs::StepError::PathTooLong:
        return u"パスが長すぎるため移動できませんでした: %1"_s.arg(path);
    case fs::StepError::Other:
        break;
    }
    return u"移動できませんでした: %1（%2）。"_s.arg(path, heldFileCause(result));
}

// One move of the swap, waiting a few seconds for a program that holds the file.
fs::StepResult move(const QString &root, const QString &from, const QString &to,
                    const std::optional<fs::FileIdentity> &expected, bool makeFolders)
{
    return retryWhileHeld(pathIn(root, from),
                          [&] { return fs::moveBelow(root, from, to, expected, makeFolders); });
}

// A cause a later try may not meet again (a hold, a full disk, a failing disk), as opposed to a
// file of someone else's at the name or a link, which only the user can clear.
bool laterTryMayPass(const fs::StepResult &result)
{
    switch (result.error) {
    case fs::StepError::Missing:
    case fs::StepError::NotTheSame:
    case fs::StepError::Exists:
    case fs::StepError::Link:
        return false;
    default:
        return true;
    }
}

// Empty folders below `relative` and `relative` itself go, innermost first; none through a link.
void removeEmptyFolders(const QString &root, const QString &relative)
{
    const auto id = fs::identityBelow(root, relative);
    if (!id || !id->folder)
        return;
    const QStringList children = QDir(pathIn(root, relative))
                                     .entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden |
                                                QDir::System | QDir::NoSymLinks);
    for (const QString &child : children)
        removeEmptyFolders(root, relative + u'/' + child);
    fs::removeEmptyFolderBelow(root, relative);
}

// What is left of the staging folder: only copies of the download were ever in it. Whatever
// stays is taken for held by another program and waited for: the removal tells no cause.
void removeStaging(const QString &root)
{
    const QString path = pathIn(root, StagingFolderName.toString());
    retryWhileHeld(path, [&] {
        const auto id = fs::identityBelow(root, StagingFolderName.toString());
        if (!id || !id->folder || fs::removeTreeBelow(root, StagingFolderName.toString()))
            return fs::StepResult{};
        return fs::StepResult{fs::StepError::SharingViolation, 0};
    });
}

bool stagingLeft(const QString &root)
{
    return present(pathIn(root, StagingFolderName.toString()));
}

// A swap planned and not run, or one whose record could not be written: nothing moved yet.
void dropUnstartedSwap(const QString &root)
{
    removeStaging(root);
}

// A new folder for the replaced files, made here and nowhere else: two updates started in the
// same second never share one. Its mark proves it this program's should it be left empty.
QString makeBackupFolder(const QString &root, const ProofKey &key)
{
    const QString stamp =
        u"backup-"_s + QDateTime::currentDateTime().toString(u"yyyyMMdd-HHmmss"_s);
    for (int n = 1; n < 1000; ++n) {
        const QString name = n == 1 ? stamp : stamp + u'-' + QString::number(n);
        const int code = fs::makeFolder(pathIn(root, name));
        if (code == 0) {
            try {
                markFolder(root, name, key);
            } catch (const Error &) {
                fs::removeEmptyFolderBelow(root, name);
                throw;
            }
            return name;
        }
        if (!present(pathIn(root, name)))
            throw Error(u"バックアップ用のフォルダを作成できませんでした: %1（%2）。"_s.arg(
                native(root, name), fs::stepCauseText({fs::StepError::Other, code})));
    }
    throw Error(u"バックアップ用のフォルダを作成できませんでした: %1"_s.arg(native(root, stamp)));
}

} // namespace

ReleaseSwap::ReleaseSwap(QString folder, const StagedRelease &staged, ProofKey key)
    : m_folder(std::move(folder)), m_key(std::move(key))
{
    // A plan that fails leaves no swap behind; the destructor does not run for an object never
    // made. A planned swap lives on until run() or the destructor (the user may decline it).
    auto closeUnlessPlanned = qScopeGuard([this] { dropUnstartedSwap(m_folder); });
    plan(staged);
    closeUnlessPlanned.dismiss();
}

ReleaseSwap::~ReleaseSwap()
{
    if (!m_ran)
        dropUnstartedSwap(m_folder);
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
        // Taken now, right after staging: from here on only this very file is moved in.
        const auto id =
            fs::identityBelow(m_folder, stagedPath(relative), nullptr, fs::Content::WhereNeeded);
        if (!id || id->folder || (id->byContent && id->digest.isEmpty()))
            throw Error(stepFailure({fs::StepError::NotTheSame}, m_folder, stagedPath(relative)));
        m_record.fileIds.append(*id);
    }
}

// While the question was open, an antivirus may have taken a staged file away or another program
// rewritten it: the update then does not start, and says which file.
void ReleaseSwap::checkStaged() const
{
    for (qsizetype i = 0; i < m_record.files.size(); ++i) {
        const QString relative = stagedPath(m_record.files[i]);
        const auto id = fs::identityLike(m_folder, relative, m_record.fileIds[i]);
        if (!id || !id->sameAs(m_record.fileIds[i]))
            throw Error(u"展開したファイル %1 が無くなっているか、別のファイルに変わっています"
                        u"（ウイルス対策ソフトなどが取り除いた可能性があります）。"
                        u"何も変更していません。"_s.arg(native(m_folder, relative)));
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

SwapOutcome ReleaseSwap::run()
{
    refuseHeldFiles(m_folder, m_record.replaced);
    checkStaged();
    // The files to replace as they are now, after the question: these and no others go into the
    // backup folder.
    UpdateRecord record = m_record;
    record.replaced.clear();
    for (const QString &relative : std::as_const(m_record.replaced)) {
        bool link = false;
        const auto id = fs::identityBelow(m_folder, relative, &link, fs::Content::WhereNeeded);
        if (link)
            throw Error(u"インストール先にリンクがあるため展開しませんでした: %1"_s.arg(
                native(m_folder, relative)));
        if (!id)
            continue; // gone meanwhile: nothing to keep
        // Where only the content proves a file, one that cannot be read could never be proven
        // again after an interruption.
        if (id->byContent && !id->folder && id->digest.isEmpty())
            throw Error(u"%1 を読み取れないため更新できません。何も変更していません。"_s.arg(
                native(m_folder, relative)));
        record.replaced.append(relative);
        record.replacedIds.append(*id);
    }
    m_record = std::move(record);
    m_ran = true;
    // Nothing has moved until the record is written: on any failure before, the swap is dropped
    // at once, its records, its empty backup folder and its staging folder with it.
    bool recordsWritten = false;
    auto dropUnstarted = qScopeGuard([&] {
        if (recordsWritten) {
            removeRecordFile(updateRecordPath(m_folder));
            removeRecordFile(goingBackRecordPath(m_folder));
        }
        if (!m_record.backup.isEmpty())
            removeMarkedEmptyFolder(m_folder, m_record.backup);
        dropUnstartedSwap(m_folder);
    });
    try {
        prepareRecords(recordsWritten);
    } catch (const Error &e) {
        throw Error(e.message() + u"ボットのファイルは変わっていません。"_s);
    }
    dropUnstarted.dismiss();
    reach(Moment::RecordWritten);

    SwapOutcome outcome;
    outcome.backup = m_record.backup;
    try {
        finish(m_folder, m_record);
    } catch (const Error &e) {
        outcome.cause = e.message();
        outcome.undone = undo(m_folder, m_record);
        outcome.stagingKept = stagingLeft(m_folder);
        return outcome;
    }
    outcome.placed = true;
    outcome.recordCause = closeFinished(m_folder);
    outcome.recordKept = !outcome.recordCause;
    outcome.stagingKept = stagingLeft(m_folder);
    reach(Moment::Done);
    return outcome;
}

// The backup folder, the record, and the way back beside it: all that the swap needs space for,
// made before anything moves.
void ReleaseSwap::prepareRecords(bool &recordsWritten)
{
    if (!m_record.replaced.isEmpty()) {
        m_record.backup = makeBackupFolder(m_folder, m_key);
        const auto id = fs::identityBelow(m_folder, m_record.backup);
        if (!id || !id->folder)
            throw Error(u"バックアップ用のフォルダを作成できませんでした: %1"_s.arg(
                native(m_folder, m_record.backup)));
        m_record.backupId = *id;
    }
    // The way back is written before the first move and set beside the record: turning back
    // then takes one rename, which neither a full disk nor a record another program reads stops.
    UpdateRecord goingBackRecord = m_record;
    goingBackRecord.goingBack = true;
    writeUpdateRecord(m_folder, goingBackRecord, m_key);
    recordsWritten = true;
    const QString recordPath = updateRecordPath(m_folder);
    const QString preparedPath = goingBackRecordPath(m_folder);
    if (const fs::StepResult prepared = retryWhileHeld(
            recordPath, [&] { return fs::replaceByRename(recordPath, preparedPath); });
        !prepared)
        throw Error(u"更新の記録 %1 を用意できませんでした（%2）。"_s.arg(
            QDir::toNativeSeparators(preparedPath), heldFileCause(prepared)));
    writeUpdateRecord(m_folder, m_record, m_key);
}

void ReleaseSwap::finish(const QString &root, const UpdateRecord &record)
{
    if (!record.replaced.isEmpty() && !backupIsOurs(root, record))
        throw Error(u"バックアップ用のフォルダ %1 が、この更新で作ったフォルダではなくなっています"
                    u"（リンクなどに置き換えられました）。"_s.arg(native(root, record.backup)));
    for (qsizetype i = 0; i < record.replaced.size(); ++i) {
        const QString &relative = record.replaced[i];
        const fs::FileIdentity &id = record.replacedIds[i];
        if (const auto moved = fs::identityLike(root, keptPath(record, relative), id);
            moved && moved->sameAs(id))
            continue; // moved before
        const fs::StepResult result = move(root, relative, keptPath(record, relative), id, true);
        if (result.error == fs::StepError::Missing)
            continue; // gone, by the user's hand: nothing to keep
        if (result.error == fs::StepError::NotTheSame)
            throw Error(u"更新中に %1 が書き換えられました。"_s.arg(native(root, relative)));
        if (!result)
            throw Error(stepFailure(result, root, relative));
        reach(Moment::Moved);
    }
    reach(Moment::OldFilesMoved);
    for (const QString &relative : record.folders) {
        bool link = false;
        const auto id = fs::identityBelow(root, relative, &link);
        if (link)
            throw Error(stepFailure({fs::StepError::Link}, root, relative));
        if (id && id->folder)
            continue;
        if (const fs::StepResult result = retryWhileHeld(
                pathIn(root, relative), [&] { return fs::makeFolderBelow(root, relative); });
            !result)
            throw Error(u"フォルダを作成できませんでした: %1（%2）。"_s.arg(native(root, relative),
                                                                            heldFileCause(result)));
    }
    bool first = true;
    for (qsizetype i = 0; i < record.files.size(); ++i) {
        const QString &relative = record.files[i];
        const fs::FileIdentity &id = record.fileIds[i];
        if (const auto placed = fs::identityLike(root, relative, id); placed && placed->sameAs(id))
            continue; // in place before
        const fs::StepResult result = move(root, stagedPath(relative), relative, id, false);
        if (result.error == fs::StepError::Missing) {
            // Placed before and changed since (the bot has written to it): in place all the same.
            bool link = false;
            if (fs::identityBelow(root, relative, &link) && !link)
                continue;
        }
        // Named by the file that did not move, unless something stood in its way at the target.
        if (!result)
            throw Error(stepFailure(result, root,
                                    result.error == fs::StepError::Exists ||
                                            result.error == fs::StepError::Link ||
                                            result.error == fs::StepError::PathTooLong
                                        ? relative
                                        : stagedPath(relative)));
        reach(Moment::Moved);
        if (std::exchange(first, false))
            reach(Moment::FirstNewFileMoved);
    }
}

fs::StepResult ReleaseSwap::closeFinished(const QString &root)
{
    // From here on the folder holds the new release whatever happens; the record, kept, would
    // only be finished again.
    const fs::StepResult removed = removeRecordFile(updateRecordPath(root));
    if (!removed)
        return removed;
    removeRecordFile(goingBackRecordPath(root));
    removeStaging(root);
    return {};
}

bool ReleaseSwap::goingBack(const QString &root, const UpdateRecord &record)
{
    return record.goingBack || !fs::entryExists(goingBackRecordPath(root));
}

UndoOutcome ReleaseSwap::undo(const QString &root, UpdateRecord record)
{
    UndoOutcome outcome;
    outcome.backup = record.backup;
    // Said before the first step back: a run stopped from here on is undone, never finished. The
    // way back was written beside the record before anything moved; put in the record's place it
    // needs no space, and if the record is held, the way back is taken all the same, its
    // prepared record removed so that the forward one reads as going back.
    if (!record.goingBack) {
        const QString recordPath = updateRecordPath(root);
        const QString preparedPath = goingBackRecordPath(root);
        if (fs::entryExists(preparedPath) && !retryWhileHeld(recordPath, [&] {
                return fs::replaceByRename(preparedPath, recordPath);
            }))
            removeRecordFile(preparedPath);
        record.goingBack = true;
    }
    reach(Moment::GoingBackRecorded);

    const qsizetype steps = record.files.size() + record.replaced.size();
    qsizetype done = 0;
    const auto stepDone = [&] {
        reach(Moment::Moved);
        ++done;
        if (done == 1)
            reach(Moment::FirstFileBack);
        if (done == (steps + 1) / 2)
            reach(Moment::HalfFilesBack);
    };
    // What an earlier try put back: the replaced file at its name is no stranger.
    QHash<QString, fs::FileIdentity> replacedIds;
    for (qsizetype i = 0; i < record.replaced.size(); ++i)
        replacedIds.insert(record.replaced[i], record.replacedIds[i]);
    // The new files this swap placed go back where they came from: nothing is deleted.
    for (qsizetype i = record.files.size() - 1; i >= 0; --i) {
        const QString &relative = record.files[i];
        const fs::FileIdentity &id = record.fileIds[i];
        if (const auto still = fs::identityLike(root, stagedPath(relative), id);
            still && still->sameAs(id))
            continue; // never placed, or back already
        bool link = false;
        const auto placed = fs::identityLike(root, relative, id, &link);
        if (!placed && !link)
            continue; // gone
        if (placed && replacedIds.contains(relative) && placed->sameAs(replacedIds[relative]))
            continue; // taken back before, and the old file is back in its place
        if (link || !placed->sameAs(id)) {
            outcome.notOurs.append(relative);
            continue;
        }
        const fs::StepResult result = move(root, relative, stagedPath(relative), id, true);
        if (!result) {
            outcome.left.append({LeftFile::InPlace, relative, result});
            continue;
        }
        outcome.takenBack.append(relative);
        stepDone();
    }
    for (auto it = record.folders.crbegin(); it != record.folders.crend(); ++it)
        fs::removeEmptyFolderBelow(root, *it);

    // The replaced files come back from the backup folder, if it is still the one made.
    // Gone is fine (an undo that got as far as removing it); another folder or a link is not.
    outcome.backupNotOurs = backupReplaced(root, record);
    for (qsizetype i = record.replaced.size() - 1; i >= 0 && !outcome.backupNotOurs; --i) {
        const QString &relative = record.replaced[i];
        const fs::FileIdentity &id = record.replacedIds[i];
        bool link = false;
        const auto inBackup = fs::identityLike(root, keptPath(record, relative), id, &link);
        if (!inBackup && !link) {
            // Never moved, or back already; or lost.
            if (const auto there = fs::identityLike(root, relative, id); there && there->sameAs(id))
                outcome.putBack.append(relative);
            continue;
        }
        if (link || !inBackup->sameAs(id)) {
            outcome.notOurs.append(keptPath(record, relative));
            continue;
        }
        const fs::StepResult result = move(root, keptPath(record, relative), relative, id, true);
        if (!result) {
            outcome.left.append({LeftFile::InBackup, relative, result});
            continue;
        }
        outcome.putBack.append(relative);
        stepDone();
    }
    if (!outcome.backupNotOurs && !record.backup.isEmpty()) {
        removeEmptyFolders(root, record.backup);
        removeMarkedEmptyFolder(root, record.backup);
    }
    if (outcome.backupNotOurs) {
        // What is not in its place again was moved before the folder was swapped.
        for (qsizetype i = 0; i < record.replaced.size(); ++i) {
            const auto there = fs::identityLike(root, record.replaced[i], record.replacedIds[i]);
            if (!there || !there->sameAs(record.replacedIds[i]))
                outcome.missing.append(record.replaced[i]);
        }
    }

    // Only copies of the download are in the staging folder, the new files taken back included.
    removeStaging(root);
    reach(Moment::StagingRemoved);
    outcome.stagingKept = stagingLeft(root);
    // The record stays while a later try may move back what this one could not: the next start
    // goes on going back. What only the user can clear is said, and the record goes.
    const bool retryLater = std::any_of(outcome.left.cbegin(), outcome.left.cend(),
                                        [](const LeftFile &f) { return laterTryMayPass(f.cause); });
    if (retryLater) {
        outcome.recordKept = true;
    } else {
        outcome.recordCause = removeRecordFile(updateRecordPath(root));
        outcome.recordKept = !outcome.recordCause;
        if (!outcome.recordKept)
            removeRecordFile(goingBackRecordPath(root));
    }
    return outcome;
}

bool ReleaseSwap::backupIsOurs(const QString &root, const UpdateRecord &record)
{
    const auto id = fs::identityLike(root, record.backup, record.backupId);
    return id && id->sameAs(record.backupId);
}

bool ReleaseSwap::backupReplaced(const QString &root, const UpdateRecord &record)
{
    if (record.backup.isEmpty())
        return false;
    bool link = false;
    const auto id = fs::identityLike(root, record.backup, record.backupId, &link);
    return link || (id && !id->sameAs(record.backupId));
}

void ReleaseSwap::setMomentHook(std::function<void(Moment)> hook)
{
    momentHook() = std::move(hook);
}

} // namespace lumo
