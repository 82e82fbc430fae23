#pragma once

#include <QByteArray>
#include <QString>

namespace lumo::fs {

// A lock on one file that the system itself lets go when its holder ends, however it ends
// (killed, the machine off): an open file description lock on Linux, LockFileEx on Windows. So a
// holder that is gone never holds anyone back, and a process id that names another program by
// now means nothing. What the file says is only for telling the user who holds it.
class FileLock
{
public:
    enum class Result {
        Taken,
        Held,     // another holder has it: heldContent() says what that holder wrote
        Busy,     // another program has the file open and shares no writing (a scanner, a
                  // backup or sync program): most let go in a moment, so try again
        Folder,   // a folder stands at the name
        Link,     // a symbolic link, junction or other name surrogate stands at the name
        NotAFile, // a pipe, a device or the like
        Failed,   // the file could not be made or opened: errorCode() says why
    };

    FileLock() = default;
    // Lets the lock go and removes the file, unless another holder has opened it meanwhile.
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    // Takes the lock on `path` without waiting, making the file when there is none, and writes
    // `content` into it. Never follows a link at `path`.
    Result tryLock(const QString &path, const QByteArray &content);

    // What the holder wrote, read when tryLock found the lock held (at most a few KiB).
    const QByteArray &heldContent() const { return m_heldContent; }
    // The system's code when tryLock failed (errno; GetLastError() on Windows).
    int errorCode() const { return m_errorCode; }

private:
    QString m_path;
    QByteArray m_heldContent;
    int m_errorCode = 0;
#ifdef Q_OS_WIN
    void *m_handle = nullptr;
#else
    int m_fd = -1;
#endif
};

} // namespace lumo::fs
