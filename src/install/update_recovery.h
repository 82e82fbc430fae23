#pragma once

#include "proof_key.h"
#include "swap_outcome.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace lumo {

struct RecoveryOutcome
{
    enum What { Nothing, Finished, RolledBack, SetAside } what = Nothing;
    QString text;                      // for the status bar; empty when nothing was found
    std::optional<UndoOutcome> undone; // what going back did, when it went back
    // Items named like what an install leaves behind that this program cannot prove its own,
    // left where they are (their names in the folder); `text` names them too.
    QStringList unproven;
    // Whether one of them takes a name the next install needs (the staging folder, the archive
    // or its note): the install cannot go on until the user moves it.
    bool unprovenInTheWay = false;
};

// Whether `folder` (the install folder's real path) holds anything named like what an install
// or a config.py write leaves behind: a record of a swap, a staging folder, a backup folder, a
// downloaded archive or its note, a temporary copy of config.py.
bool hasInstallLeftovers(const QString &folder);

// Carries an update found stopped half-way in `folder` (the install folder's real path) on in
// the direction its record says: finished, or, when that cannot be done or it was going back,
// undone. A record without a proof that holds under `key`, or that cannot be trusted otherwise, is
// set aside with the staging folder beside it, not acted on (RecoveryOutcome::SetAside). Without
// a record, removes what an install or a config.py write left behind, each only on the proof
// that this program made it (install_marks.h, config_copy.h): a staging folder, an empty backup
// folder, a downloaded archive, a temporary copy of config.py, a prepared way back; anything else
// of those names stays and is named. Call with the folder's InstallLock held. Throws lumo::Error
// (its text says what is where) when the update is neither finished nor undone whole, or its
// record cannot be removed: the next start goes on.
RecoveryOutcome recoverInterruptedUpdate(const QString &folder, const ProofKey &key);

} // namespace lumo
