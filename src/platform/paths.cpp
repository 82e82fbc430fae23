#include "paths.h"

#include "file_system.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace lumo::paths {

QString folderOf(const QString &executablePath)
{
    return QDir::toNativeSeparators(QFileInfo(executablePath).absolutePath());
}

QString portableSettingsPathFor(const QString &executablePath)
{
    const QString native = QDir::toNativeSeparators(executablePath);
    const qsizetype dot = native.lastIndexOf(u'.');
    const qsizetype sep = native.lastIndexOf(Separator);
    if (dot > sep + 1)
        return native.left(dot) + u".ini"_s;
    return native + u".ini"_s;
}

QString userSettingsPath()
{
    return QDir::toNativeSeparators(
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
        u"/lumoSetup/lumoSetup.ini"_s);
}

SettingsFiles settingsFilesFor(const QString &executablePath)
{
    const QString beside = portableSettingsPathFor(executablePath);
    const QString user = userSettingsPath();
    const QFileInfo userInfo(user);
    if (userInfo.isFile()) {
        // Going back to the file beside the executable once its folder can be written again
        // would read settings older than the last save.
        const QFileInfo besideInfo(beside);
        if (!besideInfo.isFile())
            return {user, user, user, {}};
        if (besideInfo.lastModified() > userInfo.lastModified())
            return {beside, user, user, user};
        return {user, user, user, beside};
    }
    // Tried, not judged from permissions: a file left by one run as another user (sudo), or a
    // read-only folder, would otherwise make every save fail.
    if (fs::canReplace(beside))
        return {beside, beside, user, {}};
    if (QFileInfo::exists(beside))
        return {beside, user, user, {}};
    return {user, user, user, {}};
}

QString defaultInstallFolder(const QString &executableFolder)
{
    if (fs::canCreateFileIn(executableFolder))
        return executableFolder;
    return QDir::toNativeSeparators(QDir::homePath() + u"/paroLumo"_s);
}

QString templatePathIn(const QString &executableFolder)
{
    return executableFolder + Separator + u"baseconfig.py"_s;
}

QString defaultSecretKeyPath()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return base + u"/lumoSetup/token.key"_s;
}

QString defaultProofKeyPath()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return base + u"/lumoSetup/proof.key"_s;
}

bool isRoot(const QString &folder)
{
    if (folder.isEmpty())
        return false;
#ifdef Q_OS_WIN
    // "C:" alone names the drive's current folder, which for an install is as good as its root.
    static const QRegularExpression driveRoot(u"^[A-Za-z]:/*$"_s);
    if (driveRoot.match(QDir::fromNativeSeparators(folder)).hasMatch())
        return true;
#endif
    return QDir(QDir::cleanPath(QDir::fromNativeSeparators(folder))).isRoot();
}

bool folderExists(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

bool fileExists(const QString &path)
{
    // Follows links; a folder is not a file.
    const QFileInfo info(path);
    return !path.isEmpty() && info.exists() && !info.isDir();
}

} // namespace lumo::paths

