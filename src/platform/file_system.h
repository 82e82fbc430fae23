#pragma once

#include <QByteArray>
#include <QString>

namespace lumo::fs {

// Creates one folder. Returns 0, or the system's error code for the failure: errno, or on
// Windows GetLastError()'s code.
int makeFolder(const QString &path);
// The run time's text for a folder-creation error code: "File not found", "Invalid filename",
// "Too many open files", "File access denied", or "I/O error <code>" (on Windows followed by
// the system's text for the code).
QString ioErrorText(int code);
// The system's own text for an error code, such as "Permission denied".
QString systemErrorText(int code);
// The system's own text for a code makeFolder returned (GetLastError()'s on Windows, errno's
// elsewhere); empty when the system has none.
QString folderErrorText(int code);

// The largest settings file or template read. The program's own files are a few KiB; the cap
// keeps a link to an endless device or a huge file from taking the memory.
inline constexpr qint64 MaxTextFileBytes = 16 * 1024 * 1024;

// Reads a whole regular file of at most `maxBytes`; throws lumo::Error
// "Cannot open file "<path>". <reason>" for anything else (a folder, a pipe, a device, a larger
// file). Never waits for a writer that is not there.
QByteArray readFile(const QString &path, qint64 maxBytes = MaxTextFileBytes);
struct WriteOptions
{
    bool ownerOnly = false;  // readable and writable by the user alone (it holds a secret)
    bool refuseLink = false; // a link at the final name is refused, not written through
};

// True when writeFileAtomically can replace `path`: a new file can be made in its folder (tried
// at once and removed; Windows reports every folder writable), and a file already there is not
// read-only or anything but a regular file (or a link to one).
bool canReplace(const QString &path);
// True when a new file can be made in `folder`, tried at once and removed. Neither a folder's
// permissions nor QFileInfo::isWritable() tell: Windows reports every folder writable, and root
// may write anywhere the permissions show but not on a read-only file system.
bool canCreateFileIn(const QString &folder);
// Why a QSaveFile cannot replace `path` at all (Japanese), or empty: a folder or a read-only file
// there, or on Windows a stream's name. For these QSaveFile has only English texts of its own;
// with every other failure comes the system's text.
QString saveRefusal(const QString &path);
// Replaces a file whole through a temporary file, never in place; the old file stays when
// anything fails.
// Throws lumo::Error "Cannot create file "<path>". <reason>".
void writeFileAtomically(const QString &path, QByteArrayView bytes, WriteOptions options = {});
// Renames within one file system, never replacing what is at `to` and never copying: false when
// `to` exists (errno EEXIST) or the rename fails (errno says why). Where the file system has no
// rename that refuses to replace (FUSE, some network file systems), `to` is checked to be free
// right before a plain rename.
bool renameNoReplace(const QString &from, const QString &to);
// Whether another program holds `path` open so that it cannot be moved now. On Windows that is
// a handle opened without FILE_SHARE_DELETE (a running bot's log or data file), and a move fails
// with a sharing violation; elsewhere an open file never stands in a rename's way.
bool heldOpenElsewhere(const QString &path);
// True when the path itself is a symbolic link (or, on Windows, a junction), dangling or not. A
// Windows shortcut (".lnk") is a file like any other.
bool isLink(const QString &path);
// Whether anything stands at `path` itself: a file, a folder, a link (not followed, dangling or
// not), and on Windows a shortcut whatever it leads to (QFileInfo::exists() follows shortcuts).
bool entryExists(const QString &path);
// Whether the lock file's host name `host` (as QLockFile writes it) names this machine.
bool isThisMachine(const QString &host);
// Whether the last name of `path` is another name of a file or folder that exists under a name of
// its own: on Windows an 8.3 short name ("CONFIG~1.PY"); never elsewhere.
bool isShortNameOfAnother(const QString &path);
// Throws the "Cannot create file" error when the path is a link.
void refuseLink(const QString &path);

} // namespace lumo::fs
