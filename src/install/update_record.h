#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace lumo {

// The plan of one swap, and the record kept in the install folder while the swap runs: paths
// relative to the install folder, "/" between parts.
struct UpdateRecord
{
    QString backup;       // the backup folder's name; empty when nothing is replaced
    QStringList replaced; // moved from the folder into the backup folder
    QStringList files;    // moved from the staging folder into the folder
    QStringList folders;  // made in the folder, outermost first
};

// Where the record of a swap in the install folder `root` is kept.
QString updateRecordPath(const QString &root);

// Writes the record into `root` in one piece, never through a link. Throws lumo::Error.
void writeUpdateRecord(const QString &root, const UpdateRecord &record);

// The record in `root`; none when there is none, or when it is not one this program wrote: too
// large, not readable, or naming a path outside the folder or a backup folder of another name.
std::optional<UpdateRecord> readUpdateRecord(const QString &root);

} // namespace lumo
