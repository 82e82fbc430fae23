#include "file_system.h"

#include "error.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#include <direct.h>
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
    if (::_wmkdir(reinterpret_cast<const wchar_t *>(path.utf16())) == 0)
        return 0;
    return errno == EACCES ? 5 : errno == ENOENT ? 3 : errno;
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

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(u"Cannot open file \"%1\". %2"_s.arg(path, file.errorString()));
    QByteArray bytes = file.readAll();
    if (file.error() != QFile::NoError)
        throw Error(u"Cannot open file \"%1\". %2"_s.arg(path, file.errorString()));
    return bytes;
}

bool renameNoReplace(const QString &from, const QString &to)
{
#ifdef Q_OS_WIN
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the target exists.
    return ::MoveFileExW(reinterpret_cast<const wchar_t *>(from.utf16()),
                         reinterpret_cast<const wchar_t *>(to.utf16()), 0) != 0;
#else
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(),
                    RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the flag: a hard link cannot replace either, for files; a folder
    // goes by a plain rename once it is known that nothing is there.
    struct stat info;
    if (::lstat(source.constData(), &info) != 0)
        return false;
    if (!S_ISDIR(info.st_mode))
        return ::link(source.constData(), target.constData()) == 0 &&
               ::unlink(source.constData()) == 0;
    if (::lstat(target.constData(), &info) == 0)
        return false;
    return ::rename(source.constData(), target.constData()) == 0;
#endif
}

bool isLink(const QString &path)
{
    const QFileInfo info(path);
    return info.isSymLink() || info.isJunction();
}

void refuseLink(const QString &path)
{
    // A link planted at the name would have the file written wherever it points.
    if (isLink(path))
        throw Error(u"Cannot create file \"%1\". "
                    u"シンボリックリンクになっているため、書き込みませんでした。"_s.arg(path));
}

void writeFileAtomically(const QString &path, QByteArrayView bytes, WriteOptions options)
{
    if (options.refuseLink)
        refuseLink(path);
    QSaveFile file(path);
    file.setDirectWriteFallback(options.directWriteFallback);
    auto fail = [&] {
        const QString reason = file.error() != QFileDevice::NoError ? file.errorString()
                               : errno != 0                         ? systemErrorText(errno)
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
