// Expands a zip with the program's extractor. Usage: lumo_extract_bench <zip> <folder>
#include "archive_extractor.h"
#include "error.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc != 3)
        return 2;
    QCoreApplication app(argc, argv); // the module is found beside the program
    QFile zip(QString::fromLocal8Bit(argv[1]));
    if (!zip.open(QIODevice::ReadOnly))
        return 2;
    const QByteArray bytes = zip.readAll();
    try {
        const auto result = lumo::extractZip(bytes, QString::fromLocal8Bit(argv[2]));
        std::printf("%d\n", result.filesWritten);
    } catch (const lumo::Error &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}
