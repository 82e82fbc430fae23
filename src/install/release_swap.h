#pragma once

#include "archive_extractor.h"
#include "swap_outcome.h"
#include "update_record.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace lumo {

// Replaces the release in an install folder by one staged in its staging folder with renames
// only, so that the folder lacks a whole bot no longer than those renames take. While they run, a
// record in the folder names every step, each file by its identity, and the direction the swap
// goes; a run stopped half-way (the program killed, the machine off) is carried on in that
// direction by recoverInterruptedUpdate. A step acts only on a file whose identity matches and
// on paths with no link in them; nothing is deleted on the way back.
class ReleaseSwap
{
public:
    // `folder`: the install folder's real path, without a trailing separator. `staged`: what
    // stageZip put into folder/StagingFolderName. `key` proves the record and the backup folder's
    // mark. Throws lumo::Error when a link stands where a file of the release goes.
    ReleaseSwap(QString folder, const StagedRelease &staged, ProofKey key);
    // Unless run, the staging folder goes: an update the user declined.
    ~ReleaseSwap();
    ReleaseSwap(const ReleaseSwap &) = delete;
    ReleaseSwap &operator=(const ReleaseSwap &) = delete;

    // What the new release replaces in the folder, a file standing where it needs a folder
    // included; empty for a first install.
    const QStringList &replaced() const { return m_record.replaced; }

    // Checks that every staged file is still the one staged, then moves the replaced files into
    // a new backup folder and the staged ones into their places. Throws lumo::Error when the swap
    // cannot start (nothing has moved then). Once it has started, returns what it did: placed,
    // or, after a failure, put back as far as it could (undone), with the failure's first cause.
    SwapOutcome run();

    // Carries the swap `record` names in `root` on to its end. Throws lumo::Error when a step
    // cannot be done; what was done so far stays done (undo takes it back).
    static void finish(const QString &root, const UpdateRecord &record);
    // After finish: removes the record, then what is left of the staging folder. The update is
    // finished only when the record is gone; returns why it is not.
    static fs::StepResult closeFinished(const QString &root);
    // Undoes the swap `record` names. The record is turned to going back by one rename when it
    // can be; a record that cannot be changed never keeps a file from going back. The record goes
    // once nothing a later try could move is left; otherwise it stays, and the next start goes on.
    static UndoOutcome undo(const QString &root, UpdateRecord record);
    // Whether the record in `root` says the swap is going back, or was being turned back: a
    // forward record without its prepared way back beside it.
    static bool goingBack(const QString &root, const UpdateRecord &record);

    // Whether the backup folder `record` names is still the real folder the swap made, never a
    // link or another folder put in its place.
    static bool backupIsOurs(const QString &root, const UpdateRecord &record);
    // Whether something else than that folder, a link included, stands at its name.
    static bool backupReplaced(const QString &root, const UpdateRecord &record);

    enum class Moment {
        RecordWritten,
        OldFilesMoved,
        FirstNewFileMoved,
        Done,
        GoingBackRecorded,
        FirstFileBack,
        HalfFilesBack,
        StagingRemoved,
        Moved, // after each file moved, either way
    };
    // Test seam: called at each moment of every run(), finish() and undo().
    static void setMomentHook(std::function<void(Moment)> hook);

private:
    void plan(const StagedRelease &staged);
    void checkStaged() const;
    void prepareRecords(bool &recordsWritten);

    QString m_folder;
    ProofKey m_key;
    UpdateRecord m_record;
    bool m_ran = false;
};

} // namespace lumo
