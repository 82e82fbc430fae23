#include "file_system.h"

#include "error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSysInfo>
#include <QTemporaryFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <vector>

#ifdef Q_OS_WIN
#include <direct.h>
#include <io.h>
#include <windows.h>
#else
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace lumo::fs {

int makeFolder(const QString &path)
{
#ifdef Q_OS_WIN
    // Windows' own call and code: the C run time would turn them into errno values, which read
    // like other Windows codes (17 is not "exists" on Windows, 183 is).
    if (::CreateDirectoryW(reinterpret_cast<const wchar_t *>(path.utf16()), nullptr))
        return 0;
    return int(::GetLastError());
#else
    if (::mkdir(QFile::encodeName(path).constData(), 0777) == 0)
        return 0;
    return errno;
#endif
}

QString ioErrorText(int code)
{
#ifdef Q_OS_WIN
    switch (code) {
    case 2:
        return u"File not found"_s;
    case 3:
        return u"Invalid filename"_s;
    case 4:
        return u"Too many open files"_s;
    case 5:
        return u"File access denied"_s;
    }
    // Any other code, with Windows' text for it.
    if (const QString system = folderErrorText(code); !system.isEmpty())
        return u"I/O error %1（%2）"_s.arg(code).arg(system);
#else
    // The same texts for the POSIX codes that mean the same thing.
    switch (code) {
    case ENOENT:
        return u"File not found"_s;
    case ENOTDIR:
    case ENAMETOOLONG:
    case EINVAL:
        return u"Invalid filename"_s;
    case EMFILE:
    case ENFILE:
        return u"Too many open files"_s;
    case EACCES:
    case EPERM:
    case EROFS:
        return u"File access denied"_s;
    }
#endif
    return u"I/O error %1"_s.arg(code);
}

QString systemErrorText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

QString folderErrorText(int code)
{
#ifdef Q_OS_WIN
    wchar_t *text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, DWORD(code), 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    const QString system =
        length ? QString::fromWCharArray(text, int(length)).trimmed() : QString();
    ::LocalFree(text);
    return system;
#else
    return systemErrorText(code);
#endif
}

namespace {

[[noreturn]] void cannotOpen(const QString &path, const QString &reason)
{
    throw Error(u"Cannot open file \"%1\". %2"_s.arg(path, reason));
}

QString tooLarge(qint64 maxBytes)
{
    return u"大きすぎます（%1 バイトまでしか読みません）。"_s.arg(maxBytes);
}

// Everything up to the end, starting with room for the size the file had when opened and a byte
// more (which shows that it grew), doubled as it grows: room for the whole cap, taken up front,
// would be 16 MiB for a file of a few lines. The size may change while reading: never more than
// one byte past the cap is taken. `readSome(into, room)` gives the bytes it read, 0 at the end.
template <typename ReadSome>
QByteArray readToEnd(const QString &path, qint64 sizeWhenOpened, qint64 maxBytes, ReadSome readSome)
{
    QByteArray bytes(qsizetype(sizeWhenOpened) + 1, Qt::Uninitialized);
    qsizetype used = 0;
    for (;;) {
        if (used == bytes.size())
            bytes.resize(qsizetype(std::min<qint64>(maxBytes + 1, qint64(bytes.size()) * 2)));
        const qint64 n = readSome(bytes.data() + used, bytes.size() - used);
        if (n == 0)
            break;
        used += qsizetype(n);
        if (used > maxBytes)
            cannotOpen(path, tooLarge(maxBytes));
    }
    bytes.truncate(used);
    return bytes;
}

#ifndef Q_OS_WIN

// Only a regular file of at most `maxBytes` is read.
void checkKind(const QString &path, const struct stat &st, qint64 maxBytes)
{
    if (S_ISDIR(st.st_mode))
        cannotOpen(path, u"フォルダです。"_s);
    if (!S_ISREG(st.st_mode))
        cannotOpen(path, u"通常のファイルではありません（パイプや装置など）。"_s);
    if (st.st_size > maxBytes)
        cannotOpen(path, tooLarge(maxBytes));
}

struct stat statByName(const QString &path, const QByteArray &name)
{
    struct stat st = {};
    if (::stat(name.constData(), &st) != 0)
        cannotOpen(path, systemErrorText(errno));
    return st;
}

struct stat statOpened(const QString &path, int fd)
{
    struct stat st = {};
    if (::fstat(fd, &st) != 0)
        cannotOpen(path, systemErrorText(errno));
    return st;
}

#endif

} // namespace

QByteArray readFile(const QString &path, qint64 maxBytes)
{
#ifdef Q_OS_WIN
    if (QFileInfo(path).isDir())
        cannotOpen(path, u"フォルダです。"_s);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        cannotOpen(path, file.errorString());
    // Devices (CON, COM1) and pipes open like files; only a file on a disk has an end to read to.
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(file.handle()));
    if (handle == INVALID_HANDLE_VALUE || ::GetFileType(handle) != FILE_TYPE_DISK)
        cannotOpen(path, u"通常のファイルではありません（パイプや装置など）。"_s);
    const qint64 sizeWhenOpened = file.size();
    if (sizeWhenOpened > maxBytes)
        cannotOpen(path, tooLarge(maxBytes));
    return readToEnd(path, sizeWhenOpened, maxBytes, [&](char *into, qsizetype room) {
        const qint64 n = file.read(into, room);
        if (n < 0)
            cannotOpen(path, file.errorString());
        return n;
    });
#else
    const QByteArray name = QFile::encodeName(path);
    // Checked before opening, so that a device is never opened at all (opening some has effects
    // of its own), and again on what was opened, which may have been swapped in between. Without
    // O_NONBLOCK, opening a pipe waits for a writer that may never come.
    checkKind(path, statByName(path, name), maxBytes);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        cannotOpen(path, systemErrorText(errno));
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    const struct stat opened = statOpened(path, fd);
    checkKind(path, opened, maxBytes);
    return readToEnd(path, qint64(opened.st_size), maxBytes, [&](char *into, qsizetype room) {
        for (;;) {
            const ssize_t n = ::read(fd, into, size_t(room));
            if (n >= 0)
                return qint64(n);
            if (errno != EINTR)
                cannotOpen(path, systemErrorText(errno));
        }
    });
#endif
}

