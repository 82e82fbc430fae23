#include "file_identity.h"

#include <QFile>
#include <QStringList>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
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

StepResult fromErrno(int code)
{
    switch (code) {
    case ENOENT:
        return {StepError::Missing, code};
    case EEXIST:
    case ENOTEMPTY:
        return {StepError::Exists, code};
    case ELOOP:
        return {StepError::Link, code};
    case EACCES:
    case EPERM:
    case EROFS:
        return {StepError::AccessDenied, code};
    case EBUSY:
    case ETXTBSY:
        return {StepError::SharingViolation, code};
    case ENAMETOOLONG:
        return {StepError::PathTooLong, code};
    }
    return {StepError::Other, code};
}

FileIdentity identityOf(const struct stat &st)
{
    FileIdentity id;
    id.device = quint64(st.st_dev);
    id.file = quint64(st.st_ino);
    id.folder = S_ISDIR(st.st_mode);
    id.size = id.folder ? 0 : qint64(st.st_size);
    id.modified = id.folder ? 0 : qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return id;
}

// Opens root/parts[0]/.../parts[count-1] part by part, none followed when it is a link; missing
// folders are made when `make`.
StepResult openFolder(const QString &root, const QStringList &parts, qsizetype count, bool make,
                      Folder *out)
{
    Folder folder(::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.fd() < 0)
        return fromErrno(errno);
    for (qsizetype i = 0; i < count; ++i) {
        const QByteArray name = QFile::encodeName(parts[i]);
        int next = ::openat(folder.fd(), name.constData(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && make) {
            if (::mkdirat(folder.fd(), name.constData(), 0777) != 0 && errno != EEXIST)
                return fromErrno(errno);
            next = ::openat(folder.fd(), name.constData(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (next < 0) {
            const int code = errno;
            struct stat st;
            if (::fstatat(folder.fd(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(st.st_mode))
                return {StepError::Link, code};
            return fromErrno(code);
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

std::optional<FileIdentity> identityBelow(const QString &root, const QString &relative, bool *link)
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
    return identityOf(st);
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
        return fromErrno(errno);
    if (S_ISLNK(st.st_mode))
        return {StepError::Link, 0};
    if (expected && !identityOf(st).sameAs(*expected))
        return {StepError::NotTheSame, 0};
    if (const StepResult r = openParent(root, to, makeFolders, &target, &targetName); !r)
        return r;
    beforeMove();
    if (::renameat2(source.fd(), sourceName.constData(), target.fd(), targetName.constData(),
                    RENAME_NOREPLACE) == 0)
        return {};
    if (errno != EINVAL && errno != ENOSYS)
        return fromErrno(errno);
    // A file system without the flag: a hard link cannot replace either, for files; a folder
    // goes by a plain rename once it is known that nothing is there.
    if (!S_ISDIR(st.st_mode)) {
        if (::linkat(source.fd(), sourceName.constData(), target.fd(), targetName.constData(), 0) !=
            0)
            return fromErrno(errno);
        if (::unlinkat(source.fd(), sourceName.constData(), 0) != 0)
            return fromErrno(errno);
        return {};
    }
    if (::fstatat(target.fd(), targetName.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return {StepError::Exists, EEXIST};
    if (::renameat(source.fd(), sourceName.constData(), target.fd(), targetName.constData()) != 0)
        return fromErrno(errno);
    return {};
}

StepResult makeFolderBelow(const QString &root, const QString &relative)
{
    Folder parent;
    QByteArray name;
    if (const StepResult r = openParent(root, relative, false, &parent, &name); !r)
        return r;
    if (::mkdirat(parent.fd(), name.constData(), 0777) != 0)
        return fromErrno(errno);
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
