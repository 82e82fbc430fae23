/*
 * Writes signed JSON notes for folders and for the downloaded archive, and later decides from them
 * whether an item on disk counts as this program's. Both kinds take one path: a note is signed
 * under its purpose, written by writeProof and read back by provenObject. That gives an empty
 * object when the proof fails, so the checks built on it then answer false. Names, size and hash
 * are compared only after the note is proven.
 */
#include "install_marks.h"

#include "error.h"
#include "file_identity.h"
#include "file_steps.h"
#include "file_system.h"
#include "held_files.h"
#include "install_names.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace lumo {
namespace {

// Written whole under a temporary name and renamed over the name (a link there is replaced, never
// written through); the failure in Japanese. A new name in a folder just made: nothing holds it.
void writeProof(const QString &path, const QByteArray &bytes)
{
    if (const fs::StepResult written = fs::replaceFileWith(path, bytes); !written)
        throw Error(u"lumoSetup の印 %1 を書けませんでした（%2）。"_s.arg(
            QDir::toNativeSeparators(path), heldFileCause(written)));
}

constexpr QStringView FolderMarkPurpose = u"lumoSetup folder mark";
constexpr QStringView DownloadPurpose = u"lumoSetup download";
constexpr qint64 MaxMarkBytes = 4096;

// The proven JSON object in root/relative, a regular file reached through no link; empty when
// there is none.
QJsonObject provenObject(const QString &root, const QString &relative, QStringView purpose,
                         const ProofKey &key)
{
    bool link = false;
    const auto id = fs::identityBelow(root, relative, &link);
    if (!id || link || id->folder || id->size > MaxMarkBytes)
        return {};
    QByteArray bytes;
    try {
        // The limit is given to the read as well as checked above, since the file can grow or
        // vanish in between; a failed read counts as no proof.
        bytes = fs::readFile(root + u'/' + relative, MaxMarkBytes);
    } catch (const Error &) {
        return {};
    }
    const std::optional<QByteArray> text = key.provenText(purpose, bytes);
    return text ? QJsonDocument::fromJson(*text).object() : QJsonObject();
}

} // namespace

// The folder's name is part of the signed text, so a mark copied from backup-20250101-120000 into
// another folder names the wrong one and folderMarkProven refuses it.
QByteArray folderMark(const ProofKey &key, const QString &name)
{
    return key.signedText(
        FolderMarkPurpose,
        QJsonDocument(QJsonObject{{u"made"_s, name}}).toJson(QJsonDocument::Compact));
}

void markFolder(const QString &root, const QString &name, const ProofKey &key)
{
    writeProof(root + u'/' + name + u'/' + MadeMarkName.toString(), folderMark(key, name));
}

bool folderMarkProven(const QString &root, const QString &name, const ProofKey &key)
{
    bool link = false;
    const auto id = fs::identityBelow(root, name, &link);
    if (!id || link || !id->folder)
        return false;
    const QJsonObject mark =
        provenObject(root, name + u'/' + MadeMarkName.toString(), FolderMarkPurpose, key);
    return mark.value(u"made"_s).toString() == name;
}

bool removeMarkedEmptyFolder(const QString &root, const QString &name)
{
    // Hidden and system entries must be listed too: a hidden file left out here would make the
    // folder look empty but for its mark, which would then be deleted.
    const QStringList entries =
        QDir(root + u'/' + name)
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    const QString mark = name + u'/' + MadeMarkName.toString();
    if (entries == QStringList{MadeMarkName.toString()}) {
        bool link = false;
        const auto id = fs::identityBelow(root, mark, &link);
        if (link || !id || id->folder || !QFile::remove(root + u'/' + mark))
            return false;
    } else if (!entries.isEmpty()) {
        return false;
    }
    return fs::removeEmptyFolderBelow(root, name);
}

void writeDownloadProof(const QString &root, qint64 size, const QByteArray &sha256,
                        const ProofKey &key)
{
    // Size as decimal text and hash as 64 hex digits are the forms downloadProven builds for its
    // comparisons; the two sides must change together.
    const QJsonObject note{{u"made"_s, DownloadName.toString()},
                           {u"size"_s, QString::number(size)},
                           {u"sha256"_s, QString::fromLatin1(sha256.toHex())}};
    writeProof(root + u'/' + DownloadProofName.toString(),
               key.signedText(DownloadPurpose, QJsonDocument(note).toJson(QJsonDocument::Compact)));
}

// Looks at the note alone, so it can hold while downloadProven does not: the archive is missing,
// cut short or changed.
bool downloadProofProven(const QString &root, const ProofKey &key)
{
    return provenObject(root, DownloadProofName.toString(), DownloadPurpose, key)
               .value(u"made"_s)
               .toString() == DownloadName.toString();
}

bool downloadProven(const QString &root, const ProofKey &key)
{
    const QJsonObject note = provenObject(root, DownloadProofName.toString(), DownloadPurpose, key);
    if (note.value(u"made"_s).toString() != DownloadName.toString())
        return false;
    bool link = false;
    const auto id = fs::identityBelow(root, DownloadName.toString(), &link);
    // Comparing sizes first spares hashing a partial download: 1000 bytes on disk against a noted
    // 5000 ends here.
    if (!id || link || id->folder || QString::number(id->size) != note.value(u"size"_s).toString())
        return false;
    QFile zip(root + u'/' + DownloadName.toString());
    if (!zip.open(QIODevice::ReadOnly))
        return false;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Reads the file to its end in pieces, not whole into memory; a read error counts as not
    // proven.
    if (!hash.addData(&zip))
        return false;
    return QString::fromLatin1(hash.result().toHex()) == note.value(u"sha256"_s).toString();
}

} // namespace lumo
