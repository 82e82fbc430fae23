/*
 * Gives a test a disk that runs out of room. Both runners fork, set the limit or the mount in the
 * child alone, run the body there and bring its result back as the child's exit code; negative
 * values are the parent's own findings. fillDisk forks nothing: it uses up space in the calling
 * process, so it can be called from such a body.
 */
#include "full_disk.h"

#include <QDir>
#include <QFile>
#include <QtGlobal>
#include <algorithm>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sched.h>
#include <sys/mount.h>
#endif

namespace lumo::test {

int runWithFullDisk(qint64 maxFileBytes, const std::function<int()> &body)
{
#ifdef Q_OS_UNIX
    // fork copies only the calling thread, so body cannot count on other threads of the test. The
    // child leaves through _exit, which runs no exit handlers and flushes no stdio buffers
    // inherited from the parent.
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails instead of killing
        const rlimit limit{rlim_t(maxFileBytes), rlim_t(maxFileBytes)};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::_exit(body());
    }
    int status = -1;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    // Only the low 8 bits of body's result survive: 3 comes back as 3, but -1 as 255 and 256 as 0.
    return WEXITSTATUS(status);
#else
    // Windows has no per-process file-size limit to stand in for a full disk.
    Q_UNUSED(maxFileBytes);
    Q_UNUSED(body);
    return FullDiskUnavailable;
#endif
}

namespace {

// Exit code by which the child says that the mount could not be made and body did not run; the
// parent turns it into FullDiskUnavailable.
constexpr int NoSmallDisk = 125;

} // namespace

int runOnSmallDisk(const QString &mountPoint, const QString &options,
                   const std::function<int()> &body)
{
#ifdef Q_OS_LINUX
    const QByteArray where = QFile::encodeName(mountPoint);
    const QByteArray data = options.toUtf8();
    const pid_t child = ::fork();
    if (child == 0) {
        // Private mounts: the tmpfs is never seen outside the child, and goes with it.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("lumo-small-disk", where.constData(), "tmpfs", 0, data.constData()) != 0)
            ::_exit(NoSmallDisk);
        ::_exit(body());
    }
    int status = -1;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status) == NoSmallDisk ? FullDiskUnavailable : WEXITSTATUS(status);
#else
    Q_UNUSED(mountPoint);
    Q_UNUSED(options);
    Q_UNUSED(body);
    return FullDiskUnavailable;
#endif
}

bool fillDisk(const QString &folder, qint64 freeBytes, int freeInodes)
{
#ifdef Q_OS_UNIX
    if (!QDir().mkpath(folder))
        return false;
    const QByteArray base = QFile::encodeName(folder);
    if (freeBytes >= 0) {
        const QByteArray name = base + "/blocks";
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const QByteArray chunk(64 * 1024, 'f');
        off_t size = 0;
        for (;;) {
            const ssize_t n = ::write(fd, chunk.constData(), size_t(chunk.size()));
            // Near the end a write may be cut short; its count is still added, and the next one
            // fails, so size is what the file really holds.
            if (n <= 0)
                break;
            size += n;
        }
        // Read before ftruncate and close, which may change errno. EFBIG is what a file-size limit
        // gives, ENOSPC a full disk.
        const bool full = errno == ENOSPC || errno == EFBIG;
        // Cutting the tail off gives the room back: 4194304 bytes written with freeBytes 65536
        // leaves a file of 4128768. A file smaller than freeBytes is cut to 0.
        const bool freed = ::ftruncate(fd, std::max<off_t>(0, size - off_t(freeBytes))) == 0;
        ::close(fd);
        if (!full || !freed)
            return false;
    }
    // Done after the blocks, because the "blocks" file needs an inode itself. These files stay
    // empty, so they use up inodes and not file data.
    if (freeInodes >= 0) {
        QList<QByteArray> made;
        for (int n = 0;; ++n) {
            const QByteArray name = base + "/inode-" + QByteArray::number(n);
            const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0) {
                if (errno != ENOSPC)
                    return false;
                break;
            }
            ::close(fd);
            made.append(name);
        }
        if (made.size() < freeInodes)
            return false;
        // Takes back the last ones made: with 400 files and freeInodes 3, numbers 399, 398 and 397
        // go.
        for (int n = 0; n < freeInodes; ++n)
            ::unlink(made[made.size() - 1 - n].constData());
    }
    return true;
#else
    Q_UNUSED(folder);
    Q_UNUSED(freeBytes);
    Q_UNUSED(freeInodes);
    return false;
#endif
}

} // namespace lumo::test
