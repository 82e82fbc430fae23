// Expands a zip into a folder the way an install does: staged beside the folder's release, then
// swapped in. Usage: lumo_extract_bench <zip> <folder> <proof key file> <token key file>
//   [by-content]
//   by-content: every file proved by a digest of its content, as on FAT, exFAT and FUSE mounts
#include "archive_extractor.h"
#include "error.h"
#include "file_identity.h"
#include "release_swap.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc != 5 && !(argc == 6 && qstrcmp(argv[5], "by-content") == 0))
        return 2;
    lumo::fs::setRenumberingForTest(argc == 6);
    QCoreApplication app(argc, argv); // the module is found beside the program
    const QString root = QFileInfo(QString::fromLocal8Bit(argv[2])).canonicalFilePath();
    try {
        const auto staged = lumo::stageZip(QString::fromLocal8Bit(argv[1]),
                                           root + u'/' + lumo::StagingFolderName.toString());
        lumo::ReleaseSwap swap(
            root, staged,
            lumo::ProofKey(QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4])));
        swap.run();
        std::printf("%lld\n", static_cast<long long>(staged.files.size()));
    } catch (const lumo::Error &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}
