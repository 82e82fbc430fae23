// Zip expansion on libarchive, built into the lazily loaded module lumo_net (see net_module.h).
#include "archive_extractor.h"

#include "error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <archive.h>
#include <archive_entry.h>
#include <memory>

using namespace Qt::StringLiterals;

namespace lumo {
namespace {

struct ReadDeleter
{
    void operator()(archive *a) const { archive_read_free(a); }
};
struct WriteDeleter
{
    void operator()(archive *a) const { archive_write_free(a); }
};
using Reader = std::unique_ptr<archive, ReadDeleter>;

[[noreturn]] void damaged()
{
    throw Error(u"ダウンロードしたファイルが壊れています。"_s);
}

Reader openZip(QByteArrayView zip)
{
    Reader reader(archive_read_new());
    archive_read_support_format_zip(reader.get());
    if (archive_read_open_memory(reader.get(), zip.data(), size_t(zip.size())) != ARCHIVE_OK)
        damaged();
    return reader;
}

QString entryName(archive_entry *entry)
{
    const char *utf8 = archive_entry_pathname_utf8(entry);
    if (utf8)
        return QString::fromUtf8(utf8);
    const char *raw = archive_entry_pathname(entry);
    return raw ? QString::fromLocal8Bit(raw) : QString();
}

// The entry's path inside the folder with "/" between its parts, or empty when it would
// leave the folder.
QString safeRelativePath(const QString &name)
{
    QString path = name;
    path.replace(u'\\', u'/');
    if (path.isEmpty() || path.startsWith(u'/') || (path.size() >= 2 && path[1] == u':'))
        return {};
    QStringList parts;
    for (const QString &part : path.split(u'/', Qt::SkipEmptyParts)) {
        if (part == u".."_s)
            return {};
        if (part != u"."_s)
            parts.append(part);
    }
    return parts.join(u'/');
}

void checkArchive(QByteArrayView zip, const ExtractLimits &limits)
{
    Reader reader = openZip(zip);
    archive_entry *entry = nullptr;
    qint64 entries = 0, declared = 0;
    int r;
    while ((r = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK ||
           r == ARCHIVE_WARN) {
        const QString name = entryName(entry);
        const auto type = archive_entry_filetype(entry);
        const bool plain = type == AE_IFREG || type == AE_IFDIR;
        if (!plain || archive_entry_hardlink(entry) || safeRelativePath(name).isEmpty())
            throw Error(u"ダウンロードしたファイルに安全でない項目があります: %1"_s.arg(name));
        if (++entries > limits.maxEntries)
            throw Error(u"ダウンロードしたファイルの項目が多すぎます。"_s);
        if (archive_entry_size_is_set(entry))
            declared += archive_entry_size(entry);
        if (declared > limits.maxBytes)
            throw Error(u"ダウンロードしたファイルを展開すると大きすぎます。"_s);
        if (archive_read_data_skip(reader.get()) != ARCHIVE_OK)
            damaged();
    }
    if (r != ARCHIVE_EOF)
        damaged();
}

ExtractResult expand(QByteArrayView zip, const QString &folder, const ExtractLimits &limits)
{
    checkArchive(zip, limits);

    ExtractResult result;
    Reader reader = openZip(zip);
    std::unique_ptr<archive, WriteDeleter> writer(archive_write_disk_new());
    // Targets are the folder's absolute path plus a checked relative one; libarchive still
    // refuses ".." steps and paths through a link that something else put there.
    archive_write_disk_set_options(
        writer.get(), ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                          ARCHIVE_EXTRACT_NO_OVERWRITE | ARCHIVE_EXTRACT_TIME);
    const QString base = QDir(folder).absolutePath() + u'/';
    archive_entry *entry = nullptr;
    qint64 written = 0;
    int r;
    while ((r = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK ||
           r == ARCHIVE_WARN) {
        const QString relative = safeRelativePath(entryName(entry));
        const QString target = base + relative;
        const bool isFolder = archive_entry_filetype(entry) == AE_IFDIR;
        if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
            // A folder that is there already is simply used; a file is never replaced.
            if (!isFolder || !QFileInfo(target).isDir())
                result.existing.append(relative);
            continue;
        }
        const QByteArray path = QFile::encodeName(target);
        archive_entry_set_pathname(entry, path.constData());
        archive_entry_set_perm(entry, isFolder ? 0755 : 0644);
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK)
            throw Error(u"ファイルを書き込めませんでした: %1（%2）"_s.arg(
                target, QString::fromLocal8Bit(archive_error_string(writer.get()))));
        const void *block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        while ((r = archive_read_data_block(reader.get(), &block, &size, &offset)) == ARCHIVE_OK) {
            written += qint64(size);
            if (written > limits.maxBytes) {
                archive_write_finish_entry(writer.get());
                QFile::remove(target);
                throw Error(u"ダウンロードしたファイルを展開すると大きすぎます。"_s);
            }
            if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK)
                throw Error(u"ファイルを書き込めませんでした: %1（%2）"_s.arg(
                    target, QString::fromLocal8Bit(archive_error_string(writer.get()))));
        }
        if (r != ARCHIVE_EOF)
            damaged();
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK)
            throw Error(u"ファイルを書き込めませんでした: %1"_s.arg(target));
        if (!isFolder)
            ++result.filesWritten;
    }
    if (r != ARCHIVE_EOF)
        damaged();
    return result;
}

} // namespace
} // namespace lumo

extern "C" Q_DECL_EXPORT void lumo_extract_zip(QByteArrayView zip, const QString &folder,
                                               const lumo::ExtractLimits &limits,
                                               lumo::ExtractResult &result)
{
    result = lumo::expand(zip, folder, limits);
}
