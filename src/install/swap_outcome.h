#pragma once

#include "file_identity.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace lumo {

// What an update did to the install folder, read from the disk after each step: the window and
// the start-up recovery word it (outcome_text.h); no step sets a flag that a sentence trusts.
// Paths are relative to the install folder, "/" between parts.

// A file a step back did not move, where it stays and why.
struct LeftFile
{
    enum Where { InBackup, InPlace } where = InBackup;
    QString relative;
    fs::StepResult cause;
};

struct UndoOutcome
{
    QString backup;             // the backup folder's name; empty when nothing was replaced
    QStringList putBack;        // replaced files back in their places
    QStringList takenBack;      // new files taken out of their places again
    QList<LeftFile> left;       // files this undo could not move back
    QStringList notOurs;        // not this update's (changed, or a link): left as they are
    QStringList missing;        // replaced files found neither in their places nor in the backup
    bool backupNotOurs = false; // the backup folder was swapped for another folder or a link
    bool recordKept = false;    // the record stays: a later start goes on going back
    fs::StepResult recordCause; // why it stays when its removal failed (None: kept on purpose)
    bool stagingKept = false;   // the staging folder could not be removed

    // Every replaced file is back and nothing the update placed is left.
    bool whole() const
    {
        return left.isEmpty() && missing.isEmpty() && notOurs.isEmpty() && !backupNotOurs;
    }
};

struct SwapOutcome
{
    bool placed = false;               // every file of the release is in its place
    QString backup;                    // the backup folder's name; empty when nothing was replaced
    QString cause;                     // Japanese: the first cause of the failure, when not placed
    std::optional<UndoOutcome> undone; // what going back did, when not placed
    bool recordKept = false;           // placed, but the record could not be removed
    fs::StepResult recordCause;        // why
    bool stagingKept = false;

    // Finished: the release in place and its record gone.
    bool finished() const { return placed && !recordKept; }
};

} // namespace lumo
