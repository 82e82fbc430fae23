#include "release_swap.h"
#include "swap_steps.h"

#include "error.h"
#include "file_identity.h"
#include "file_steps.h"
#include "file_system.h"
#include "file_tree.h"
#include "held_files.h"
#include "install_marks.h"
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

using namespace steps;

namespace {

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
        const QString path = pathIn(root, relative);
        // A scanner or an indexer lets go in a moment and is waited for; the bot does not.
        const fs::StepResult free = retryWhileHeld(path, [&]() -> fs::StepResult {
            if (fs::heldOpenElsewhere(path))
                return {fs::StepError::SharingViolation, 0};
            return {};
        });
        if (free || !fs::mayPassSoon(free))
            continue; // any other trouble is met, and said, by the move itself
        if (relative.compare(u"paroLumo.exe"_s, Qt::CaseInsensitive) == 0)
            // Most often the bot itself, but a scanner that holds on is as likely: both named.
            throw Error(u"パロリーLumoが起動中か、他のプログラムが paroLumo.exe を使っているため"
                        u"更新できません。パロリーLumoを終了してからもう一度「インストール」を"
                        u"押して下さい（%1）。"_s.arg(heldFileCause(free)));
        throw Error(
            u"%1 を他のプログラムが使っているため更新できません。"
            u"そのプログラムを終了してからもう一度「インストール」を押して下さい（%2）。"_s.arg(
                QDir::toNativeSeparators(path), heldFileCause(free)));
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

void ReleaseSwap::setMomentHook(std::function<void(Moment)> hook)
{
    momentHook() = std::move(hook);
}

} // namespace lumo
