// Serves the redirect page on the port given as the last argument until stdin closes or the
// process is killed; prints "READY" once listening. Used by the browser test.
#include "error.h"
#include "redirect_server.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    lumo::RedirectServer server(quint16(QString::fromLocal8Bit(argv[argc - 1]).toUInt()));
    try {
        server.setActive(true);
    } catch (const lumo::Error &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    std::puts("READY");
    std::fflush(stdout);
    return QCoreApplication::exec();
}
