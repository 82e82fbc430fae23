#pragma once

// The steps the swap takes in the install folder, shared by the way forward (release_swap.cpp)
// and the way back (release_swap_undo.cpp): its paths, one move that waits a few seconds for a
// program holding the file, and a step's failure in words from its cause.

#include "file_identity.h"
#include "release_swap.h"
#include "update_record.h"

#include <QString>
#include <functional>
#include <optional>

namespace lumo::steps {

std::function<void(ReleaseSwap::Moment)> &momentHook();
// Tells the test hook, if any, that the swap got to `moment`.
void reach(ReleaseSwap::Moment moment);

QString pathIn(const QString &root, const QString &relative);
// root/relative in the system's form, for the user.
QString native(const QString &root, const QString &relative);
// Where a release file waits in the staging folder, and where a replaced file is kept.
QString stagedPath(const QString &relative);
QString keptPath(const UpdateRecord &record, const QString &relative);
// Exists as anything, a dangling link included.
bool present(const QString &path);
// Throws when a link stands at or below the install folder on the way to `relative`.
void refuseLinksOnTheWay(const QString &root, const QString &relative);
// The failure of one step, in words from its real cause.
QString stepFailure(const fs::StepResult &result, const QString &root, const QString &relative);
// One move of the swap (fs::moveBelow), waiting a few seconds for a program that holds the file.
fs::StepResult move(const QString &root, const QString &from, const QString &to,
                    const std::optional<fs::FileIdentity> &expected, bool makeFolders);
// Whether a later try may not meet the cause again (a hold, a full or failing disk).
bool laterTryMayPass(const fs::StepResult &result);
// Removes root/relative and the folders below it, each only when empty.
void removeEmptyFolders(const QString &root, const QString &relative);
// What is left of the staging folder, and whether anything is.
void removeStaging(const QString &root);
bool stagingLeft(const QString &root);

} // namespace lumo::steps
