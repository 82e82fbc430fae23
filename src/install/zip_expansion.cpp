// Zip expansion on libarchive, built into the lazily loaded module lumo_net (see net_module.h).
#include "archive_extractor.h"

#include "archive_names.h"
#include "error.h"
#include "file_system.h"
#include "file_tree.h"
#include "paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>
#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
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

// `nameCharset` is how names without the UTF-8 flag are read; flagged ones are UTF-8 always.
Reader openZip(QByteArrayView zip, const char *nameCharset = nullptr)
{
    Reader reader(archive_read_new());
    archive_read_support_format_zip(reader.get());
    if (nameCharset &&
        archive_read_set_option(reader.get(), "zip", "hdrcharset", nameCharset) != ARCHIVE_OK)
        damaged(reader.get());
    if (archive_read_open_memory(reader.get(), zip.data(), size_t(zip.size())) != ARCHIVE_OK)
        damaged(reader.get());
    return reader;
}

[[noreturn]] void unreadableName(const QString &detail)
{
    throw Error(u"ダウンロードしたファイルに、名前を読めない項目があります（%1）。"_s.arg(detail));
}

// Entry names as Windows' own expansion writes them, whatever the process's locale: a name with
// the UTF-8 flag is UTF-8; one without it is UTF-8 when its bytes are valid UTF-8 (zips made on
// macOS or Linux), else Japanese Windows' code page 932 (its own compressed folders). The
// archive's reader must be opened with names read as UTF-8, which leaves the other names null;
// a second reader of the same archive, in step with it, has every unflagged name byte for byte
// (as ISO-8859-1) for those. Both readers are opened under an archiveNames::Utf8Thread.
class EntryNames
{
public:
    explicit EntryNames(QByteArrayView zip) : m_bytes(openZip(zip, "ISO-8859-1")) {}

    QString next(archive_entry *entry)
    {
        archive_entry *asBytes = nullptr;
        const int r = archive_read_next_header(m_bytes.get(), &asBytes);
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN)
            damaged(m_bytes.get());
        const QString name = archiveNames::pathname(entry);
        if (!name.isNull())
            return name;
        const QString latin1 = archiveNames::pathname(asBytes);
        if (latin1.isNull()) // flagged as UTF-8, but it is not
            unreadableName(u"UTF-8 と記された名前が UTF-8 ではありません"_s);
        const QByteArray bytes = latin1.toLatin1();
        if (std::optional<QString> text = archiveNames::decodeCodePage932(bytes))
            return *text;
        unreadableName(u"UTF-8 でもシフトJIS でもない名前のバイト列: "_s +
                       QString::fromLatin1(bytes.toHex(' ')));
    }

private:
    Reader m_bytes;
};

struct Entry
{
    QString relative;
    bool folder = false;
    bool skipped = false; // the archive's own config.py: the install has written the real one
};

// An entry's name as the user reads it: between brackets, so that a trailing space or dot (which
// is what makes "config.py " unsafe) shows.
QString quoted(const QString &name)
{
    return u'「' + name + u'」';
}

[[noreturn]] void unsafe(const QString &name)
{
    throw Error(u"ダウンロードしたファイルに安全でない項目があります: %1"_s.arg(quoted(name)));
}

// Two entries of one name, or a file that another entry needs as a folder, cannot both land.
void refuseCollisions(const std::vector<Entry> &entries)
{
    // Compared as Windows compares names: "A.txt" and "a.TXT" are one file there.
    QSet<QString> files, folders;
    for (const Entry &e : entries) {
        const QString key = e.relative.toCaseFolded();
        if (files.contains(key) || folders.contains(key))
            unsafe(e.relative);
        (e.folder ? folders : files).insert(key);
    }
    for (const Entry &e : entries) {
        const QString key = e.relative.toCaseFolded();
        for (qsizetype slash = key.indexOf(u'/'); slash > 0; slash = key.indexOf(u'/', slash + 1)) {
            if (files.contains(key.left(slash)))
                unsafe(e.relative);
        }
    }
}

