#pragma once

#include "file_identity.h"

#include <QString>
#include <chrono>
#include <functional>

namespace lumo {

// How long a step of an update waits for another program to let go of a file: an antivirus
// scanning a new file, a sync client or the indexer opening it for a moment, the bot still
// closing. Seconds, not minutes: a program that holds on longer is named, not waited for.
inline constexpr std::chrono::milliseconds HeldFileWaitLimit{5000};

// Runs `attempt` on the file at `path` (a full path), and again after a growing pause while it
// fails in a way such a hold explains (fs::mayPassSoon), until HeldFileWaitLimit has passed.
// Returns the last attempt's result.
fs::StepResult retryWhileHeld(const QString &path, const std::function<fs::StepResult()> &attempt);

// "…（cause）" for a step on `path` that failed so, in Japanese; for a hold, with the kind of
// program that usually holds such a file.
QString heldFileCause(const fs::StepResult &result);

// Test seam: asked before every attempt of retryWhileHeld with the file's path; a failure it
// returns stands for that attempt's result, the attempt itself not made.
void setHeldFileFault(std::function<fs::StepResult(const QString &path)> fault);

} // namespace lumo
