#pragma once

#include "file_identity.h"
#include "proof_key.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace lumo {

// The plan of one swap, and the record kept in the install folder while the swap runs: paths
// relative to the install folder, "/" between parts. Each file is named by its identity too: a
// step acts only on the file it planned for, never on whatever stands at the name.
struct UpdateRecord
{
    QString backup;                      // the backup folder's name; empty when nothing is replaced
    QStringList replaced;                // moved from the folder into the backup folder
    QStringList files;                   // moved from the staging folder into the folder
    QStringList folders;                 // made in the folder, outermost first
    QList<fs::FileIdentity> replacedIds; // one for each of `replaced`
    QList<fs::FileIdentity> fileIds;     // one for each of `files`, taken after staging
    fs::FileIdentity backupId;           // the backup folder, made by this swap
    bool goingBack = false;              // undoing: an interrupted swap is undone, not finished
};

// The largest record read and written. A release whose record would not fit is refused before
// anything moves.
inline constexpr qint64 MaxUpdateRecordBytes = 64 * 1024 * 1024;

// What a record's proof is made for (ProofKey): a proof of another kind of file never serves.
inline constexpr QStringView UpdateRecordPurpose = u"lumoSetup update record";

// Where the record of a swap in the install folder `root` is kept.
QString updateRecordPath(const QString &root);

// Where the record of the way back is prepared while the swap goes forward (GoingBackRecordName).
// A record that says forward without it beside it is going back.
QString goingBackRecordPath(const QString &root);

// Writes the record into `root` in one piece, never through a link, waiting a few seconds for a
// program that holds it: its JSON text on one line, then a line with the text's proof under `key`
// (ProofKey, purpose "lumoSetup update record"). Throws lumo::Error (Japanese, naming the file and
// the cause), also when the record would be larger than a reader takes or no key can be had.
void writeUpdateRecord(const QString &root, const UpdateRecord &record, const ProofKey &key);

// Removes the file at `path` (the record, or the record of the way back), waiting a few seconds
// for a program that holds it. Nothing there counts as removed.
fs::StepResult removeRecordFile(const QString &path);

// The record in `root`; none when there is none, or when it is not one this program wrote for
// this user: without a proof that holds under `key`, too large, not readable, without an identity
// for each file, or naming a path outside the folder or a backup folder of another name.
std::optional<UpdateRecord> readUpdateRecord(const QString &root, const ProofKey &key);

} // namespace lumo
