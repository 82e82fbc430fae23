// Fetches a URL with the program's HTTP client, following redirects, and discards the body.
// Usage: lumo_download_bench <url> <ca file>
#include "http_client.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    lumo::HttpOptions options;
    options.caFile = QString::fromLocal8Bit(argv[2]);
    options.maxBodyBytes = qint64(1) << 30;
    lumo::HttpClient client(options);
    try {
        const auto r = client.get(
            QUrl::fromEncoded(argv[1]), {}, [](const QString &, int) { return true; },
            [](qint64, qint64) { return true; });
        std::printf("%lld\n", static_cast<long long>(r.body.size()));
    } catch (const lumo::Error &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}
