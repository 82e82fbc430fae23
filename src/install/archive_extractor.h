#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace lumo {

struct ExtractLimits
{
    qint64 maxEntries = 20000;
    qint64 maxBytes = qint64(2) * 1024 * 1024 * 1024; // written in all
};

struct ExtractResult
{
    int filesWritten = 0;
    QStringList existing; // files of the archive already in the folder: then nothing is written
};

// Expands a zip archive into `folder`, all or nothing. An entry "config.py" at the top is
// never written: the install writes its own, from the user's settings. Existing files are never
// replaced: when any entry's file is already there, nothing is written and `existing` names them.
// Every entry must land inside the folder: an archive holding an absolute path, a ".." step, a
// link, a device or an encrypted entry, or a folder holding a link where an entry goes, is refused
// before anything is written. Each file is written under a temporary name and takes its own only
// when complete and checked; on any failure everything this expansion made is removed again. Throws
// lumo::Error with a Japanese reason.
ExtractResult extractZip(QByteArrayView zip, const QString &folder,
                         const ExtractLimits &limits = {});

} // namespace lumo
