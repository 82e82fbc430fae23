#include "install_names.h"

#include "paths.h"

#include <QStringList>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace lumo {

bool isReservedName(QStringView first)
{
    for (QStringView name : {StagingFolderName, UpdateRecordName, GoingBackRecordName,
                             InstallLockName, MadeMarkName, DownloadProofName}) {
        if (first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// In any letter case, as Windows finds the folder. Checked by hand: this runs on the install's
// worker thread, where a regular expression would leave PCRE's per-thread state behind (and under
// Wine the program then never finishes exiting).
bool isBackupFolderName(QStringView name)
{
    const auto digits = [](QStringView part) {
        return !part.isEmpty() && std::all_of(part.begin(), part.end(), [](QChar c) {
            return c.isDigit() && c.unicode() < 128;
        });
    };
    const QList<QStringView> parts = name.split(u'-');
    return (parts.size() == 3 || parts.size() == 4) &&
           parts[0].compare(u"backup", Qt::CaseInsensitive) == 0 && parts[1].size() == 8 &&
           digits(parts[1]) && parts[2].size() == 6 && digits(parts[2]) &&
           (parts.size() == 3 || digits(parts[3]));
}

QString installPath(QStringView name)
{
    QString path = name.toString();
    path.replace(u'\\', u'/');
    if (path.isEmpty() || path.startsWith(u'/') || (path.size() >= 2 && path[1] == u':'))
        return {};
    QStringList parts;
    for (const QString &part : path.split(u'/', Qt::SkipEmptyParts)) {
        if (part == u"."_s)
            continue;
        if (part == u".."_s || !paths::windowsKeepsName(part))
            return {};
        parts.append(part);
    }
    if (parts.isEmpty())
        return {};
    // A backup folder holds the user's old files: a release never writes there, and an update
    // never moves anything in another update's backup. Nothing lands at or under config.py: a
    // folder there would push the user's file into a backup.
    const QString &first = parts.first();
    if (isReservedName(first) || isBackupFolderName(first) ||
        first.compare(ConfigFileName, Qt::CaseInsensitive) == 0)
        return {};
    return parts.join(u'/');
}

bool isInstallPath(QStringView relative)
{
    return !relative.isEmpty() && installPath(relative) == relative;
}

} // namespace lumo
