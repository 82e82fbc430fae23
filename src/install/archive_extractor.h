#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace lumo {

struct ExtractLimits
{
    qint64 maxEntries = 20000;
    qint64 maxBytes = qint64(2) * 1024 * 1024 * 1024; // written in all
};

// Names the install keeps for itself at the top of the install folder; an archive entry under
// one of them is refused.
inline constexpr QStringView StagingFolderName = u".lumoSetup-staging";
inline constexpr QStringView UpdateRecordName = u".lumoSetup-update.json";
inline constexpr QStringView InstallLockName = u".lumoSetup.lock";

// Whether `first`, the first part of a path in the install folder, is one of those names (in any
// case: Windows folds it).
inline bool isReservedName(QStringView first)
{
    for (QStringView name : {StagingFolderName, UpdateRecordName, InstallLockName}) {
        if (first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// What an expansion put into its staging folder: paths relative to it, "/" between parts.
struct StagedRelease
{
    QStringList files;
    QStringList folders; // the archive's own folder entries, empty ones included
};

// Expands the zip archive at `zipPath` into `stagingFolder`, which must not exist yet and is
// made here. An entry "config.py" at the top is never written: the install writes its own, from
// the user's settings. Every entry must be a plain file or folder that stays inside the folder:
// an archive holding an absolute path, a ".." step, a link, a device, an encrypted entry, a name
// twice, or a file that another entry uses as a folder is refused before anything is written.
// Each file is complete and checked by libarchive (sizes, CRC) when this returns; on any failure
// the staging folder is removed again. Throws lumo::Error with a Japanese reason.
StagedRelease stageZip(const QString &zipPath, const QString &stagingFolder,
                       const ExtractLimits &limits = {});

} // namespace lumo
