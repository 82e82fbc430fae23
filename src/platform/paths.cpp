#include "paths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace lumo::paths {

QString folderOf(const QString &executablePath)
{
    return QDir::toNativeSeparators(QFileInfo(executablePath).absolutePath());
}

QString settingsPathFor(const QString &executablePath)
{
    const QString native = QDir::toNativeSeparators(executablePath);
    const qsizetype dot = native.lastIndexOf(u'.');
    const qsizetype sep = native.lastIndexOf(Separator);
    if (dot > sep + 1)
        return native.left(dot) + u".ini"_s;
    return native + u".ini"_s;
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
