/*
 * Gives tests files and folders of their own to change, and the odd things a path can lead to.
 * TempFolder works with names relative to its temporary folder and stops the program through
 * qFatal when something cannot be created or written. OwnHome lays out a home, points the
 * process's environment at it and puts the old values back when it is destroyed. The free
 * functions that make links and special files return false instead, so a test can decide what a
 * refusal means.
 */
#include "temp_folder.h"

#include "file_system.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#else
#include <cstring>
#include <vector>
#include <windows.h>
#include <winioctl.h>
#endif

using namespace Qt::StringLiterals;

namespace lumo::test {

TempFolder::TempFolder()
{
    if (!m_dir.isValid())
        qFatal("cannot create a temporary folder");
}

OwnHome::OwnHome()
{
    const QString config = m_dir.file(u"home/.config"_s);
    const QString cache = m_dir.file(u"home/.cache"_s);
    // Qt accepts a runtime folder only when its owner alone has access, so the permissions are
    // narrowed before XDG_RUNTIME_DIR names it.
    if (!QDir().mkpath(config) || !QDir().mkpath(cache) || !QDir().mkpath(runtime()) ||
        !QFile::setPermissions(runtime(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner))
        qFatal("cannot make a home of the test's own");
    const std::pair<const char *, QString> values[] = {{"HOME", home()},
                                                       {"XDG_CONFIG_HOME", config},
                                                       {"XDG_CACHE_HOME", cache},
                                                       {"XDG_RUNTIME_DIR", runtime()}};
    for (const auto &[name, value] : values) {
        // The old value has to be saved before qputenv replaces it. nullopt marks a variable that
        // was not set at all, which the destructor must remove rather than set to an empty text.
        m_saved.append({name, qEnvironmentVariableIsSet(name)
                                  ? std::optional<QByteArray>(qgetenv(name))
                                  : std::nullopt});
        qputenv(name, QFile::encodeName(value));
    }
}

QString OwnHome::home() const
{
    return m_dir.file(u"home"_s);
}

QString OwnHome::runtime() const
{
    return m_dir.file(u"runtime"_s);
}

OwnHome::~OwnHome()
{
    // Each object restores what it found, so homes that overlap in time must be destroyed in the
    // reverse order of their making.
    for (const auto &[name, value] : m_saved) {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
}

QString TempFolder::file(const QString &name) const
{
    return m_dir.filePath(name);
}

QString TempFolder::folderText() const
{
    // The slash is added before the conversion, so that on Windows it becomes a backslash like the
    // others.
    return QDir::toNativeSeparators(m_dir.path() + u'/');
}

QString TempFolder::write(const QString &name, const QByteArray &bytes) const
{
    const QString path = file(name);
    // The name may contain folders, as in "a/b.txt". Opening a file for writing creates the file
    // but not the folders above it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write a test file");
    return path;
}

QByteArray TempFolder::read(const QString &name) const
{
    // A file that cannot be opened and an empty one give the same empty result.
    QFile f(file(name));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool placeNonFile(const QString &kind, const QString &path)
{
    if (kind == u"folder")
        return QDir().mkpath(path);
    if (kind == u"large") {
        QFile f(path);
        // One byte past the limit is the smallest size that exceeds it, and resize sets the length
        // without any content being prepared here.
        return f.open(QIODevice::WriteOnly) && f.resize(fs::MaxTextFileBytes + 1);
    }
#ifdef Q_OS_UNIX
    // Neither of these behaves like a file with an end: /dev/zero yields bytes forever, and a
    // plain open of a pipe for reading blocks until a writer comes.
    if (kind == u"zero")
        return QFile::link(u"/dev/zero"_s, path);
    if (kind == u"pipe")
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
#endif
    // An unknown kind ends here, and so do "zero" and "pipe" on systems other than Unix.
    return false;
}

bool makeFolderLink(const QString &target, const QString &at)
{
#ifdef Q_OS_UNIX
    return QFile::link(target, at);
#else
    // A mount point's reparse data: the target as the system names it ("\??\C:\...") and as
    // it is shown, each ended by a zero.
    const std::wstring substitute = L"\\??\\" + QDir::toNativeSeparators(target).toStdWString();
    const std::wstring print = QDir::toNativeSeparators(target).toStdWString();
    const auto bytes = [](const std::wstring &text) { return WORD(text.size() * sizeof(wchar_t)); };
    struct Header
    {
        DWORD tag;
        WORD dataLength, reserved, substituteOffset, substituteLength, printOffset, printLength;
    };
    // Sizes are in bytes, with one closing zero per text. For the target C:\t the substitute name
    // takes 16 bytes and the shown name 8, so pathBytes is 16 + 8 + 4 = 28.
    const WORD pathBytes = WORD(bytes(substitute) + bytes(print) + 2 * sizeof(wchar_t));
    std::vector<char> buffer(sizeof(Header) + pathBytes, 0);
    Header header = {};
    header.tag = IO_REPARSE_TAG_MOUNT_POINT;
    // Counts what follows the first 8 bytes (tag, length, reserved): four words and the paths, 8 +
    // 28 = 36 in the example. The shown name then starts at offset 18, behind the first text and
    // its zero.
    header.dataLength = WORD(4 * sizeof(WORD) + pathBytes);
    header.substituteLength = bytes(substitute);
    header.printOffset = WORD(bytes(substitute) + sizeof(wchar_t));
    header.printLength = bytes(print);
    std::memcpy(buffer.data(), &header, sizeof header);
    std::memcpy(buffer.data() + sizeof header, substitute.data(), bytes(substitute));
    std::memcpy(buffer.data() + sizeof header + header.printOffset, print.data(), bytes(print));
    const std::wstring native = QDir::toNativeSeparators(at).toStdWString();
    // This fails when something already exists at the path, so the RemoveDirectoryW further down
    // can only meet a folder made here.
    if (!::CreateDirectoryW(native.c_str(), nullptr))
        return false;
    // The backup flag is needed to get a handle to a folder at all, and the reparse flag opens the
    // folder itself instead of following a link.
    const HANDLE folder =
        ::CreateFileW(native.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    DWORD returned = 0;
    const bool made = folder != INVALID_HANDLE_VALUE &&
                      ::DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, buffer.data(),
                                        DWORD(buffer.size()), nullptr, 0, &returned, nullptr);
    if (folder != INVALID_HANDLE_VALUE)
        ::CloseHandle(folder);
    // The call's own success is not enough: the attribute is read back, and a folder that did not
    // become a mount point is removed, so that no plain folder passes for the link.
    const DWORD attributes = ::GetFileAttributesW(native.c_str());
    if (made && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return true;
    ::RemoveDirectoryW(native.c_str());
    return false;
#endif
}

bool makeFileLink(const QString &target, const QString &at)
{
#ifdef Q_OS_UNIX
    return QFile::link(target, at);
#else
    // QFile::link makes a shortcut on Windows, which is a file like any other. (Wine reports
    // success and makes nothing.)
    const auto *native = reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(at).utf16());
    return ::CreateSymbolicLinkW(
               native, reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(target).utf16()),
               SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
           (::GetFileAttributesW(native) & FILE_ATTRIBUTE_REPARSE_POINT) &&
           ::GetFileAttributesW(native) != INVALID_FILE_ATTRIBUTES;
#endif
}

QString sourcePath(const QString &relative)
{
    // The environment variable takes precedence over the path compiled in, so a test program can
    // be pointed at a source tree in another place.
    return qEnvironmentVariable("LUMO_SOURCE_DIR", QStringLiteral(LUMO_SOURCE_DIR)) + u'/' +
           relative;
}

} // namespace lumo::test
