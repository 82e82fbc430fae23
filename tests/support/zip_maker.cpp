/*
 * Builds zip archives in memory with libarchive, then rewrites single header fields in the
 * finished bytes. makeZip collects the writer's output in a QByteArray and gives chosen entries
 * their exact name bytes; damageZip takes such an archive and spoils one entry. Both find an entry
 * by its central directory header, whose field at 42 leads to the local header, and change the two
 * together. No rewrite moves a byte, so offsets stay valid.
 */
#include "zip_maker.h"

#include <archive.h>
#include <archive_entry.h>
#include <cstdlib>

namespace lumo::test {
namespace {

la_ssize_t appendTo(archive *, void *client, const void *buffer, size_t length)
{
    static_cast<QByteArray *>(client)->append(static_cast<const char *>(buffer), qsizetype(length));
    return la_ssize_t(length);
}

quint32 read32(const QByteArray &b, qsizetype at)
{
    // Each byte passes through quint8 first: where char is signed, 0xff would otherwise widen to
    // 0xffffffff. The order is little-endian, so 50 4b 01 02 reads as 0x02014b50.
    return quint32(quint8(b[at])) | quint32(quint8(b[at + 1])) << 8 |
           quint32(quint8(b[at + 2])) << 16 | quint32(quint8(b[at + 3])) << 24;
}
quint16 read16(const QByteArray &b, qsizetype at)
{
    return quint16(quint8(b[at]) | quint8(b[at + 1]) << 8);
}
void write32(QByteArray &b, qsizetype at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char(v >> (8 * i));
}

qsizetype centralEntry(const QByteArray &zip, int entryIndex)
{
    // Headers stand in the order the entries were written, so index 1 takes one search more, begun
    // four bytes past the first signature.
    qsizetype central = zip.indexOf(QByteArray("PK\x01\x02", 4));
    for (int i = 0; i < entryIndex && central >= 0; ++i)
        central = zip.indexOf(QByteArray("PK\x01\x02", 4), central + 4);
    if (central < 0)
        std::abort();
    return central;
}

QByteArray storedName(const ZipEntry &e)
{
    QByteArray name = e.nameBytes.isEmpty() ? e.name.toUtf8() : e.nameBytes;
    if (e.kind == ZipEntry::Folder && !name.endsWith('/'))
        name += '/'; // as libarchive writes a folder's name
    return name;
}

// The name and its UTF-8 flag (bit 11 of the flags), in the central directory and the local
// header alike.
void storeName(QByteArray &zip, int entryIndex, const ZipEntry &e)
{
    constexpr quint16 Utf8Flag = 0x0800;
    const QByteArray name = storedName(e);
    const qsizetype central = centralEntry(zip, entryIndex);
    const qsizetype local = read32(zip, central + 42);
    // The new name must be as long as the one written, because it is laid over it: any other
    // length would shift the headers after it.
    if (read16(zip, central + 28) != name.size() || read16(zip, local + 26) != name.size())
        std::abort();
    for (const qsizetype flags : {central + 8, local + 6}) {
        quint16 f = read16(zip, flags);
        f = e.nameForm == ZipEntry::Utf8Flag ? f | Utf8Flag : f & ~Utf8Flag;
        zip[flags] = char(f & 0xff);
        zip[flags + 1] = char(f >> 8);
    }
    zip.replace(central + 46, name.size(), name);
    zip.replace(local + 30, name.size(), name);
}

} // namespace

QByteArray makeZip(const QList<ZipEntry> &entries)
{
    QByteArray out;
    archive *a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_set_bytes_in_last_block(a, 1);
    if (archive_write_open(a, &out, nullptr, appendTo, nullptr) != ARCHIVE_OK)
        std::abort();
    for (const ZipEntry &e : entries) {
        archive_entry *entry = archive_entry_new();
        // A name of a set form is written as a placeholder of its length and replaced below.
        const QByteArray name =
            e.nameForm == ZipEntry::WriterChoice
                ? e.name.toUtf8()
                : QByteArray(storedName(e).size() - (e.kind == ZipEntry::Folder), 'n');
        // For a folder "ab" the stored name is "ab/", three bytes; the placeholder is "nn", and
        // libarchive adds the slash.
        archive_entry_set_pathname(entry, name.constData());
        if (e.kind == ZipEntry::Folder) {
            archive_entry_set_filetype(entry, AE_IFDIR);
            archive_entry_set_perm(entry, 0755);
        } else if (e.kind == ZipEntry::Symlink) {
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_perm(entry, 0777);
            archive_entry_set_symlink(entry, e.content.constData());
        } else {
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0644);
            archive_entry_set_size(entry, e.content.size());
        }
        archive_write_header(a, entry);
        if (e.kind == ZipEntry::File)
            archive_write_data(a, e.content.constData(), size_t(e.content.size()));
        archive_entry_free(entry);
    }
    // Closing writes the central directory, which storeName needs to find the entries.
    archive_write_close(a);
    archive_write_free(a);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries[i].nameForm != ZipEntry::WriterChoice)
            storeName(out, int(i), entries[i]);
    }
    return out;
}

QByteArray damageZip(QByteArray zip, int entryIndex, ZipDamage damage)
{
    // The central directory entry, then the local header and data descriptor it points at.
    const qsizetype central = centralEntry(zip, entryIndex);
    const qsizetype local = read32(zip, central + 42);
    const quint32 compressed = read32(zip, central + 20);
    // The local header has 30 fixed bytes, then the name and the extra field: with a 5-byte name
    // and a 28-byte extra field the data begin at local + 63.
    const qsizetype dataStart = local + 30 + read16(zip, local + 26) + read16(zip, local + 28);
    qsizetype descriptor = -1;
    // With this flag the checksum and sizes come after the data. Their signature is optional, so
    // it is skipped when there, which leaves descriptor at the checksum and the uncompressed size
    // 8 bytes on.
    if (read16(zip, local + 6) & 0x08) {
        descriptor = dataStart + compressed;
        if (read32(zip, descriptor) == 0x08074b50)
            descriptor += 4;
    }
    switch (damage) {
    case ZipDamage::BadCrc: {
        // XOR with a constant other than zero changes any value.
        const quint32 wrong = read32(zip, central + 16) ^ 0x5a5a5a5a;
        write32(zip, central + 16, wrong);
        write32(zip, local + 14, wrong);
        if (descriptor >= 0)
            write32(zip, descriptor, wrong);
        break;
    }
    case ZipDamage::Encrypted:
        zip[central + 8] = char(zip[central + 8] | 0x01);
        zip[local + 6] = char(zip[local + 6] | 0x01);
        break;
    case ZipDamage::UnderstatedSize:
        write32(zip, central + 24, 1);
        if (read32(zip, local + 22) != 0)
            write32(zip, local + 22, 1);
        if (descriptor >= 0)
            write32(zip, descriptor + 8, 1);
        break;
    }
    return zip;
}

} // namespace lumo::test
