#include "file_identity.h"

#include <QCryptographicHash>
#include <QFile>
#include <QStringList>
#include <array>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <linux/magic.h>
#include <optional>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <utility>

namespace lumo::fs {
namespace {

// A folder opened by handle: every step below it is relative to the handle, so a part swapped
// for a link after it was opened changes nothing.
class Folder
{
public:
    Folder() = default;
    explicit Folder(int fd) : m_fd(fd) {}
    Folder(Folder &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Folder &operator=(Folder &&other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    ~Folder()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
};

// File systems whose file numbers do not last: FAT and exFAT number a file by where its entry
// sits, FUSE mounts (exFAT, FAT and NTFS drivers among them) hand out numbers as files are
// looked up, network file systems as the server pleases. A remount renumbers them all.
bool numbersLast(int folderFd)
{
    if (renumberingForTest())
        return false;
    struct statfs info;
    if (::fstatfs(folderFd, &info) != 0)
        return false;
    switch (quint64(info.f_type) & 0xFFFFFFFFu) {
    case MSDOS_SUPER_MAGIC:
    case 0x2011BAB0: // exFAT
    case FUSE_SUPER_MAGIC:
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case 0xFF534D42: // CIFS
    case 0xFE534D42: // SMB2
    case 0x6B414653: // AFS
    case V9FS_MAGIC:
        return false;
    }
    return true;
}

// BLAKE2b-256 digest of the file `name` in `folderFd`, which must still be the one `st` describes;
// errno set when it cannot be read.
std::optional<QByteArray> digestOf(int folderFd, const QByteArray &name, const struct stat &st)
{
    const int fd =
        ::openat(folderFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    const Folder closeFd(fd);
    struct stat opened;
    if (::fstat(fd, &opened) != 0)
        return std::nullopt;
    if (!S_ISREG(opened.st_mode) || opened.st_ino != st.st_ino || opened.st_dev != st.st_dev) {
        errno = ENOENT;
        return std::nullopt;
    }
    QCryptographicHash hash(QCryptographicHash::Blake2b_256);
    // On the stack: a release has thousands of files, and a large buffer for each is a mapping
    // made and unmade each time.
    std::array<char, 64 * 1024> buffer;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        hash.addData(QByteArrayView(buffer.data(), n));
    }
    return hash.result();
}

FileIdentity identityOf(const struct stat &st)
{
    FileIdentity id;
    id.device = quint64(st.st_dev);
    id.file = quint64(st.st_ino);
    id.folder = S_ISDIR(st.st_mode);
    id.size = id.folder ? 0 : qint64(st.st_size);
    id.modified = id.folder ? 0 : qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    if (renumberingForTest()) {
        static std::atomic<quint64> next = 1;
        id.file = next++;
    }
    return id;
}

// The identity of `name` in `folderFd`, which `st` describes, by numbers or by content.
// Reading fails only for a file by content; then *readError holds errno.
std::optional<FileIdentity> identityIn(int folderFd, const QByteArray &name, const struct stat &st,
                                       Content content, int *readError = nullptr)
{
    FileIdentity id = identityOf(st);
    id.byContent = content == Content::Always || !numbersLast(folderFd);
    if (id.byContent && !id.folder && content != Content::Skip && S_ISREG(st.st_mode)) {
        const auto digest = digestOf(folderFd, name, st);
        if (!digest) {
            if (readError)
                *readError = errno;
            return std::nullopt;
        }
        id.digest = *digest;
    }
    return id;
}

// Opens root/parts[0]/.../parts[count-1] part by part, none followed when it is a link; missing
// folders are made when `make`.
StepResult openFolder(const QString &root, const QStringList &parts, qsizetype count, bool make,
                      Folder *out)
{
    Folder folder(::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.fd() < 0)
        return stepResultOf(errno);
    for (qsizetype i = 0; i < count; ++i) {
        const QByteArray name = QFile::encodeName(parts[i]);
        int next = ::openat(folder.fd(), name.constData(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && make) {
            if (::mkdirat(folder.fd(), name.constData(), 0777) != 0 && errno != EEXIST)
                return stepResultOf(errno);
            next = ::openat(folder.fd(), name.constData(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (next < 0) {
            const int code = errno;
            struct stat st;
            if (::fstatat(folder.fd(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(st.st_mode))
                return {StepError::Link, code};
            return stepResultOf(code);
        }
        folder = Folder(next);
    }
    *out = std::move(folder);
    return {};
}

StepResult openParent(const QString &root, const QString &relative, bool make, Folder *out,
                      QByteArray *name)
{
    const QStringList parts = relative.split(u'/');
    *name = QFile::encodeName(parts.last());
    return openFolder(root, parts, parts.size() - 1, make, out);
}

} // namespace

std::optional<FileIdentity> identityBelow(const QString &root, const QString &relative, bool *link,
                                          Content content)
{
    if (link)
        *link = false;
    Folder parent;
    QByteArray name;
    const StepResult opened = openParent(root, relative, false, &parent, &name);
    if (!opened) {
        if (link && opened.error == StepError::Link)
            *link = true;
        return std::nullopt;
    }
    struct stat st;
    if (::fstatat(parent.fd(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    if (S_ISLNK(st.st_mode)) {
        if (link)
            *link = true;
        return std::nullopt;
    }
    if (const auto id = identityIn(parent.fd(), name, st, content))
        return id;
    // Something is there that could not be read: it stands, and proves nothing.
    FileIdentity unread = identityOf(st);
    unread.byContent = true;
    return unread;
}

StepResult moveBelow(const QString &root, const QString &from, const QString &to,
                     const std::optional<FileIdentity> &expected, bool makeFolders)
{
    Folder source, target;
    QByteArray sourceName, targetName;
    if (const StepResult r = openParent(root, from, false, &source, &sourceName); !r)
        return r;
    struct stat st;
    if (::fstatat(source.fd(), sourceName.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return stepResultOf(errno);
    if (S_ISLNK(st.st_mode))
        return {StepError::Link, 0};
    if (expected) {
        int readError = 0;
        const auto id =
            identityIn(source.fd(), sourceName, st,
                       expected->byContent ? Content::Always : Content::Skip, &readError);
        if (!id)
            return stepResultOf(readError);
        if (!id->sameAs(*expected))
            return {StepError::NotTheSame, 0};
    }
    if (const StepResult r = openParent(root, to, makeFolders, &target, &targetName); !r)
        return r;
    beforeMove();
    if (::renameat2(source.fd(), sourceName.constData(), target.fd(), targetName.constData(),
                    RENAME_NOREPLACE) == 0)
        return {};
    if (errno != EINVAL && errno != ENOSYS)
        return stepResultOf(errno);
    // A file system without the flag (FUSE, some network file systems): the target is checked to
    // be free right before a plain rename. A hard link would not do: FAT has none, and a rename
    // never copies.
    struct stat now;
    if (::fstatat(source.fd(), sourceName.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0)
        return stepResultOf(errno);
    if (S_ISLNK(now.st_mode))
        return {StepError::Link, 0};
    if (now.st_ino != st.st_ino || now.st_dev != st.st_dev || now.st_size != st.st_size ||
        now.st_mtim.tv_sec != st.st_mtim.tv_sec || now.st_mtim.tv_nsec != st.st_mtim.tv_nsec)
        return {StepError::NotTheSame, 0};
    if (::fstatat(target.fd(), targetName.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0)
        return {StepError::Exists, EEXIST};
    if (errno != ENOENT)
        return stepResultOf(errno);
    if (::renameat(source.fd(), sourceName.constData(), target.fd(), targetName.constData()) != 0)
        return stepResultOf(errno);
    return {};
}

StepResult makeFolderBelow(const QString &root, const QString &relative)
{
    Folder parent;
    QByteArray name;
    if (const StepResult r = openParent(root, relative, false, &parent, &name); !r)
        return r;
    if (::mkdirat(parent.fd(), name.constData(), 0777) != 0)
        return stepResultOf(errno);
    return {};
}

bool removeEmptyFolderBelow(const QString &root, const QString &relative)
{
    Folder parent;
    QByteArray name;
    if (!openParent(root, relative, false, &parent, &name))
        return false;
    // AT_REMOVEDIR removes an empty folder only, and never through a link.
    return ::unlinkat(parent.fd(), name.constData(), AT_REMOVEDIR) == 0;
}

} // namespace lumo::fs
