// The peer of the start-up probe: a minimal Qt Widgets program with one window of the same
// size and font, one Japanese label, ending after its first paint.
#include "design_font.h"
#include "first_paint.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setFont(lumo::designFont());
    window.setFixedSize(925, 311);
    QLabel label(u"パロリーLumo導入機"_s, &window);
    label.move(8, 8);
    FirstPaint watcher;
    app.installEventFilter(&watcher);
    window.show();
    return QApplication::exec();
}
