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
// Where the key proving the install's records and marks lives for this user (ProofKey): beside
// the token key, in the user's configuration folder (on Windows the local application data).
QString defaultProofKeyPath();

// True for the root of the file system ("/", and on Windows a drive root such as "C:\" or "C:").
bool isRoot(const QString &folder);

// Whether Windows keeps the file or folder name `part` as written. It drops a trailing dot or
// space ("config.py." is config.py), reads "name:stream" as a stream of another file, refuses
// control characters and <>"|?*, and opens a device for CON, PRN, AUX, NUL, CONIN$, CONOUT$,
// COM1-9 and LPT1-9 with any extension. A pure rule, the same on every system: the release is
// for Windows wherever it is expanded.
bool windowsKeepsName(QStringView part);
// Whether Windows opens a device for the name `part` (see windowsKeepsName).
bool isWindowsDeviceName(QStringView part);

// What is wrong with a folder the user typed, by this system's rules.
struct FolderTextProblem
{
    enum Kind {
        None,
        NotAbsolute, // relative; on Windows also "X:foo" and "\foo"
        DeviceName,  // on Windows: a part names a device ("CON", "COM1.txt")
        ChangedName, // on Windows: a part Windows would not keep as written ("bot.", "sp2 ")
    } kind = None;
    QString part; // the part concerned
};
FolderTextProblem folderTextProblem(const QString &folder);
// The folder with one separator at its end, added when it has none: file names are appended to
// it directly.
QString withTrailingSeparator(const QString &folder);
// How much of `path` is never made by a folder chain: the root ("/", "C:\"), on Windows also a
// network share ("\\server\share\") or the "\\?\" prefix with its drive ("\\?\Z:\").
qsizetype unmadePrefixLength(const QString &path);

bool folderExists(const QString &path);
bool fileExists(const QString &path);

} // namespace lumo::paths
