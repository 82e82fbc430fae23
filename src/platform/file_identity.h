#pragma once

#include <QString>
#include <functional>
#include <optional>

namespace lumo::fs {

// What tells one file from another on its volume, and whether it changed: the device (the
// volume's serial number on Windows) and the file's number there (inode; Windows' file index),
// with its size and last write time. A rename keeps it; a copy, a rewrite or a new file with the
// same name does not.
struct FileIdentity
{
    quint64 device = 0;
    quint64 file = 0;
    qint64 size = 0;
    qint64 modified = 0; // in the system's own unit
    bool folder = false;

    // A folder's size and time change with what is put into it: only where it is counts.
    bool sameAs(const FileIdentity &other) const
    {
        return device == other.device && file == other.file && folder == other.folder &&
               (folder || (size == other.size && modified == other.modified));
    }
    // "device:file:size:modified", with a trailing "/" for a folder.
    QString toText() const;
    static std::optional<FileIdentity> fromText(const QString &text);
};

// Why a step below a folder did not happen.
enum class StepError {
    None,
    Missing,          // nothing at the source
    NotTheSame,       // something else than the expected file stands there
    Exists,           // something stands at the target
    Link,             // a link, junction or other reparse point on the way
    AccessDenied,     // permissions, a read-only file system
    SharingViolation, // another program has it open (Windows), or it is busy
    PathTooLong,
    Other,
};

struct StepResult
{
    StepError error = StepError::None;
    int code = 0; // the system's code, for StepError::Other
    explicit operator bool() const { return error == StepError::None; }
};

// Every path below is relative to `root`, a real folder path with no link in it, "/" between
// parts; no part of it below `root` is followed when it is a link, junction or reparse point.
// Each call checks every part again right before it acts.

// The identity of the file or folder at root/relative itself; none when there is nothing there,
// when a part on the way is a link, or, with `link` set, when it is one (then *link is true).
std::optional<FileIdentity> identityBelow(const QString &root, const QString &relative,
                                          bool *link = nullptr);
// Moves root/from to root/to without replacing anything there, making to's missing folders when
// `makeFolders`; with `expected`, only when what stands at root/from is that file.
StepResult moveBelow(const QString &root, const QString &from, const QString &to,
                     const std::optional<FileIdentity> &expected, bool makeFolders);
// Makes the folder root/relative (its parent must exist).
StepResult makeFolderBelow(const QString &root, const QString &relative);
// Removes root/relative when it is an empty folder.
bool removeEmptyFolderBelow(const QString &root, const QString &relative);

// Test seam: `hook` is called by every moveBelow between its checks and its move, where another
// program could change the folders on the way.
void setBeforeMoveHook(std::function<void()> hook);
void beforeMove();

} // namespace lumo::fs
