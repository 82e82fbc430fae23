// A small program that starts like lumoSetup does: it hands over to a running copy with the
// same key, or becomes the running copy, reports what it did on stdout and waits to be raised.
// Usage: lumo_instance_probe [Qt options] <key> <folder> | --session-key
#include "single_instance.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (QString::fromLocal8Bit(argv[argc - 1]) == u"--session-key") {
        std::puts(qPrintable(lumo::SingleInstance::sessionKey()));
        return 0;
    }
    lumo::SingleInstance instance(QString::fromLocal8Bit(argv[argc - 2]),
                                  QString::fromLocal8Bit(argv[argc - 1]));
    if (instance.handOverToRunningCopy()) {
        std::puts("handed-over");
        return 0;
    }
    if (!instance.listen())
        return 3;
    std::puts("running");
    std::fflush(stdout);
    QObject::connect(&instance, &lumo::SingleInstance::raiseRequested, &app, [] {
        std::puts("raised");
        std::fflush(stdout);
        QApplication::quit();
    });
    QTimer::singleShot(20000, &app, [] { QApplication::exit(4); });
    return QApplication::exec();
}
