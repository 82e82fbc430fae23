#include "file_lock.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumo::fs {
namespace {

// A holder writes a few lines; more is not read.
constexpr qsizetype MaxContentBytes = 4096;

// A lock owned by the open file description, not by the process: a second open in the same
// process conflicts as one in another process does, and the lock goes when the last descriptor
// closes, at the latest when the process ends. flock() where the kernel has no such locks.
bool lockWhole(int fd)
{
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &whole) == 0)
        return true;
    if (errno != EINVAL)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return true;
    if (errno == EWOULDBLOCK)
        errno = EAGAIN;
    return false;
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

QByteArray readContent(int fd)
{
    QByteArray bytes(MaxContentBytes, Qt::Uninitialized);
    const ssize_t n = ::pread(fd, bytes.data(), size_t(bytes.size()), 0);
    bytes.truncate(n > 0 ? qsizetype(n) : 0);
    return bytes;
}

} // namespace

FileLock::Result FileLock::tryLock(const QString &path, const QByteArray &content)
{
    const QByteArray name = QFile::encodeName(path);
    // A holder that lets go removes the file: one opened just before that is not the lock any
    // more, so the lock is taken again on what the name holds then. Each round needs another
    // holder to come and go; a few are plenty.
    for (int round = 0; round < 8; ++round) {
        struct stat atName;
        if (::lstat(name.constData(), &atName) == 0) {
            if (S_ISLNK(atName.st_mode))
                return Result::Link;
            if (S_ISDIR(atName.st_mode))
                return Result::Folder;
            if (!S_ISREG(atName.st_mode))
                return Result::NotAFile;
        }
        // O_NONBLOCK: a pipe put there meanwhile must not keep the open waiting.
        const int fd =
            ::open(name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
        if (fd < 0) {
            m_errorCode = errno;
            if (errno == ELOOP)
                return Result::Link;
            if (errno == EISDIR)
                return Result::Folder;
            return Result::Failed;
        }
        struct stat opened;
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            ::close(fd);
            return Result::NotAFile;
        }
        if (!lockWhole(fd)) {
            m_errorCode = errno;
            if (errno == EAGAIN || errno == EACCES) {
                m_heldContent = readContent(fd);
                ::close(fd);
                return Result::Held;
            }
            ::close(fd);
            return Result::Failed;
        }
        if (::lstat(name.constData(), &atName) != 0 || !sameFile(atName, opened)) {
            ::close(fd);
            continue; // removed or replaced by the holder that let go
        }
        // Held whether or not this goes in (a full disk): only the text for others would miss.
        if (::ftruncate(fd, 0) == 0)
            static_cast<void>(::pwrite(fd, content.constData(), size_t(content.size()), 0));
        m_path = path;
        m_fd = fd;
        return Result::Taken;
    }
    return Result::Held;
}

FileLock::~FileLock()
{
    if (m_fd < 0)
        return;
    // Removed while still held, and only when the name still is this file: whoever opens the
    // name from now on makes a new file, and one that opened this file before sees that it was
    // removed (tryLock above).
    const QByteArray name = QFile::encodeName(m_path);
    struct stat atName, held;
    if (::lstat(name.constData(), &atName) == 0 && ::fstat(m_fd, &held) == 0 &&
        sameFile(atName, held))
        ::unlink(name.constData());
    ::close(m_fd);
}

} // namespace lumo::fs
