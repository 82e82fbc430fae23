#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace lumo::test {

struct ZipEntry
{
    QString name;
    QByteArray content;
    enum Kind { File, Folder, Symlink } kind = File; // a symlink's target is its content
    // How the name is stored. Left to the writer, non-ASCII names follow the locale of the
    // process that makes the zip; the other forms store `nameBytes` (or `name` in UTF-8 when
    // empty) with the UTF-8 flag set or cleared, as Python's zipfile and Windows' own compressed
    // folders write them.
    enum NameForm { WriterChoice, Utf8Flag, NoUtf8Flag } nameForm = WriterChoice;
    QByteArray nameBytes = {};
};

// A zip archive of the given entries, made with libarchive.
QByteArray makeZip(const QList<ZipEntry> &entries);

// Damage done to one entry of a zip from makeZip, in every header that states it.
enum class ZipDamage {
    BadCrc,          // a checksum that does not match the data
    Encrypted,       // the "encrypted" flag set
    UnderstatedSize, // an uncompressed size of 1 byte, whatever the data inflate to
};
QByteArray damageZip(QByteArray zip, int entryIndex, ZipDamage damage);

} // namespace lumo::test
