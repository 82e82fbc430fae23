// The program's real start (settings load, window creation, first paint), ending once the
// window has painted.
// Usage: lumo_startup_probe [--validate <address>] <folder standing in for the executable's>
// With --validate, a token validation against <address> follows the paint (its answer does not
// matter), so that the run also loads what a validation needs: the network module and its DLLs.
#include "main_window.h"
#include "program.h"
#include "single_instance.h"
#include "token_validator.h"

#include "first_paint.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    lumo::setUpApplication();
    const QStringList args = QCoreApplication::arguments();
    const qsizetype validate = args.indexOf(u"--validate"_s);
    const QString folder = args.constLast();
    lumo::AppEnvironment env = lumo::AppEnvironment::forExecutable(folder + u"/lumoSetup"_s);
    env.secretKeyPath = folder + u"/token.key"_s;
    lumo::SingleInstance instance(u"lumo-bench-%1"_s.arg(QCoreApplication::applicationPid()),
                                  lumo::SingleInstance::privateFolder());
    FirstPaint watcher(validate < 0); // a validation follows the paint
    app.installEventFilter(&watcher);
    const auto window = lumo::startProgram(instance, env);
    if (!window)
        return 1;
    const int status = QApplication::exec();
    if (validate > 0 && validate + 1 < args.size()) {
        try {
            lumo::TokenValidator(QUrl(args.at(validate + 1)),
                                 lumo::TokenValidator::defaultOptions())
                .check(u"probe"_s);
        } catch (const lumo::Error &e) {
            std::fprintf(stderr, "validation: %s\n", e.what());
        }
    }
    return status;
}