namespace lumo::paths {

bool isWindowsDeviceName(QStringView part)
{
    // Windows reads the name up to its first dot, less trailing spaces ("nul .txt" is NUL).
    const QStringView stem = part.left(part.indexOf(u'.')).trimmed();
    for (QStringView device : {u"con", u"prn", u"aux", u"nul", u"conin$", u"conout$"}) {
        if (stem.compare(device, Qt::CaseInsensitive) == 0)
            return true;
    }
    if (stem.size() == 4 && (stem.first(3).compare(u"com", Qt::CaseInsensitive) == 0 ||
                             stem.first(3).compare(u"lpt", Qt::CaseInsensitive) == 0)) {
        const QChar digit = stem[3];
        // The superscript digits count as well.
        return (digit >= u'1' && digit <= u'9') || digit == u'\u00B9' || digit == u'\u00B2' ||
               digit == u'\u00B3';
    }
    return false;
}

bool windowsKeepsName(QStringView part)
{
    if (part.isEmpty() || part.endsWith(u'.') || part.endsWith(u' '))
        return false;
    for (const QChar c : part) {
        if (c.unicode() < 32 || QStringView(u"<>:\"|?*").contains(c))
            return false;
    }
    return !isWindowsDeviceName(part);
}

QString withTrailingSeparator(const QString &folder)
{
    if (folder.isEmpty() || isSeparator(folder.back()))
        return folder;
    return folder + Separator;
}

#ifdef Q_OS_WIN

namespace {

bool isDriveLetter(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// The end of the part of `path` that starts at `from`, at the next separator or the end.
qsizetype partEnd(const QString &path, qsizetype from)
{
    qsizetype end = from;
    while (end < path.size() && !isSeparator(path[end]))
        ++end;
    return end;
}

// "\\server\share\" from `from` on (just past the two leading separators), with the separator
// after the share when there is one; 0 when either name is missing.
qsizetype shareEnd(const QString &path, qsizetype from)
{
    const qsizetype server = partEnd(path, from);
    if (server == from || server >= path.size())
        return 0;
    const qsizetype share = partEnd(path, server + 1);
    if (share == server + 1)
        return 0;
    return share < path.size() ? share + 1 : share;
}

} // namespace

qsizetype unmadePrefixLength(const QString &path)
{
    const auto sep = [&](qsizetype i) { return i < path.size() && isSeparator(path[i]); };
    if (path.size() >= 2 && isDriveLetter(path[0]) && path[1] == u':')
        return sep(2) ? 3 : 2;
    if (!sep(0))
        return 0;
    if (!sep(1))
        return 1; // "\foo": the current drive's root
    // "\\?\" and "\\.\" name the path as Windows' object manager takes it.
    if ((path.size() >= 4 && (path[2] == u'?' || path[2] == u'.') && sep(3))) {
        if (path.size() >= 6 && isDriveLetter(path[4]) && path[5] == u':')
            return sep(6) ? 7 : 6;
        if (path.mid(4, 3).compare(u"UNC"_s, Qt::CaseInsensitive) == 0 && sep(7))
            return shareEnd(path, 8);
        // A volume ("\\?\Volume{…}\"): its name is the root.
        const qsizetype volume = partEnd(path, 4);
        return volume < path.size() ? volume + 1 : volume;
    }
    return shareEnd(path, 2);
}

FolderTextProblem folderTextProblem(const QString &folder)
{
    const qsizetype prefix = unmadePrefixLength(folder);
    // Only a drive with its root, a share or a "\\?\" path says where it is; "C:foo" and
    // "\foo" depend on the current drive's folder.
    const bool drive = folder.size() >= 2 && isDriveLetter(folder[0]) && folder[1] == u':';
    if (prefix == 0 || (drive && prefix == 2) || (!drive && prefix == 1))
        return {FolderTextProblem::NotAbsolute, folder};
    if (folder.size() >= 4 && isSeparator(folder[0]) && isSeparator(folder[1]) &&
        folder[2] == u'.' && isSeparator(folder[3]))
        return {FolderTextProblem::DeviceName, folder.left(prefix)};
    for (qsizetype from = prefix; from < folder.size();) {
        const qsizetype end = partEnd(folder, from);
        const QString part = folder.mid(from, end - from);
        from = end + 1;
        if (part.isEmpty() || part == u"."_s || part == u".."_s)
            continue;
        if (isWindowsDeviceName(part))
            return {FolderTextProblem::DeviceName, part};
        if (!windowsKeepsName(part))
            return {FolderTextProblem::ChangedName, part};
    }
    return {};
}

#else

qsizetype unmadePrefixLength(const QString &path)
{
    return path.startsWith(u'/') ? 1 : 0;
}

FolderTextProblem folderTextProblem(const QString &folder)
{
    // Any other name is kept as written here.
    if (!folder.startsWith(u'/'))
        return {FolderTextProblem::NotAbsolute, folder};
    return {};
}

#endif

} // namespace lumo::paths
