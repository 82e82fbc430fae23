#include "main_window.h"
#include "program.h"
#include "single_instance.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // The program takes no arguments: Qt's own options (-reverse, -style, -platform...) are not
    // passed on either, so nothing on the command line changes the window.
    int qtArgc = 1;
    char *qtArgv[] = {argc > 0 ? argv[0] : const_cast<char *>("lumoSetup"), nullptr};
    QApplication app(qtArgc, qtArgv);
    lumo::setUpApplication();
    lumo::SingleInstance instance(lumo::SingleInstance::sessionKey(),
                                  lumo::SingleInstance::privateFolder());
    const auto window = lumo::startProgram(
        instance, lumo::AppEnvironment::forExecutable(QApplication::applicationFilePath()));
    if (!window)
        return 0; // a running copy was raised
    return QApplication::exec();
}
