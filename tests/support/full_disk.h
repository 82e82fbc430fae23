#pragma once

#include <QString>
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

// Runs `body` in a child process with a mount namespace of its own, in which a new tmpfs is
// mounted at the existing folder `mountPoint` with `options` ("size=4m,nr_inodes=400"): a disk
// that fills up for real, out of blocks or out of inodes, seen by the child alone. Returns the
// child's exit code (body's result, which must not be 125), -1 when it did not end normally, or
// FullDiskUnavailable where no such disk can be made (Windows, or no right to mount).
int runOnSmallDisk(const QString &mountPoint, const QString &options,
                   const std::function<int()> &body);

// Fills the disk that holds `folder` (made here) up to `freeBytes` bytes and `freeInodes` files
// left free; a negative number leaves that kind unfilled. False when it could not.
bool fillDisk(const QString &folder, qint64 freeBytes, int freeInodes);

} // namespace lumo::test
