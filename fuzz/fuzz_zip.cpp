// Any bytes as the downloaded archive, expanded into an empty folder: no crash, no sanitizer
// report, and nothing anywhere but inside that folder: no link, no file beyond the limits.
#include "archive_extractor.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>
#include <exception>

using namespace Qt::StringLiterals;

extern "C" void lumo_extract_zip(QByteArrayView zip, const QString &folder,
                                 const lumo::ExtractLimits &limits, lumo::ExtractResult &result,
                                 std::exception_ptr &failure) noexcept;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir root;
    const QString work = root.path() + u"/work"_s;
    QDir(work).removeRecursively();
    QDir().mkpath(work);

    lumo::ExtractLimits limits;
    limits.maxEntries = 64;
    limits.maxBytes = 1 << 20;
    lumo::ExtractResult result;
    std::exception_ptr failure;
    lumo_extract_zip(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)),
                     work + u'/', limits, result, failure);

    if (QDir(root.path())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System) !=
        QStringList{u"work"_s})
        std::abort(); // something landed beside the install folder
    qint64 bytes = 0;
    int files = 0;
    QDirIterator it(work, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        if (info.isSymLink() || (!info.isFile() && !info.isDir()))
            std::abort();
        if (info.isFile()) {
            bytes += info.size();
            ++files;
        }
    }
    if (bytes > limits.maxBytes || files > limits.maxEntries)
        std::abort();
    // All or nothing: a failure leaves the folder empty.
    if (failure && (files > 0 || !QDir(work).isEmpty()))
        std::abort();
    return 0;
}
