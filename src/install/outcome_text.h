#pragma once

#include "swap_outcome.h"

#include <QString>

namespace lumo {

// The words for what an update did, from what its steps found on the disk. `root` is the install
// folder's real path; every path is shown in the system's own form.

// A swap that did not finish: its first cause, what was put back and what is where, and what to
// do; whole, for a message box.
QString swapOutcomeText(const QString &root, const SwapOutcome &outcome);

// What going back did: 「元の版に戻しました。」 only when every replaced file is back and nothing
// placed is left; otherwise what stays where, and what to do.
QString undoOutcomeText(const QString &root, const UndoOutcome &outcome);

// The staging folder that could not be removed.
QString stagingKeptText(const QString &root);

// The record of a finished update that could not be removed, and why.
QString recordKeptText(const QString &root, const fs::StepResult &cause);

} // namespace lumo
