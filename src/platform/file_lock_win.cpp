#include "file_lock.h"

#include "held_folders_win.h"

#include <QDir>
#include <optional>
#include <windows.h>

namespace lumo::fs {
namespace {

// A holder writes a few lines; more is not read.
constexpr DWORD MaxContentBytes = 4096;

const wchar_t *native(const QString &path)
{
    return reinterpret_cast<const wchar_t *>(path.utf16());
}

// What stands at the name itself, never followed.
std::optional<FileLock::Result> refusalAtName(const QString &path)
{
    WIN32_FIND_DATAW found;
    const HANDLE find = ::FindFirstFileW(native(path), &found);
    if (find == INVALID_HANDLE_VALUE)
        return std::nullopt;
    ::FindClose(find);
    if (isNameSurrogate(found.dwFileAttributes, found.dwReserved0))
        return FileLock::Result::Link;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return FileLock::Result::Folder;
    return std::nullopt;
}

QByteArray readContent(HANDLE file)
{
    QByteArray bytes(MaxContentBytes, Qt::Uninitialized);
    OVERLAPPED start = {};
    DWORD read = 0;
    if (!::ReadFile(file, bytes.data(), MaxContentBytes, &read, &start))
        read = 0;
    bytes.truncate(qsizetype(read));
    return bytes;
}

// The locked byte lies far beyond anything written: a byte-range lock on Windows keeps other
// handles from reading the range, and the content must stay readable for the message.
OVERLAPPED lockedByte()
{
    OVERLAPPED at = {};
    at.OffsetHigh = 1;
    return at;
}

} // namespace

FileLock::Result FileLock::tryLock(const QString &path, const QByteArray &content)
{
    const QString nativePath = QDir::toNativeSeparators(path);
    if (const auto refusal = refusalAtName(nativePath))
        return *refusal;
    // Without delete sharing: while this handle is open, the file can be neither removed nor
    // renamed, so the name stays this lock's.
    const HANDLE file = ::CreateFileW(
        native(nativePath), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
        nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        m_errorCode = int(::GetLastError());
        // Every lumoSetup opens the file sharing reading and writing: who shares less is
        // another program looking at the file.
        if (m_errorCode == ERROR_SHARING_VIOLATION)
            return Result::Busy;
        if (const auto refusal = refusalAtName(nativePath)) // put there meanwhile
            return *refusal;
        return Result::Failed;
    }
    const auto refuse = [&](Result result) {
        ::CloseHandle(file);
        return result;
    };
    DWORD attributes = 0, tag = 0;
    if (!attributesAndTag(file, &attributes, &tag)) {
        m_errorCode = int(::GetLastError());
        return refuse(Result::Failed);
    }
    if (isNameSurrogate(attributes, tag))
        return refuse(Result::Link);
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return refuse(Result::Folder);
    if (::GetFileType(file) != FILE_TYPE_DISK)
        return refuse(Result::NotAFile);
    OVERLAPPED at = lockedByte();
    if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        m_errorCode = int(::GetLastError());
        if (m_errorCode == ERROR_LOCK_VIOLATION || m_errorCode == ERROR_IO_PENDING) {
            m_heldContent = readContent(file);
            return refuse(Result::Held);
        }
        return refuse(Result::Failed);
    }
    // Held whether or not this goes in (a full disk): only the text for others would miss.
    LARGE_INTEGER start = {};
    DWORD written = 0;
    if (::SetFilePointerEx(file, start, nullptr, FILE_BEGIN) && ::SetEndOfFile(file))
        ::WriteFile(file, content.constData(), DWORD(content.size()), &written, nullptr);
    m_path = nativePath;
    m_handle = file;
    return Result::Taken;
}

FileLock::~FileLock()
{
    if (!m_handle)
        return;
    ::CloseHandle(m_handle); // and with it the lock
    // Fails, as it should, when another holder has opened the file meanwhile: it shares no
    // deletion.
    ::DeleteFileW(native(m_path));
}

} // namespace lumo::fs