// The first pass: every entry is a plain file or folder inside the folder, none is encrypted,
// and the sizes the archive declares stay within the limits. Nothing is written.
std::vector<Entry> checkArchive(QByteArrayView zip, const ExtractLimits &limits)
{
    const archiveNames::Utf8Thread utf8Names;
    Reader reader = openZip(zip, "UTF-8");
    EntryNames names(zip);
    std::vector<Entry> entries;
    archive_entry *entry = nullptr;
    qint64 declared = 0;
    int r;
    while ((r = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK ||
           r == ARCHIVE_WARN) {
        const QString name = names.next(entry);
        const auto type = archive_entry_filetype(entry);
        const bool plain = type == AE_IFREG || type == AE_IFDIR;
        // The archive's own config.py is passed over; anything else at or under that name is
        // refused with the other names installPath refuses.
        const QString top = QString(name).replace(u'\\', u'/');
        const bool config =
            type == AE_IFREG && top.compare(ConfigFileName, Qt::CaseInsensitive) == 0;
        const QString relative = config ? top : installPath(name);
        if (!plain || archive_entry_hardlink(entry) || relative.isEmpty())
            unsafe(name);
        if (archive_entry_is_encrypted(entry))
            throw Error(
                u"ダウンロードしたファイルに暗号化された項目があります: %1"_s.arg(quoted(name)));
        if (qint64(entries.size()) >= limits.maxEntries)
            throw Error(u"ダウンロードしたファイルの項目が多すぎます。"_s);
        if (archive_entry_size_is_set(entry)) {
            // Compared before adding: a size near the top of the range must not wrap around.
            const qint64 size = archive_entry_size(entry);
            if (size < 0 || size > limits.maxBytes - declared)
                tooBig();
            declared += size;
        }
        entries.push_back({relative, type == AE_IFDIR, config});
        if (archive_read_data_skip(reader.get()) != ARCHIVE_OK)
            damaged(reader.get());
    }
    if (r != ARCHIVE_EOF)
        damaged(reader.get());
    refuseCollisions(entries);
    return entries;
}

// Checked before anything is written, against the install folder `root` the swap moves the
// entries into.
void refuseInTheInstallFolder(const QString &root, const std::vector<Entry> &entries)
{
    // The longest path the swap uses is a replaced file's in the backup folder, whose name is
    // longer than the staging folder's.
    const qsizetype folderPart =
        root.size() + 2 + std::max(StagingFolderName.size(), LongestBackupNameLength);
    for (const Entry &e : entries) {
        if (folderPart + e.relative.size() > paths::MaxPathLength)
            throw Error(u"パスが長すぎます: %1。インストール先のフォルダのパスが長いため、"
                        u"この項目を置けません。もっと短いパスのフォルダを指定して下さい。"_s.arg(
                            quoted(e.relative)));
        // A second name of a file already there would replace that file under a name that
        // does not show it.
        QString path = root;
        for (const QString &part : e.relative.split(u'/')) {
            path += u'/' + part;
            if (fs::isShortNameOfAnother(path))
                unsafe(e.relative);
        }
    }
}

// The staging folder is this expansion's own: made here, and removed again by the guard returned
// unless the expansion completes and dismisses it.
[[nodiscard]] auto makeStagingFolder(const QString &path)
{
    if (const int code = fs::makeFolder(path))
        throw Error(u"展開用のフォルダを作成できませんでした: %1（%2）"_s.arg(
            path, fs::folderErrorText(code)));
    return qScopeGuard([path] {
        const QFileInfo staging(path);
        fs::removeTreeBelow(staging.path(), staging.fileName());
    });
}

[[noreturn]] void cannotWrite(const QString &target, const QFile &file, int code)
{
    // The system's own reason (no space left, say): QFile's text is empty for some failures.
    const QString reason = code != 0 ? fs::systemErrorText(code) : file.errorString();
    throw Error(u"ファイルを書き込めませんでした: %1（%2）"_s.arg(target, reason));
}

void writeEntry(archive *reader, archive_entry *entry, const QString &target, qint64 &written,
                const ExtractLimits &limits)
{
    QFile file(target);
    errno = 0;
    // Unbuffered: a short write (a full disk) shows at once, with the system's reason.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        cannotWrite(target, file, errno);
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
        errno = 0;
        if (file.write(buffer, n) != n)
            cannotWrite(target, file, errno);
    }
    if (archive_entry_mtime_is_set(entry))
        file.setFileTime(QDateTime::fromSecsSinceEpoch(archive_entry_mtime(entry)),
                         QFileDevice::FileModificationTime);
    file.close();
}

StagedRelease stage(const QString &zipPath, const QString &stagingPath, const ExtractLimits &limits,
                    const QByteArray &mark)
{
    QFile file(zipPath);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(u"ダウンロードしたファイルを開けませんでした: %1（%2）"_s.arg(
            zipPath, file.errorString()));
    // Mapped, not read: the archive may be as large as the download allows.
    const qint64 size = file.size();
    const uchar *mapped = size > 0 ? file.map(0, size) : nullptr;
    if (!mapped)
        damaged(nullptr);
    const QByteArrayView zip(mapped, size);
    const std::vector<Entry> entries = checkArchive(zip, limits);
    refuseInTheInstallFolder(QFileInfo(stagingPath).path(), entries);

    auto removeStaging = makeStagingFolder(stagingPath);
    if (!mark.isEmpty()) {
        const QString markPath = stagingPath + u'/' + MadeMarkName.toString();
        QFile markFile(markPath);
        errno = 0;
        if (!markFile.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
            markFile.write(mark) != mark.size() || !markFile.flush())
            cannotWrite(markPath, markFile, errno);
    }
    StagedRelease result;
    Reader reader = openZip(zip);
    archive_entry *entry = nullptr;
    qint64 written = 0;
    for (const Entry &e : entries) {
        const int r = archive_read_next_header(reader.get(), &entry);
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN)
            damaged(reader.get());
        if (e.skipped)
            continue;
        const QString target = stagingPath + u'/' + e.relative;
        const QString parent = e.folder ? target : QFileInfo(target).path();
        if (!QDir().mkpath(parent))
            throw Error(u"フォルダを作成できませんでした: %1"_s.arg(parent));
        if (e.folder) {
            result.folders.append(e.relative);
            continue;
        }
        writeEntry(reader.get(), entry, target, written, limits);
        result.files.append(e.relative);
    }
    if (archive_read_next_header(reader.get(), &entry) != ARCHIVE_EOF)
        damaged(reader.get());
    removeStaging.dismiss();
    return result;
}

} // namespace
} // namespace lumo

// No exception may cross a C function: a failure travels out as a value and is rethrown by the
// caller (archive_extractor.cpp).
extern "C" Q_DECL_EXPORT void lumo_stage_zip(const QString &zipPath, const QString &stagingFolder,
                                             const lumo::ExtractLimits &limits,
                                             const QByteArray &mark, lumo::StagedRelease &result,
                                             std::exception_ptr &failure) noexcept
{
    try {
        result = lumo::stage(zipPath, stagingFolder, limits, mark);
    } catch (...) {
        failure = std::current_exception();
    }
}
