#include "file_tree.h"

#include "held_folders_win.h"

#include <QStringList>
#include <windows.h>

using namespace Qt::StringLiterals;

namespace lumo::fs {
namespace {

// Deeper than any release goes; a planted tree deeper still is left.
constexpr int MaxDepth = 256;

const wchar_t *native(const QString &path)
{
    return reinterpret_cast<const wchar_t *>(path.utf16());
}

bool gone()
{
    const DWORD code = ::GetLastError();
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

// A read-only file or folder is removed too: everything here is the program's own.
bool removeItself(const QString &path, DWORD attributes)
{
    const bool folder = attributes & FILE_ATTRIBUTE_DIRECTORY;
    const auto remove = [&] {
        return folder ? ::RemoveDirectoryW(native(path)) : ::DeleteFileW(native(path));
    };
    if (remove() || gone())
        return true;
    if (!(attributes & FILE_ATTRIBUTE_READONLY) || ::GetLastError() != ERROR_ACCESS_DENIED)
        return false;
    ::SetFileAttributesW(native(path), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
    return remove();
}

bool removeEntry(const QString &path, int depth)
{
    // The attributes and the reparse tag of the entry itself, never followed.
    WIN32_FIND_DATAW found;
    const HANDLE look = ::FindFirstFileW(native(path), &found);
    if (look == INVALID_HANDLE_VALUE)
        return gone();
    ::FindClose(look);
    const DWORD attributes = found.dwFileAttributes;
    if (isNameSurrogate(attributes, found.dwReserved0) || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return removeItself(path, attributes); // a link goes, not what it leads to
    if (depth > MaxDepth)
        return false;
    bool whole = true;
    {
        // Held while its entries go: it cannot be swapped for a junction meanwhile, and one it
        // has become in place is not entered.
        HeldFolders folder;
        if (const HeldFolders::Failure failed = folder.hold(path)) {
            if (failed.kind == HeldFolders::Failure::Link)
                return removeItself(path, attributes);
            return false;
        }
        const HANDLE entries = ::FindFirstFileW(native(path + u"\\*"_s), &found);
        if (entries == INVALID_HANDLE_VALUE)
            return false;
        do {
            const QString name = QString::fromWCharArray(found.cFileName);
            if (name == u"."_s || name == u".."_s)
                continue;
            whole = folder.unchanged() && removeEntry(path + u'\\' + name, depth + 1) && whole;
        } while (::FindNextFileW(entries, &found));
        ::FindClose(entries);
    }
    // Let go first: a folder held without delete sharing cannot be removed. Should it be swapped
    // for a junction in between, the junction goes, not what it leads to.
    return whole && removeItself(path, attributes);
}

} // namespace

bool removeTreeBelow(const QString &root, const QString &relative)
{
    const QStringList parts = relative.split(u'/');
    QString nativeRoot = root;
    nativeRoot.replace(u'/', u'\\');
    HeldFolders way;
    if (const HeldFolders::Failure failed = way.open(nativeRoot, parts, parts.size() - 1, false))
        return failed.kind == HeldFolders::Failure::System &&
               (failed.code == ERROR_FILE_NOT_FOUND || failed.code == ERROR_PATH_NOT_FOUND);
    return removeEntry(nativeRoot + u'\\' + QString(relative).replace(u'/', u'\\'), 0);
}

} // namespace lumo::fs
