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
    QStringList existing; // entries not written because a file of that name was already there
};

// Expands a zip archive into `folder`, as Expand-Archive without its force option does: an
// existing file is kept and the other entries are still written. Every entry must land inside
// the folder: an archive holding an absolute path, a ".." step, a link or a device is refused
// as a whole before anything is written. Throws lumo::Error with a Japanese reason.
ExtractResult extractZip(QByteArrayView zip, const QString &folder,
                         const ExtractLimits &limits = {});

} // namespace lumo
