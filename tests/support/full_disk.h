#pragma once

#include <QtGlobal>
#include <functional>

namespace lumo::test {

// Runs `body` in a child process whose files cannot grow past `maxFileBytes` (RLIMIT_FSIZE,
// which binds root too), as on a full disk. Returns the child's exit code: body's result, or
// -1 when the child did not end normally.
// Where the system offers no such limit (Windows), returns FullDiskUnavailable without running
// `body`; the caller skips with a message.
inline constexpr int FullDiskUnavailable = -2;
int runWithFullDisk(qint64 maxFileBytes, const std::function<int()> &body);

} // namespace lumo::test
