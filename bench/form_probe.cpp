// The second peer of the start-up probe: the designed form itself (the same .ui through its
// generated class, the same font and size), with no logic, no settings and no single-instance
// check, ending after its first paint. Against it, the probe's extra cost is our start-up code.
#include "design_font.h"
#include "first_paint.h"
#include "ui_main_window.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setFont(lumo::designFont());
    Ui::MainWindow form;
    form.setupUi(&window);
    window.setFixedSize(925, 311);
    FirstPaint watcher;
    app.installEventFilter(&watcher);
    window.show();
    return QApplication::exec();
}
