// Fetches a URL with the program's HTTP client, following redirects, and writes the body to a
// file as it arrives, as an install does. Usage: lumo_download_bench <url> <ca file> [<file>]
#include "http_client.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc < 3)
        return 2;
    QCoreApplication app(argc, argv);
    QFile out(argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("/dev/null"));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return 2;
    lumo::HttpOptions options;
    options.caFile = QString::fromLocal8Bit(argv[2]);
    options.maxBodyBytes = qint64(1) << 30;
    qint64 written = 0;
    options.bodySink = [&](QByteArrayView data) {
        if (out.write(data.data(), data.size()) != data.size())
            throw lumo::Error(out.errorString());
        written += data.size();
    };
    lumo::HttpClient client(options);
    try {
        client.get(
            QUrl::fromEncoded(argv[1]), {}, [](const QString &, int) { return true; },
            [](qint64, qint64) { return true; });
        std::printf("%lld\n", static_cast<long long>(written));
    } catch (const lumo::Error &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}
