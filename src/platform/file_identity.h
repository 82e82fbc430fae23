#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace lumo::fs {

// What tells one file from another on its volume, and whether it changed: the device (the
// volume's serial number on Windows) and the file's number there (inode; Windows' file id, whole
// 128 bits on ReFS), with its size and last write time. A rename keeps it; a copy, a rewrite or a
// new file with the same name does not.
//
// Where the file system keeps no lasting numbers (FAT and exFAT, which number a file by where its
// entry sits; FUSE and network mounts, renumbered after a remount), the file's content proves it
// instead: `byContent` is set and `digest` holds a BLAKE2b-256 digest of the bytes, which with the
// size survives a move and a restart. Its write time does not take part there: FAT keeps it in
// local time (an hour off after a change to summer time) and coarse, so that two files written in
// one second would share it.
struct FileIdentity
{
    quint64 device = 0;
    quint64 file = 0;
    quint64 fileHigh = 0; // the upper half of a 128-bit file id (ReFS); 0 elsewhere
    qint64 size = 0;
    qint64 modified = 0; // in the system's own unit
    bool folder = false;
    bool byContent = false;
    QByteArray digest = {}; // by content: of the file's bytes; empty for a folder

    // A folder's size and time change with what is put into it: only where it is counts; by
    // content, that it is a real folder (no link) where it should be.
    bool sameAs(const FileIdentity &other) const
    {
        if (byContent || other.byContent)
            return byContent == other.byContent && folder == other.folder &&
                   (folder || (size == other.size && !digest.isEmpty() && digest == other.digest));
        return device == other.device && file == other.file && fileHigh == other.fileHigh &&
               folder == other.folder &&
               (folder || (size == other.size && modified == other.modified));
    }
    // "device:file:size:modified:fileHigh:proof" with proof "n" (by numbers) or "c" and the
    // digest in hexadecimal (by content), and a trailing "/" for a folder. The four first parts
    // alone are read as an identity by numbers.
    QString toText() const;
    static std::optional<FileIdentity> fromText(const QString &text);
};

// Whether identityBelow reads a file's content for its identity.
enum class Content {
    Skip,        // never: for whether something is there, and what kind
    WhereNeeded, // where the file system keeps no lasting numbers
    Always,      // for a file checked against an identity taken by content
};

// Why a step below a folder did not happen.
enum class StepError {
    None,
    Missing,          // nothing at the source
    NotTheSame,       // something else than the expected file stands there
    Exists,           // something stands at the target
    Link,             // a link, junction or mount point on the way
    AccessDenied,     // permissions on the file itself
    ReadOnlyVolume,   // the file system is mounted read-only, or the medium write-protected
    NoSpace,          // the volume is full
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

// What the system's error code (errno on Linux, GetLastError() on Windows) says of a step.
StepResult stepResultOf(int systemCode);

// Every path below is relative to `root`, a real folder path with no link in it, "/" between
// parts; no part of it below `root` is followed when it is a link, junction or reparse point.
// Each call checks every part again right before it acts.

// The identity of the file or folder at root/relative itself; none when there is nothing there,
// when a part on the way is a link, or, with `link` set, when it is one (then *link is true).
// Reading the content never makes a cloud file download: where it is read (FAT, exFAT, FUSE and
// network mounts) there are none.
std::optional<FileIdentity> identityBelow(const QString &root, const QString &relative,
                                          bool *link = nullptr, Content content = Content::Skip);
// The identity at root/relative taken the way `expected` was (by numbers or by content), for
// comparing with it.
std::optional<FileIdentity> identityLike(const QString &root, const QString &relative,
                                         const FileIdentity &expected, bool *link = nullptr);
// Moves root/from to root/to without replacing anything there, making to's missing folders when
// `makeFolders`; with `expected`, only when what stands at root/from is that file. Where the file
// system has no rename that refuses to replace (FUSE, some network file systems), the target is
// checked to be free right before a plain rename: the install lock keeps this program's other
// copies out of the folder.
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
// Test seam: with it on, every file system is taken for one without lasting numbers, and each
// identity gets a new file number, as FAT gives a file on Windows after every move.
void setRenumberingForTest(bool on);
bool renumberingForTest();

} // namespace lumo::fs
