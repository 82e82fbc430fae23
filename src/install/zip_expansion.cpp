// Zip expansion on libarchive, built into the lazily loaded module lumo_net (see net_module.h).
#include "archive_extractor.h"

#include "error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <archive.h>
#include <archive_entry.h>
#include <exception>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace lumo {
namespace {

struct ReadDeleter
{
    void operator()(archive *a) const { archive_read_free(a); }
};
using Reader = std::unique_ptr<archive, ReadDeleter>;

[[noreturn]] void damaged(archive *a)
{
    const char *cause = a ? archive_error_string(a) : nullptr;
    throw Error(u"ダウンロードしたファイルが壊れています。"_s +
                (cause ? u"（"_s + QString::fromLocal8Bit(cause) + u"）"_s : QString()));
}

[[noreturn]] void tooBig()
{
    throw Error(u"ダウンロードしたファイルを展開すると大きすぎます。"_s);
}

Reader openZip(QByteArrayView zip)
{
    Reader reader(archive_read_new());
    archive_read_support_format_zip(reader.get());
    if (archive_read_open_memory(reader.get(), zip.data(), size_t(zip.size())) != ARCHIVE_OK)
        damaged(reader.get());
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

bool isLink(const QString &path)
{
    const QFileInfo info(path);
    return info.isSymLink() || info.isJunction();
}

struct Entry
{
    QString relative;
    bool folder = false;
    bool skipped = false; // the archive's own config.py: the install has written the real one
};

// The first pass: every entry is a plain file or folder inside the folder, none is encrypted,
// and the sizes the archive declares stay within the limits. Nothing is written.
std::vector<Entry> checkArchive(QByteArrayView zip, const ExtractLimits &limits)
{
    Reader reader = openZip(zip);
    std::vector<Entry> entries;
    archive_entry *entry = nullptr;
    qint64 declared = 0;
    int r;
    while ((r = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK ||
           r == ARCHIVE_WARN) {
        const QString name = entryName(entry);
        const auto type = archive_entry_filetype(entry);
        const bool plain = type == AE_IFREG || type == AE_IFDIR;
        const QString relative = safeRelativePath(name);
        if (!plain || archive_entry_hardlink(entry) || relative.isEmpty())
            throw Error(u"ダウンロードしたファイルに安全でない項目があります: %1"_s.arg(name));
        if (archive_entry_is_encrypted(entry))
            throw Error(u"ダウンロードしたファイルに暗号化された項目があります: %1"_s.arg(name));
        if (qint64(entries.size()) >= limits.maxEntries)
            throw Error(u"ダウンロードしたファイルの項目が多すぎます。"_s);
        if (archive_entry_size_is_set(entry)) {
            // Compared before adding: a size near the top of the range must not wrap around.
            const qint64 size = archive_entry_size(entry);
            if (size < 0 || size > limits.maxBytes - declared)
                tooBig();
            declared += size;
        }
        const bool config = relative.compare(u"config.py"_s, Qt::CaseInsensitive) == 0;
        entries.push_back({relative, type == AE_IFDIR, config});
        if (archive_read_data_skip(reader.get()) != ARCHIVE_OK)
            damaged(reader.get());
    }
    if (r != ARCHIVE_EOF)
        damaged(reader.get());
    return entries;
}

// Everything one expansion made, removed again unless the expansion completes.
class Made
{
public:
    ~Made()
    {
        if (m_kept)
            return;
        for (auto it = m_files.rbegin(); it != m_files.rend(); ++it)
            QFile::remove(*it);
        for (auto it = m_folders.rbegin(); it != m_folders.rend(); ++it)
            QDir().rmdir(*it);
    }
    void file(const QString &path) { m_files.push_back(path); }
    void forgetFile(const QString &path) { std::erase(m_files, path); }
    void folder(const QString &path) { m_folders.push_back(path); }
    void keep() { m_kept = true; }

private:
    std::vector<QString> m_files, m_folders;
    bool m_kept = false;
};

// Makes the folders of `relative` below `root` that are missing. An existing link on the way is
// refused: it could lead the entry out of the folder.
void makeFolders(const QString &root, const QString &relative, bool includingLast, Made &made)
{
    const QStringList parts = relative.split(u'/');
    QString path = root;
    for (qsizetype i = 0; i < parts.size() - (includingLast ? 0 : 1); ++i) {
        path += u'/' + parts[i];
        if (isLink(path))
            throw Error(u"インストール先にリンクがあるため展開しませんでした: %1"_s.arg(path));
        if (QFileInfo(path).isDir())
            continue;
        if (!QDir().mkdir(path))
            throw Error(u"フォルダを作成できませんでした: %1"_s.arg(path));
        made.folder(path);
    }
}

// Writes the entry's data under a temporary name beside the target; it takes the real name only
// once complete and checked by libarchive (sizes, CRC), and never replaces what is there.
void writeEntry(archive *reader, archive_entry *entry, const QString &target, qint64 &written,
                const ExtractLimits &limits, Made &made)
{
    QFile part;
    for (int n = 0;; ++n) {
        part.setFileName(target + u".lumo-part"_s + (n ? QString::number(n) : QString()));
        if (part.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            break;
        if (n == 100 || !QFileInfo::exists(part.fileName()))
            throw Error(
                u"ファイルを書き込めませんでした: %1（%2）"_s.arg(target, part.errorString()));
    }
    made.file(part.fileName());
    char buffer[64 * 1024];
    for (;;) {
        const la_ssize_t n = archive_read_data(reader, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0)
            damaged(reader);
        written += n;
        if (written > limits.maxBytes)
            tooBig(); // the archive understated its sizes
        if (part.write(buffer, n) != n)
            throw Error(
                u"ファイルを書き込めませんでした: %1（%2）"_s.arg(target, part.errorString()));
    }
    if (!part.flush())
        throw Error(u"ファイルを書き込めませんでした: %1（%2）"_s.arg(target, part.errorString()));
    if (archive_entry_mtime_is_set(entry))
        part.setFileTime(QDateTime::fromSecsSinceEpoch(archive_entry_mtime(entry)),
                         QFileDevice::FileModificationTime);
    part.close();
    if (!QFile::rename(part.fileName(), target))
        throw Error(u"ファイルを書き込めませんでした: %1"_s.arg(target));
    made.forgetFile(part.fileName());
    made.file(target);
}

ExtractResult expand(QByteArrayView zip, const QString &folder, const ExtractLimits &limits)
{
    const std::vector<Entry> entries = checkArchive(zip, limits);

    // Links above the install folder are the system's business (a /home that is a link); at and
    // below it, every path is checked.
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty())
        throw Error(u"インストール先のフォルダがありません: %1"_s.arg(folder));

    ExtractResult result;
    for (const Entry &e : entries) {
        if (e.skipped)
            continue;
        const QString target = root + u'/' + e.relative;
        QString path = root;
        for (const QString &part : e.relative.split(u'/')) {
            path += u'/' + part;
            if (isLink(path))
                throw Error(u"インストール先にリンクがあるため展開しませんでした: %1"_s.arg(path));
        }
        if (QFileInfo::exists(target) && !(e.folder && QFileInfo(target).isDir()))
            result.existing.append(e.relative);
    }
    // An expansion that would leave some files old and some new does not start.
    if (!result.existing.isEmpty())
        return result;

    Made made;
    Reader reader = openZip(zip);
    archive_entry *entry = nullptr;
    qint64 written = 0;
    int r;
    for (const Entry &e : entries) {
        r = archive_read_next_header(reader.get(), &entry);
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN)
            damaged(reader.get());
        if (e.skipped)
            continue;
        makeFolders(root, e.relative, e.folder, made);
        if (e.folder)
            continue;
        const QString target = root + u'/' + e.relative;
        if (QFileInfo::exists(target) || isLink(target))
            throw Error(u"展開中にファイルが現れました: %1"_s.arg(target));
        writeEntry(reader.get(), entry, target, written, limits, made);
        ++result.filesWritten;
    }
    if (archive_read_next_header(reader.get(), &entry) != ARCHIVE_EOF)
        damaged(reader.get());
    made.keep();
    return result;
}

} // namespace
} // namespace lumo

// No exception may cross a C function: a failure travels out as a value and is rethrown by the
// caller (archive_extractor.cpp).
extern "C" Q_DECL_EXPORT void lumo_extract_zip(QByteArrayView zip, const QString &folder,
                                               const lumo::ExtractLimits &limits,
                                               lumo::ExtractResult &result,
                                               std::exception_ptr &failure) noexcept
{
    try {
        result = lumo::expand(zip, folder, limits);
    } catch (...) {
        failure = std::current_exception();
    }
}
