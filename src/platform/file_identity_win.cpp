#include "file_identity.h"

#include "held_folders_win.h"

#include <QStringList>
#include <windows.h>

namespace lumo::fs {
namespace {

const wchar_t *native(const QString &path)
{
    return reinterpret_cast<const wchar_t *>(path.utf16());
}

StepResult fromCode(DWORD code)
{
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return {StepError::Missing, int(code)};
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
    case ERROR_DIR_NOT_EMPTY:
        return {StepError::Exists, int(code)};
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
        return {StepError::AccessDenied, int(code)};
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return {StepError::SharingViolation, int(code)};
    case ERROR_FILENAME_EXCED_RANGE:
        return {StepError::PathTooLong, int(code)};
    }
    return {StepError::Other, int(code)};
}

// Every part below `root` up to `count` parts: none may be a reparse point (a symbolic link,
// a junction, a mount point). Missing folders are made when `make`.
StepResult checkParts(const QString &root, const QStringList &parts, qsizetype count, bool make)
{
    QString path = root;
    for (qsizetype i = 0; i < count; ++i) {
        path += u'\\' + parts[i];
        DWORD attributes = ::GetFileAttributesW(native(path));
        if (attributes == INVALID_FILE_ATTRIBUTES && make &&
            (::GetLastError() == ERROR_FILE_NOT_FOUND ||
             ::GetLastError() == ERROR_PATH_NOT_FOUND)) {
            if (!::CreateDirectoryW(native(path), nullptr) &&
                ::GetLastError() != ERROR_ALREADY_EXISTS)
                return fromCode(::GetLastError());
            attributes = ::GetFileAttributesW(native(path));
        }
        if (attributes == INVALID_FILE_ATTRIBUTES)
            return fromCode(::GetLastError());
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
            return {StepError::Link, 0};
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
            return {StepError::Other, int(ERROR_DIRECTORY)};
    }
    return {};
}

QString nativeRoot(const QString &root)
{
    QString path = root;
    return path.replace(u'/', u'\\');
}

QString nativePath(const QString &root, const QString &relative)
{
    return nativeRoot(root) + u'\\' + QString(relative).replace(u'/', u'\\');
}

// The identity of what stands at `path` itself, a reparse point never followed.
std::optional<FileIdentity> identityAt(const QString &path, bool *reparsePoint, DWORD *error)
{
    *reparsePoint = false;
    const HANDLE file = ::CreateFileW(
        native(path), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = ::GetLastError();
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = ::GetFileInformationByHandle(file, &info);
    *error = ok ? 0 : ::GetLastError();
    ::CloseHandle(file);
    if (!ok)
        return std::nullopt;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        *reparsePoint = true;
        return std::nullopt;
    }
    FileIdentity id;
    id.device = info.dwVolumeSerialNumber;
    id.file = (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    id.folder = info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    if (!id.folder) {
        id.size = qint64((quint64(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
        id.modified = qint64((quint64(info.ftLastWriteTime.dwHighDateTime) << 32) |
                             info.ftLastWriteTime.dwLowDateTime);
    }
    return id;
}

// Holds root and every folder on the way to parts' last, checked through their handles.
StepResult holdWay(HeldFolders &way, const QString &root, const QStringList &parts, bool make)
{
    const HeldFolders::Failure failed = way.open(nativeRoot(root), parts, parts.size() - 1, make);
    switch (failed.kind) {
    case HeldFolders::Failure::None:
        break;
    case HeldFolders::Failure::Link:
        return {StepError::Link, 0};
    case HeldFolders::Failure::NotAFolder:
        return {StepError::Other, int(ERROR_DIRECTORY)};
    case HeldFolders::Failure::System:
        return fromCode(failed.code);
    }
    return {};
}

} // namespace

std::optional<FileIdentity> identityBelow(const QString &root, const QString &relative, bool *link)
{
    if (link)
        *link = false;
    const QStringList parts = relative.split(u'/');
    const StepResult way = checkParts(nativeRoot(root), parts, parts.size() - 1, false);
    if (!way) {
        if (link && way.error == StepError::Link)
            *link = true;
        return std::nullopt;
    }
    bool reparsePoint = false;
    DWORD error = 0;
    const auto id = identityAt(nativePath(root, relative), &reparsePoint, &error);
    if (link)
        *link = reparsePoint;
    return id;
}

StepResult moveBelow(const QString &root, const QString &from, const QString &to,
                     const std::optional<FileIdentity> &expected, bool makeFolders)
{
    const QStringList source = from.split(u'/');
    const QStringList target = to.split(u'/');
    // Checked and held until the move is done: MoveFileExW goes by the path, which can then lead
    // through no other folder than the ones checked.
    HeldFolders sourceWay, targetWay;
    if (const StepResult r = holdWay(sourceWay, root, source, false); !r)
        return r;
    bool reparsePoint = false;
    DWORD error = 0;
    const auto id = identityAt(nativePath(root, from), &reparsePoint, &error);
    if (reparsePoint)
        return {StepError::Link, 0};
    if (!id)
        return fromCode(error);
    if (expected && !id->sameAs(*expected))
        return {StepError::NotTheSame, 0};
    if (const StepResult r = holdWay(targetWay, root, target, makeFolders); !r)
        return r;
    beforeMove();
    if (!sourceWay.unchanged() || !targetWay.unchanged())
        return {StepError::Link, 0};
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the target exists.
    if (::MoveFileExW(native(nativePath(root, from)), native(nativePath(root, to)), 0))
        return {};
    return fromCode(::GetLastError());
}

StepResult makeFolderBelow(const QString &root, const QString &relative)
{
    const QStringList parts = relative.split(u'/');
    HeldFolders way;
    if (const StepResult r = holdWay(way, root, parts, false); !r)
        return r;
    if (::CreateDirectoryW(native(nativePath(root, relative)), nullptr))
        return {};
    return fromCode(::GetLastError());
}

bool removeEmptyFolderBelow(const QString &root, const QString &relative)
{
    const QStringList parts = relative.split(u'/');
    HeldFolders way;
    if (!holdWay(way, root, parts, false))
        return false;
    bool reparsePoint = false;
    DWORD error = 0;
    const auto id = identityAt(nativePath(root, relative), &reparsePoint, &error);
    // RemoveDirectoryW removes an empty folder only.
    return id && id->folder && ::RemoveDirectoryW(native(nativePath(root, relative)));
}

} // namespace lumo::fs