bool heldOpenElsewhere(const QString &path)
{
#ifdef Q_OS_WIN
    // Asked for the access a move needs, sharing everything: only another handle that shares
    // less refuses it.
    const HANDLE file = ::CreateFileW(
        reinterpret_cast<const wchar_t *>(path.utf16()), DELETE,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return ::GetLastError() == ERROR_SHARING_VIOLATION;
    ::CloseHandle(file);
    return false;
#else
    Q_UNUSED(path);
    return false;
#endif
}

bool renameNoReplace(const QString &from, const QString &to)
{
#ifdef Q_OS_WIN
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the target exists.
    if (::MoveFileExW(reinterpret_cast<const wchar_t *>(from.utf16()),
                      reinterpret_cast<const wchar_t *>(to.utf16()), 0))
        return true;
    const DWORD code = ::GetLastError();
    errno = code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS        ? EEXIST
            : code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION ? EACCES
                                                                             : EIO;
    return false;
#else
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) ==
        0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the flag (FUSE, some network file systems): the target is checked
    // to be free right before a plain rename. Not a hard link: FAT has none.
    struct stat info;
    if (::lstat(target.constData(), &info) == 0) {
        errno = EEXIST;
        return false;
    }
    if (errno != ENOENT)
        return false;
    return ::rename(source.constData(), target.constData()) == 0;
#endif
}

bool isLink(const QString &path)
{
    // Not isSymLink(): on Windows that is true for every shortcut, even one that leads nowhere.
    const QFileInfo info(path);
    return info.isSymbolicLink() || info.isJunction();
}

bool entryExists(const QString &path)
{
#ifdef Q_OS_WIN
    return ::GetFileAttributesW(reinterpret_cast<const wchar_t *>(
               QDir::toNativeSeparators(path).utf16())) != INVALID_FILE_ATTRIBUTES;
#else
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
#endif
}

