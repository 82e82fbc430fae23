/*
 * Deletes, renames and replaces files through POSIX calls, handing each failure back as a value
 * instead of throwing. A failed call's errno goes through one mapping that picks a category and
 * keeps the raw code. The retry test reads the category alone, while the Japanese wording falls
 * back on the code where the category says too little. Since errno is shared by all calls on a
 * thread, it has to be read before the next call.
 */
#include "file_steps.h"

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace lumo::fs {
namespace {

// Leaves the cause in errno when it returns false. With 10 bytes, a write that takes 6 moves
// `done` to 6 and the next round offers the last 4.
bool writeAll(int fd, QByteArrayView bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of 0 bytes sets no errno, so the caller would otherwise read a stale one.
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        done += n;
    }
    return true;
}

} // namespace

StepResult stepResultOf(int code)
{
    switch (code) {
    case ENOENT:
        return {StepError::Missing, code};
    case EEXIST:
    case ENOTEMPTY:
    case EISDIR:
        return {StepError::Exists, code};
    case ELOOP:
        return {StepError::Link, code};
    case EACCES:
    case EPERM:
        return {StepError::AccessDenied, code};
    case EROFS:
        return {StepError::ReadOnlyVolume, code};
    case ENOSPC:
    case EDQUOT:
        return {StepError::NoSpace, code};
    // Whatever is mapped here also becomes worth retrying, as mayPassSoon tests for this category.
    case EBUSY:
    case ETXTBSY:
        return {StepError::SharingViolation, code};
    case ENAMETOOLONG:
        return {StepError::PathTooLong, code};
    }
    return {StepError::Other, code};
}

bool mayPassSoon(const StepResult &result)
{
    // An open file never stands in a rename's or an unlink's way here: only a busy one.
    return result.error == StepError::SharingViolation;
}

StepResult removeFile(const QString &path)
{
    if (::unlink(QFile::encodeName(path).constData()) == 0)
        return {};
    return stepResultOf(errno);
}

StepResult replaceByRename(const QString &from, const QString &to)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return {};
    return stepResultOf(errno);
}

StepResult replaceFileWith(const QString &path, QByteArrayView bytes)
{
    // mkostemp needs the six X at the very end and overwrites them in this buffer, which then
    // holds the real name.
    QByteArray temporary = QFile::encodeName(path) + ".new-XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return stepResultOf(errno);
    // Synced before the rename, so that a crash cannot leave the final name on data that never
    // reached the disk.
    bool written = writeAll(fd, bytes) && ::fsync(fd) == 0;
    int code = written ? 0 : errno;
    // A failed close counts only when all went well before; otherwise the earlier cause is kept.
    if (::close(fd) != 0 && written) {
        written = false;
        code = errno;
    }
    // rename() replaces a link at the name itself, never what it leads to.
    if (written && ::rename(temporary.constData(), QFile::encodeName(path).constData()) == 0)
        return {};
    // Still true here means that the rename failed; its errno is taken before unlink can change
    // it.
    if (written)
        code = errno;
    ::unlink(temporary.constData());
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
        return u"読み取り専用のドライブです"_s;
    case StepError::NoSpace:
        return u"ディスクの空き容量が足りません"_s;
    case StepError::SharingViolation:
        return u"他のプログラムが使っています"_s;
    case StepError::PathTooLong:
        return u"パスが長すぎます"_s;
    case StepError::Other:
        break;
    }
    // Only Other gets this far. EXDEV, from a rename across file systems, is one such code.
    switch (result.code) {
    case ENOSPC:
    case EDQUOT:
        return u"ディスクの空き容量が足りません"_s;
    case EIO:
        return u"ディスクの読み書きに失敗しました"_s;
    case EMFILE:
    case ENFILE:
        return u"開いているファイルが多すぎます"_s;
    case EXDEV:
        return u"別のドライブへは移動できません"_s;
    }
    return u"システムのエラー %1"_s.arg(result.code);
}

} // namespace lumo::fs
