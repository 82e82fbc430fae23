#include "app_environment.h"
#include "parosetup.h"
#include "single_instance.h"

#include <QApplication>
#include <QFont>
#include <QIcon>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"lumoSetup"_s);
    QApplication::setApplicationDisplayName(u"パロリーLumo導入機"_s);
    QApplication::setWindowIcon(QIcon(u":/lumoSetup.png"_s));

    lumo::SingleInstance instance(lumo::SingleInstance::sessionKey());
    if (instance.handOverToRunningCopy())
        return 0;

    lumo::Tparosetup window(
        lumo::AppEnvironment::forExecutable(QApplication::applicationFilePath()));
    instance.listen();
    QObject::connect(&instance, &lumo::SingleInstance::raiseRequested, &window, [&window] {
        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
        window.show();
        window.raise();
        window.activateWindow();
    });
    window.show();
    return QApplication::exec();
}
