// The way back of the swap: what an update placed goes back into the staging folder and what it
// replaced comes back from the backup folder, each only when it is the very file the record
// names; and whether the backup folder is still the one the swap made.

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

#include <QHash>

using namespace Qt::StringLiterals;

namespace lumo {

using namespace steps;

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

} // namespace lumo
