// Any bytes as the downloaded archive, staged and swapped into an empty folder as an install
// does: no crash, no sanitizer report, and nothing anywhere but inside that folder: no link, no
// file beyond the limits, nothing left of the staging.
#include "archive_extractor.h"
#include "error.h"
#include "release_swap.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>
#include <exception>

using namespace Qt::StringLiterals;

extern "C" void lumo_stage_zip(const QString &zipPath, const QString &stagingFolder,
                               const lumo::ExtractLimits &limits, const QByteArray &mark,
                               lumo::StagedRelease &result, std::exception_ptr &failure) noexcept;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir root;
    static QTemporaryDir keys; // the proof key, apart from what is checked below
    static const lumo::ProofKey key(keys.path() + u"/proof.key"_s, keys.path() + u"/token.key"_s);
    const QString work = root.path() + u"/work"_s;
    const QString zipPath = root.path() + u"/input.zip"_s;
    QDir(work).removeRecursively();
    QDir().mkpath(work);
    {
        QFile zip(zipPath);
        if (!zip.open(QIODevice::WriteOnly) ||
            zip.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
            std::abort();
    }

    lumo::ExtractLimits limits;
    limits.maxEntries = 64;
    limits.maxBytes = 1 << 20;
    lumo::StagedRelease staged;
    std::exception_ptr failure;
    lumo_stage_zip(zipPath, work + u'/' + lumo::StagingFolderName.toString(), limits, {}, staged,
                   failure);
    if (!failure) {
        try {
            lumo::ReleaseSwap(work, staged, key).run();
        } catch (const lumo::Error &) {
            failure = std::current_exception();
        }
    }

    if (QDir(root.path())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System) !=
        QStringList({u"input.zip"_s, u"work"_s}))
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
    if (QFileInfo::exists(work + u'/' + lumo::StagingFolderName.toString()) ||
        QFileInfo::exists(work + u'/' + lumo::UpdateRecordName.toString()))
        std::abort(); // a swap that ended leaves neither
    // All or nothing: a failure leaves the folder empty.
    if (failure && (files > 0 || !QDir(work).isEmpty()))
        std::abort();
    return 0;
}
