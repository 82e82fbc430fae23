#include "file_identity.h"
#include "reparse_tag.h"

#include "held_folders_win.h"

#include <QCryptographicHash>

#include <QStringList>
#include <array>
#include <atomic>
#include <cstring>
#include <iterator>
#include <windows.h>

namespace lumo::fs {
namespace {

const wchar_t *native(const QString &path)
{
    return reinterpret_cast<const wchar_t *>(path.utf16());
}

// The reparse tag of what stands at `path`, read from its metadata: the handle asks for its
// attributes only and opens the reparse point itself, so that a cloud file is not downloaded.
bool reparseTagAt(const QString &path, DWORD *tag)
{
    const HANDLE file = ::CreateFileW(
        native(path), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    FILE_ATTRIBUTE_TAG_INFO info = {};
    const bool ok = ::GetFileInformationByHandleEx(file, FileAttributeTagInfo, &info, sizeof info);
    ::CloseHandle(file);
    *tag = info.ReparseTag;
    return ok;
}

// Every part below `root` up to `count` parts: none may be a link (a symbolic link, a junction,
// a mount point). A cloud folder is a folder. Missing folders are made when `make`.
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
                return stepResultOf(::GetLastError());
            attributes = ::GetFileAttributesW(native(path));
        }
        if (attributes == INVALID_FILE_ATTRIBUTES)
            return stepResultOf(::GetLastError());
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            DWORD tag = 0;
            // A tag that cannot be read is taken for a link: nothing is moved through it.
            if (!reparseTagAt(path, &tag) || reparseTagIsLink(tag))
                return {StepError::Link, 0};
        }
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
            return {StepError::Other, int(ERROR_DIRECTORY)};
    }
    return {};
}

// FAT and exFAT number a file by where its directory entry sits: every move gives it a new
// number there.
bool numbersLast(HANDLE file)
{
    if (renumberingForTest())
        return false;
    wchar_t name[MAX_PATH + 1] = {};
    if (!::GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, nullptr, name,
                                         DWORD(std::size(name))))
        return false;
    const QString fileSystem = QString::fromWCharArray(name);
    return !(fileSystem.startsWith(u"FAT", Qt::CaseInsensitive) ||
             fileSystem.compare(u"exFAT", Qt::CaseInsensitive) == 0);
}

// BLAKE2b-256 digest of the file at `path`. A file whose data lives elsewhere (a cloud file, an
// offline one) is never read: it proves nothing by content, and reading would fetch it.
std::optional<QByteArray> digestAt(const QString &path, DWORD attributes, DWORD *error)
{
    constexpr DWORD elsewhere = FILE_ATTRIBUTE_OFFLINE | 0x00040000 /* recall on open */ |
                                0x00400000 /* recall on data access */;
    if (attributes & elsewhere) {
        *error = ERROR_ACCESS_DENIED;
        return std::nullopt;
    }
    const HANDLE file = ::CreateFileW(
        native(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = ::GetLastError();
        return std::nullopt;
    }
    QCryptographicHash hash(QCryptographicHash::Blake2b_256);
    // On the stack: a release has thousands of files, and a large buffer for each is an
    // allocation made and freed each time.
    std::array<char, 64 * 1024> buffer;
    for (;;) {
        DWORD read = 0;
        if (!::ReadFile(file, buffer.data(), DWORD(buffer.size()), &read, nullptr)) {
            *error = ::GetLastError();
            ::CloseHandle(file);
            return std::nullopt;
        }
        if (read == 0)
            break;
        hash.addData(QByteArrayView(buffer.data(), qsizetype(read)));
    }
    ::CloseHandle(file);
    return hash.result();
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

// The identity of what stands at `path` itself, a link never followed; a file by content read
// as `content` says.
std::optional<FileIdentity> identityAt(const QString &path, Content content, bool *link,
                                       DWORD *error)
{
    *link = false;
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
    if (ok && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        FILE_ATTRIBUTE_TAG_INFO tag = {};
        // A tag that cannot be read is taken for a link.
        *link = !::GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag) ||
                reparseTagIsLink(tag.ReparseTag);
    }
    FileIdentity id;
    if (ok && !*link) {
        id.device = info.dwVolumeSerialNumber;
        id.file = (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        // ReFS numbers files with 128 bits, of which the index above holds a part only; on NTFS
        // the lower half is that index and the upper one 0. (The volume stays named by the
        // 32-bit serial number that identities have always carried.)
        FILE_ID_INFO whole = {};
        if (::GetFileInformationByHandleEx(file, FileIdInfo, &whole, sizeof whole)) {
            static_assert(sizeof whole.FileId.Identifier == 2 * sizeof(quint64));
            std::memcpy(&id.file, whole.FileId.Identifier, sizeof id.file);
            std::memcpy(&id.fileHigh, whole.FileId.Identifier + sizeof id.file, sizeof id.fileHigh);
        }
        id.folder = info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
        if (!id.folder) {
            id.size = qint64((quint64(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
            id.modified = qint64((quint64(info.ftLastWriteTime.dwHighDateTime) << 32) |
                                 info.ftLastWriteTime.dwLowDateTime);
        }
        id.byContent = content == Content::Always || !numbersLast(file);
        if (renumberingForTest()) {
            static std::atomic<quint64> next = 1;
            id.file = next++;
        }
    }
    ::CloseHandle(file);
    if (!ok || *link)
        return std::nullopt;
    if (id.byContent && !id.folder && content != Content::Skip) {
        const auto digest = digestAt(path, info.dwFileAttributes, error);
        if (!digest)
            return std::nullopt;
        id.digest = *digest;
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
        return stepResultOf(failed.code);
    }
    return {};
}

} // namespace

std::optional<FileIdentity> identityBelow(const QString &root, const QString &relative, bool *link,
                                          Content content)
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
    const auto id = identityAt(nativePath(root, relative), content, &reparsePoint, &error);
    if (link)
        *link = reparsePoint;
    if (!id && !reparsePoint && error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND &&
        error != 0) {
        // Something is there that could not be read: it stands, and proves nothing.
        if (const auto there =
                identityAt(nativePath(root, relative), Content::Skip, &reparsePoint, &error)) {
            FileIdentity unread = *there;
            unread.byContent = true;
            unread.digest.clear();
            return unread;
        }
    }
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
    const auto id = identityAt(nativePath(root, from),
                               expected && expected->byContent ? Content::Always : Content::Skip,
                               &reparsePoint, &error);
    if (reparsePoint)
        return {StepError::Link, 0};
    if (!id)
        return stepResultOf(error);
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
    return stepResultOf(::GetLastError());
}

StepResult makeFolderBelow(const QString &root, const QString &relative)
{
    const QStringList parts = relative.split(u'/');
    HeldFolders way;
    if (const StepResult r = holdWay(way, root, parts, false); !r)
        return r;
    if (::CreateDirectoryW(native(nativePath(root, relative)), nullptr))
        return {};
    return stepResultOf(::GetLastError());
}

bool removeEmptyFolderBelow(const QString &root, const QString &relative)
{
    const QStringList parts = relative.split(u'/');
    HeldFolders way;
    if (!holdWay(way, root, parts, false))
        return false;
    bool reparsePoint = false;
    DWORD error = 0;
    const auto id = identityAt(nativePath(root, relative), Content::Skip, &reparsePoint, &error);
    // RemoveDirectoryW removes an empty folder only.
    return id && id->folder && ::RemoveDirectoryW(native(nativePath(root, relative)));
}

} // namespace lumo::fs
