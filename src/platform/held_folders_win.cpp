/*
 * Keeps a chain of folders open through Windows handles, so that later steps by path go through
 * the folders that were checked. open() walks down from the root and leaves each step to hold(),
 * which opens, checks and then stores one handle in m_handles. unchanged() asks those same handles
 * again, and the destructor closes them, so the protection lasts as long as the object.
 */
#include "held_folders_win.h"

namespace lumo::fs {
namespace {

const wchar_t *native(const QString &path)
{
    return reinterpret_cast<const wchar_t *>(path.utf16());
}

bool isPlainFolder(HANDLE folder)
{
    DWORD attributes = 0, tag = 0;
    return attributesAndTag(folder, &attributes, &tag) && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !isNameSurrogate(attributes, tag);
}

// The two flags let CreateFileW open a directory at all, and open a link itself rather than its
// target.
HANDLE openFolder(const QString &path)
{
    // Listing counts as using the folder, so that the missing delete sharing keeps renames and
    // removals out (a handle for attributes alone would not); writes stay shared, as a move
    // into the folder opens it for writing.
    return ::CreateFileW(native(path), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

} // namespace

bool attributesAndTag(HANDLE file, DWORD *attributes, DWORD *reparseTag)
{
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    if (::GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag)) {
        *attributes = tag.FileAttributes;
        *reparseTag = tag.ReparseTag;
        return true;
    }
    // The tag set below has all bits on, the surrogate bit included, so isNameSurrogate() takes
    // any reparse point for a link; without the reparse attribute it ignores the tag.
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(file, &info))
        return false;
    *attributes = info.dwFileAttributes;
    *reparseTag = ~DWORD(0);
    return true;
}

HeldFolders::~HeldFolders()
{
    for (const HANDLE folder : m_handles)
        ::CloseHandle(folder);
}

HeldFolders::Failure HeldFolders::hold(const QString &path, bool make)
{
    HANDLE folder = openFolder(path);
    if (folder == INVALID_HANDLE_VALUE && make &&
        (::GetLastError() == ERROR_FILE_NOT_FOUND || ::GetLastError() == ERROR_PATH_NOT_FOUND)) {
        // A folder that someone else made in between is accepted: it is opened and checked like
        // one found.
        if (!::CreateDirectoryW(native(path), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
            return {Failure::System, ::GetLastError()};
        folder = openFolder(path);
    }
    if (folder == INVALID_HANDLE_VALUE)
        return {Failure::System, ::GetLastError()};
    DWORD attributes = 0, tag = 0;
    if (!attributesAndTag(folder, &attributes, &tag)) {
        // Saved first, since CloseHandle may overwrite the last error.
        const DWORD code = ::GetLastError();
        ::CloseHandle(folder);
        return {Failure::System, code};
    }
    if (isNameSurrogate(attributes, tag)) {
        ::CloseHandle(folder);
        return {Failure::Link, 0};
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ::CloseHandle(folder);
        return {Failure::NotAFolder, ERROR_DIRECTORY};
    }
    m_handles.push_back(folder);
    return {};
}

// With count 2 and parts a, b, c under C:\App, this holds C:\App, C:\App\a and C:\App\a\b. The
// root is never made, even with `make`.
HeldFolders::Failure HeldFolders::open(const QString &root, const QStringList &parts,
                                       qsizetype count, bool make)
{
    QString path = root;
    if (const Failure failed = hold(path))
        return failed;
    for (qsizetype i = 0; i < count; ++i) {
        path += u'\\' + parts[i];
        if (const Failure failed = hold(path, make))
            return failed;
    }
    return {};
}

bool HeldFolders::unchanged() const
{
    for (const HANDLE folder : m_handles) {
        if (!isPlainFolder(folder))
            return false;
    }
    return true;
}

} // namespace lumo::fs
