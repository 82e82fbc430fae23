// Makes one request the way the program does and prints what failed: run from a folder without
// the network module, it shows the message a user would get.
#include "error.h"
#include "http_client.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    try {
        lumo::HttpClient().get(QUrl(QStringLiteral("https://127.0.0.1:1/")));
        std::puts("no failure");
    } catch (const lumo::Error &e) {
        std::puts(e.message().toUtf8().constData());
    }
    return 0;
}
