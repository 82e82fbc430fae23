#pragma once

#include <QString>

namespace lumo {

struct RecoveryOutcome
{
    enum What { Nothing, Finished, RolledBack, SetAside } what = Nothing;
    QString text; // for the status bar; empty when nothing was found
};

// Whether `folder` (the install folder's real path) holds anything an install left behind: a
// record of a swap, a staging folder, a backup folder, a downloaded archive.
bool hasInstallLeftovers(const QString &folder);

// Carries an update found stopped half-way in `folder` (the install folder's real path) on in
// the direction its record says: finished, or, when that cannot be done or it was going back,
// undone. A record that cannot be trusted is set aside with the staging folder beside it, not
// acted on (RecoveryOutcome::SetAside). Removes what an install left behind without a record: a
// staging folder, an empty backup folder, a downloaded archive. Call with the folder's
// InstallLock held. Throws lumo::Error when the update can be neither finished nor undone.
RecoveryOutcome recoverInterruptedUpdate(const QString &folder);

} // namespace lumo
