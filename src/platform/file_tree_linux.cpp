#include "file_tree.h"

#include <QFile>
#include <QStringList>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumo::fs {
namespace {

// Deeper than any release goes; a planted tree deeper still is left, not followed into the
// stack's end.
constexpr int MaxDepth = 256;

constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool removeEntry(int parent, const char *name, int depth);

// Everything in the folder `folder` (a descriptor, so a folder swapped for a link meanwhile
// changes nothing).
bool removeContents(int folder, int depth)
{
    const int listed = ::dup(folder);
    if (listed < 0)
        return false;
    DIR *entries = ::fdopendir(listed);
    if (!entries) {
        ::close(listed);
        return false;
    }
    bool whole = true;
    while (const dirent *entry = ::readdir(entries)) {
        const char *name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        whole = removeEntry(folder, name, depth + 1) && whole;
    }
    ::closedir(entries);
    return whole;
}

bool removeEntry(int parent, const char *name, int depth)
{
    struct stat st;
    if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) // a link too: the link goes, not what it leads to
        return ::unlinkat(parent, name, 0) == 0 || errno == ENOENT;
    if (depth > MaxDepth)
        return false;
    const int folder = ::openat(parent, name, FolderFlags);
    if (folder < 0) {
        // A link put there since the look above: removed itself.
        if (errno == ELOOP || errno == ENOTDIR)
            return ::unlinkat(parent, name, 0) == 0;
        return false;
    }
    const bool emptied = removeContents(folder, depth);
    ::close(folder);
    return emptied && ::unlinkat(parent, name, AT_REMOVEDIR) == 0;
}

} // namespace

bool removeTreeBelow(const QString &root, const QString &relative)
{
    const QStringList parts = relative.split(u'/');
    int parent = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return false;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        const int next = ::openat(parent, QFile::encodeName(parts[i]).constData(), FolderFlags);
        const int code = errno;
        ::close(parent);
        if (next < 0)
            return code == ENOENT; // nothing there; a link on the way is not followed
        parent = next;
    }
    const bool removed = removeEntry(parent, QFile::encodeName(parts.last()).constData(), 0);
    ::close(parent);
    return removed;
}

} // namespace lumo::fs
