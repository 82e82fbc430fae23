// The program's real start (settings load, window creation, first paint), ending once the
// window has painted. Usage: lumo_startup_probe <folder standing in for the executable's>
#include "main_window.h"
#include "program.h"
#include "single_instance.h"

#include "first_paint.h"

#include <QApplication>
#include <QTimer>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    lumo::setUpApplication();
    const QString folder = QString::fromLocal8Bit(argv[argc - 1]);
    lumo::AppEnvironment env = lumo::AppEnvironment::forExecutable(folder + u"/lumoSetup"_s);
    env.secretKeyPath = folder + u"/token.key"_s;
    lumo::SingleInstance instance(u"lumo-bench-%1"_s.arg(QCoreApplication::applicationPid()),
                                  lumo::SingleInstance::privateFolder());
    FirstPaint watcher;
    app.installEventFilter(&watcher);
    const auto window = lumo::startProgram(instance, env);
    return window ? QApplication::exec() : 1;
}
