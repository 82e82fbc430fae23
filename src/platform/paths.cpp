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
