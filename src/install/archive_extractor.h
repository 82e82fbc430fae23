#pragma once

#include "install_names.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace lumo {

struct ExtractLimits
{
    qint64 maxEntries = 20000;
    qint64 maxBytes = qint64(2) * 1024 * 1024 * 1024; // written in all
};

// What an expansion put into its staging folder: paths relative to it, "/" between parts.
struct StagedRelease
{
    QStringList files;
    QStringList folders; // the archive's own folder entries, empty ones included
};

// Expands the zip archive at `zipPath` into `stagingFolder`, which must not exist yet and is
// made here. A file "config.py" at the top is never written: the install writes its own, from
// the user's settings. Every entry must be a plain file or folder whose name installPath
// accepts, and whose path fits the longest the swap uses (its backup folder's): an archive
// holding an absolute path, a ".." step, a link, a device, an encrypted entry, a name twice, a
// folder at or under config.py, a name that is another name of a file already in the install
// folder (a Windows short name), or a file that another entry uses as a folder is refused before
// anything is written.
// Each file is complete and checked by libarchive (sizes, CRC) when this returns; on any failure
// the staging folder is removed again. `mark`, when given, is written into the staging folder
// (as MadeMarkName) right after it is made, before any entry: a staging folder left by a kill
// then always proves itself this program's. Throws lumo::Error with a Japanese reason.
StagedRelease stageZip(const QString &zipPath, const QString &stagingFolder,
                       const ExtractLimits &limits = {}, const QByteArray &mark = {});

} // namespace lumo
