#pragma once

#include "swap_outcome.h"

#include <QString>
#include <optional>

namespace lumo {

struct RecoveryOutcome
{
    enum What { Nothing, Finished, RolledBack, SetAside } what = Nothing;
    QString text;                      // for the status bar; empty when nothing was found
    std::optional<UndoOutcome> undone; // what going back did, when it went back
};

// Whether `folder` (the install folder's real path) holds anything an install left behind: a
// record of a swap, a staging folder, a backup folder, a downloaded archive.
bool hasInstallLeftovers(const QString &folder);

// Carries an update found stopped half-way in `folder` (the install folder's real path) on in
// the direction its record says: finished, or, when that cannot be done or it was going back,
// undone. A record that cannot be trusted is set aside with the staging folder beside it, not
// acted on (RecoveryOutcome::SetAside). Removes what an install left behind without a record: a
// staging folder, an empty backup folder, a downloaded archive. Call with the folder's
// InstallLock held. Throws lumo::Error (its text says what is where) when the update is neither
// finished nor undone whole, or its record cannot be removed: the next start goes on.
RecoveryOutcome recoverInterruptedUpdate(const QString &folder);

} // namespace lumo