bool isThisMachine(const QString &host)
{
#ifdef Q_OS_WIN
    // QLockFile writes Windows' computer name there (COMPUTERNAME), not the host name.
    if (host.compare(qEnvironmentVariable("COMPUTERNAME"), Qt::CaseInsensitive) == 0)
        return true;
    wchar_t name[256];
    DWORD size = DWORD(std::size(name));
    if (::GetComputerNameW(name, &size))
        return host.compare(QString::fromWCharArray(name, int(size)), Qt::CaseInsensitive) == 0;
#endif
    return host == QSysInfo::machineHostName();
}

bool isShortNameOfAnother(const QString &path)
{
#ifdef Q_OS_WIN
    const QString native = QDir::toNativeSeparators(path);
    const QString name = native.mid(native.lastIndexOf(u'\\') + 1);
    if (!name.contains(u'~'))
        return false; // no short name is without one
    std::vector<wchar_t> full(32768);
    const DWORD length = ::GetLongPathNameW(reinterpret_cast<const wchar_t *>(native.utf16()),
                                            full.data(), DWORD(full.size()));
    if (length == 0 || length >= full.size())
        return false; // nothing there
    const QString longPath = QString::fromWCharArray(full.data(), int(length));
    const QString longName = longPath.mid(longPath.lastIndexOf(u'\\') + 1);
    return longName.compare(name, Qt::CaseInsensitive) != 0;
#else
    Q_UNUSED(path);
    return false;
#endif
}

void refuseLink(const QString &path)
{
    // A link planted at the name would have the file written wherever it points.
    if (isLink(path))
        throw Error(u"Cannot create file \"%1\". "
                    u"シンボリックリンクになっているため、書き込みませんでした。"_s.arg(path));
}

bool canReplace(const QString &path)
{
    const QFileInfo info(path);
    // QSaveFile refuses to replace a file it finds read-only; a folder, a pipe or a device at
    // the name is no file to replace, and no save there would ever succeed.
    if (info.exists() && (!info.isFile() || !info.isWritable()))
        return false;
    return canCreateFileIn(info.absolutePath());
}

bool canCreateFileIn(const QString &folder)
{
    QTemporaryFile probe(folder + u"/.lumoSetup-probe-XXXXXX"_s);
    return probe.open(); // and removed as `probe` goes
}

QString saveRefusal(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return u"同じ名前のフォルダがあります。"_s;
    if (info.exists() && !info.isWritable())
        return u"読み取り専用のファイルです。"_s;
#ifdef Q_OS_WIN
    // "name:stream" names a stream of another file, which a save cannot replace whole.
    if (QDir::fromNativeSeparators(path).section(u'/', 1).contains(u':'))
        return u"パスに「:」が含まれています。"_s;
#endif
    return {};
}

void writeFileAtomically(const QString &path, QByteArrayView bytes, WriteOptions options)
{
    if (options.refuseLink)
        refuseLink(path);
    // Written in place, a failure half way would leave a cut file and nothing of the old one.
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    auto fail = [&] {
        // Taken first: the checks below look at the file again, and each may set errno anew.
        const int error = errno;
        const QString refusal = saveRefusal(path);
        const QString reason = !refusal.isEmpty()                     ? refusal
                               : file.error() != QFileDevice::NoError ? file.errorString()
                               : error != 0                           ? systemErrorText(error)
                                            : u"書き込みが途中で止まりました。"_s;
        file.cancelWriting();
        throw Error(u"Cannot create file \"%1\". %2"_s.arg(path, reason));
    };
    // Unbuffered, so that a short write (a full disk) shows in write()'s count; through a buffer
    // Qt can drop the rest silently and still commit a cut file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        fail();
    if (options.ownerOnly && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        fail();
    errno = 0;
    if (file.write(bytes.data(), bytes.size()) != bytes.size())
        fail();
    if (!file.commit())
        fail();
}

} // namespace lumo::fs
