#include "program.h"

#include "main_window.h"
#include "single_instance.h"
#include "termination.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSessionManager>
#include <QTranslator>

using namespace Qt::StringLiterals;

namespace lumo {

QImage applicationIconImage()
{
    // Raw pixels, not a PNG: any image file goes through Qt's image reader, which first loads
    // every image-format plugin installed (GIF, ICO, JPEG with libjpeg) to ask whether it reads
    // the format, and that at every start.
    QFile file(u":/lumoSetup.rgba"_s);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray pixels = file.readAll();
    if (pixels.size() != ApplicationIconSide * ApplicationIconSide * 4)
        return {};
    return QImage(reinterpret_cast<const uchar *>(pixels.constData()), ApplicationIconSide,
                  ApplicationIconSide, ApplicationIconSide * 4, QImage::Format_RGBA8888)
        .copy();
}

void setUpApplication()
{
    QApplication::setApplicationName(u"lumoSetup"_s);
    QApplication::setApplicationDisplayName(u"パロリーLumo導入機"_s);
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(applicationIconImage())));
    loadQtJapanese(QApplication::applicationDirPath());
}

bool loadQtJapanese(const QString &folder)
{
    auto *translator = new QTranslator(qApp);
    if (!translator->load(u"qtbase_ja"_s, folder + u"/translations"_s)) {
        delete translator;
        return false;
    }
    return QApplication::installTranslator(translator);
}

std::unique_ptr<MainWindow> startProgram(SingleInstance &instance, AppEnvironment environment)
{
    if (instance.handOverToRunningCopy())
        return nullptr;
    auto window = std::make_unique<MainWindow>(std::move(environment));
    instance.listen();
    MainWindow *w = window.get();
    QObject::connect(&instance, &SingleInstance::raiseRequested, w, [w] {
        w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
        w->show();
        w->raise();
        w->activateWindow();
    });
    // Asked to end by the system: close as the user would, which saves the settings.
    auto *termination = new Termination(w);
    QObject::connect(termination, &Termination::requested, w, [w] {
        if (w->close())
            QApplication::quit();
    });
    // A session that ends (sign-out, shut-down) does not close the window on Windows: Qt asks
    // for the program's data and then quits. The settings are saved then, as a close would,
    // without a box the session would not wait for.
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, w,
                     [w](QSessionManager &) { w->saveAtSessionEnd(); });
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, w, [w] {
        if (w->isVisible()) // not closed, so not saved yet
            w->saveAtSessionEnd();
    });
    w->show();
    return window;
}

} // namespace lumo
