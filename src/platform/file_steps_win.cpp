/*
 * Does the same steps through Win32 calls, with GetLastError()'s code as the cause. Each failure
 * is mapped to a category that keeps the raw code, and both the retry test and the Japanese
 * wording may look at that code. A replacement is written and flushed under a temporary name,
 * closed, and only then moved over the target. The thread's last error must be fetched before
 * another call can overwrite it.
 */
#include "file_steps.h"

#include <QUuid>
#include <windows.h>

using namespace Qt::StringLiterals;

namespace lumo::fs {
namespace {

// The pointer is into the string's own buffer: it is valid only while `path` lives unchanged, so
// pass it straight to a call.
const wchar_t *native(const QString &path)
{
    return reinterpret_cast<const wchar_t *>(path.utf16());
}

// Call it directly after the failed call, with nothing in between.
StepResult lastError()
{
    return stepResultOf(::GetLastError());
}

} // namespace

// Link and NotTheSame never come from here, as no code is mapped to them.
StepResult stepResultOf(int code)
{
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return {StepError::Missing, int(code)};
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
    case ERROR_DIR_NOT_EMPTY:
        return {StepError::Exists, int(code)};
    // The code matters beside the category here: mayPassSoon asks for both before it calls a
    // refusal passing.
    case ERROR_ACCESS_DENIED:
        return {StepError::AccessDenied, int(code)};
    case ERROR_WRITE_PROTECT:
        return {StepError::ReadOnlyVolume, int(code)};
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return {StepError::NoSpace, int(code)};
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return {StepError::SharingViolation, int(code)};
    case ERROR_FILENAME_EXCED_RANGE:
        return {StepError::PathTooLong, int(code)};
    }
    return {StepError::Other, int(code)};
}

bool mayPassSoon(const StepResult &result)
{
    // A scanner or a sync client opens a new file for a moment without sharing its deletion; a
    // file whose deletion is pending refuses access until its last handle closes.
    return result.error == StepError::SharingViolation ||
           (result.error == StepError::AccessDenied && result.code == ERROR_ACCESS_DENIED);
}

StepResult removeFile(const QString &path)
{
    if (::DeleteFileW(native(path)))
        return {};
    return lastError();
}

StepResult replaceByRename(const QString &from, const QString &to)
{
    // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a copy,
    // which could stop half way. Write-through makes the call return only once the move is on the
    // disk.
    if (::MoveFileExW(native(from), native(to), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return {};
    return lastError();
}

StepResult replaceFileWith(const QString &path, QByteArrayView bytes)
{
    // Id128 gives bare hex digits, without braces or dashes, and 12 of them make the suffix. The
    // name lies in the target's folder, so the move stays on one volume.
    const QString temporary =
        path + u".new-"_s + QUuid::createUuid().toString(QUuid::Id128).left(12);
    // CREATE_NEW fails when the name is taken, so no existing file is overwritten. Share mode 0
    // keeps others from opening the file while it is written.
    const HANDLE file = ::CreateFileW(native(temporary), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return lastError();
    DWORD written = 0;
    // The flush runs only after a full write, and before the move gives the data its final name.
    bool ok = ::WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr) &&
              written == DWORD(bytes.size()) && ::FlushFileBuffers(file);
    // Fetched before CloseHandle, which may set a code of its own. The handle must be closed
    // before the move, since it does not share deletion and would make the move fail with a
    // sharing violation.
    DWORD code = ok ? 0 : ::GetLastError();
    if (ok && written != DWORD(bytes.size()))
        code = ERROR_DISK_FULL;
    ::CloseHandle(file);
    // Replacing moves a link at the name itself away, never what it leads to.
    if (ok && ::MoveFileExW(native(temporary), native(path),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return {};
    // Reached with `ok` still true only when the move failed; its code is saved before the
    // clean-up below.
    if (ok)
        code = ::GetLastError();
    ::DeleteFileW(native(temporary));
    return stepResultOf(code);
}

QString stepCauseText(const StepResult &result)
{
    switch (result.error) {
    case StepError::None:
        return {};
    case StepError::Missing:
        return u"ファイルがありません"_s;
    case StepError::NotTheSame:
        return u"別のファイルに変わっています"_s;
    case StepError::Exists:
        return u"同じ名前のファイルやフォルダが既にあります"_s;
    case StepError::Link:
        return u"リンクになっています"_s;
    case StepError::AccessDenied:
        return u"アクセスが拒否されました"_s;
    case StepError::ReadOnlyVolume:
        return u"書き込み禁止のドライブです"_s;
    case StepError::NoSpace:
        return u"ディスクの空き容量が足りません"_s;
    case StepError::SharingViolation:
        return u"他のプログラムが使っています"_s;
    case StepError::PathTooLong:
        return u"パスが長すぎます"_s;
    case StepError::Other:
        break;
    }
    // Codes that stepResultOf leaves as Other are told apart here, such as ERROR_NOT_SAME_DEVICE
    // from a move between volumes.
    switch (result.code) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return u"ディスクの空き容量が足りません"_s;
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_IO_DEVICE:
        return u"ディスクの読み書きに失敗しました"_s;
    case ERROR_TOO_MANY_OPEN_FILES:
        return u"開いているファイルが多すぎます"_s;
    case ERROR_NOT_SAME_DEVICE:
        return u"別のドライブへは移動できません"_s;
    }
    // The bare number is the last resort, so that an unmapped failure can still be looked up.
    return u"Windows のエラー %1"_s.arg(result.code);
}

} // namespace lumo::fs
