#pragma once

#include "archive_extractor.h"
#include "update_record.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace lumo {

// Replaces the release in an install folder by one staged in its staging folder with renames
// only, so that the folder lacks a whole bot no longer than those renames take. While they run, a
// record in the folder names every step; a run stopped half-way (the program killed, the machine
// off) is finished or undone by recoverInterruptedUpdate.
class ReleaseSwap
{
public:
    // `folder`: the install folder's real path, without a trailing separator. `staged`: what
    // stageZip put into folder/StagingFolderName. Throws lumo::Error when a link stands where a
    // file of the release goes.
    ReleaseSwap(QString folder, const StagedRelease &staged);
    // Unless run, the staging folder goes: an update the user declined.
    ~ReleaseSwap();
    ReleaseSwap(const ReleaseSwap &) = delete;
    ReleaseSwap &operator=(const ReleaseSwap &) = delete;

    // What the new release replaces in the folder, a file standing where it needs a folder
    // included; empty for a first install.
    const QStringList &replaced() const { return m_record.replaced; }

    // Moves the replaced files into a new backup folder and the staged ones into their places.
    // Returns the backup folder's name, empty when nothing was replaced. On failure everything
    // that can be is put back and lumo::Error thrown; a file that could not be put back stays in
    // the backup folder, which the message names.
    QString run();

    enum class Moment { RecordWritten, OldFilesMoved, FirstNewFileMoved, Done };
    // Test seam: called at each moment of every run().
    static void setMomentHook(std::function<void(Moment)> hook);

private:
    void plan(const StagedRelease &staged);

    QString m_folder;
    UpdateRecord m_record;
    bool m_ran = false;
};

struct RecoveryOutcome
{
    enum What { Nothing, Finished, RolledBack } what = Nothing;
    QString text; // for the status bar; empty when nothing was found
};

// Finishes an update found stopped half-way in `folder` (the install folder's real path), or, when
// that cannot be done, puts the backup back; removes a staging folder an expansion left behind.
// Call with the folder's InstallLock held. Throws lumo::Error when the update can be neither
// finished nor undone.
RecoveryOutcome recoverInterruptedUpdate(const QString &folder);

} // namespace lumo
