#pragma once

#include <QString>

// Path rules of the running system, kept in one place. Install folder texts are plain strings
// to which file names are appended directly, so the separator matters to callers.
namespace lumo::paths {

#ifdef Q_OS_WIN
inline constexpr QChar Separator = u'\\';
// "C:\" is never created or cut away: a prefix must end beyond the drive root.
inline constexpr qsizetype RootLength = 3;
#else
inline constexpr QChar Separator = u'/';
inline constexpr qsizetype RootLength = 1;
#endif

// The longest path the program's file calls take, in UTF-16 units. Windows' classic limit
// (MAX_PATH less its terminating zero) holds for the bot as well, which may not take longer ones.
#ifdef Q_OS_WIN
inline constexpr qsizetype MaxPathLength = 259;
#else
inline constexpr qsizetype MaxPathLength = 4095;
#endif

// Whether `c` separates folders in a path typed by the user: on Windows both "\\" and "/" do.
constexpr bool isSeparator(QChar c)
{
#ifdef Q_OS_WIN
    return c == u'\\' || c == u'/';
#else
    return c == u'/';
#endif
}

// The folder holding the executable, without a trailing separator.
QString folderOf(const QString &executablePath);
// The executable's path with its extension replaced by ".ini" (appended when it has none).
QString portableSettingsPathFor(const QString &executablePath);
// "lumoSetup.ini" in the user's configuration folder: where an installed program in a folder the
// user cannot write keeps its settings.
QString userSettingsPath();
// Where one run reads its settings and where it saves them.
struct SettingsFiles
{
    QString read;
    QString save;
    QString user; // userSettingsPath(): where saves go when `save` cannot be replaced
    // The other of the two files when both exist and `read` was chosen by age; empty otherwise.
    QString notRead;
};
SettingsFiles settingsFilesFor(const QString &executablePath);
// The folder the install folder defaults to: the executable's, or, when no file can be made
// there (tried, not judged from permissions), "paroLumo" in the user's home folder.
QString defaultInstallFolder(const QString &executableFolder);
// folder + separator + "baseconfig.py"
QString templatePathIn(const QString &executableFolder);
// Where the key protecting the stored token lives for this user.
QString defaultSecretKeyPath();

// True for the root of the file system ("/", and on Windows a drive root such as "C:\" or "C:").
bool isRoot(const QString &folder);

bool folderExists(const QString &path);
bool fileExists(const QString &path);

} // namespace lumo::paths
