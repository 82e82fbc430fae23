#include "parosetup.h"
#include "program.h"
#include "single_instance.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    lumo::setUpApplication();
    lumo::SingleInstance instance(lumo::SingleInstance::sessionKey(),
                                  lumo::SingleInstance::privateFolder());
    const auto window = lumo::startProgram(
        instance, lumo::AppEnvironment::forExecutable(QApplication::applicationFilePath()));
    if (!window)
        return 0; // a running copy was raised
    return QApplication::exec();
}
