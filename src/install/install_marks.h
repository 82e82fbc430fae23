#pragma once

#include "proof_key.h"

#include <QByteArray>
#include <QString>

namespace lumo {

// What proves that an item of a name the install uses (its staging folder, a backup folder, the
// downloaded archive) was made by this program for this user, so that a leftover is removed only
// on that proof and never on its name alone: a folder holds a proven mark (MadeMarkName) naming
// it, written right after the folder was made; the archive has a proven note beside it
// (DownloadProofName) with its size and SHA-256.

// The bytes of the mark of the folder `name`.
QByteArray folderMark(const ProofKey &key, const QString &name);
// Writes the mark into root/name, a folder this program has just made. Throws lumo::Error.
void markFolder(const QString &root, const QString &name, const ProofKey &key);
// Whether root/name is a real folder (no link) holding its proven mark.
bool folderMarkProven(const QString &root, const QString &name, const ProofKey &key);
// Removes root/name when it holds nothing but, at most, its mark; call only on a folder proven
// this program's.
bool removeMarkedEmptyFolder(const QString &root, const QString &name);

// Writes the note of an archive of `size` bytes with the SHA-256 `sha256` (raw bytes) about to
// be put at root/DownloadName. Throws lumo::Error.
void writeDownloadProof(const QString &root, qint64 size, const QByteArray &sha256,
                        const ProofKey &key);
// Whether the note beside root/DownloadName is proven and the archive there is the one it names.
bool downloadProven(const QString &root, const ProofKey &key);
// Whether the note itself is proven this program's (whatever the archive became).
bool downloadProofProven(const QString &root, const ProofKey &key);

} // namespace lumo
