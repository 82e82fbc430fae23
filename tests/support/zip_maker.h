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

} // namespace lumo::test
