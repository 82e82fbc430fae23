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
