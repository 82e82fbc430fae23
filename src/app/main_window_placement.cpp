// Where the window stands: a first run centred, a saved place kept on a screen, each worked out
// again once the window manager's frame is known.
#include "main_window.h"

#include "window_fitting.h"

#include <QShowEvent>
#include <QTimer>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace lumo {

void MainWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        showSavedNameColour();
    // After the show is processed: a saved place is checked again, and a first run centres the
    // whole window, frame included.
    if (!m_placeChecked) {
        m_placeChecked = true;
        QTimer::singleShot(0, this, &MainWindow::placeOnScreen);
    }
    if (!std::exchange(m_savedTokenChecked, true))
        QTimer::singleShot(0, this, &MainWindow::checkSavedToken);
}

void MainWindow::placeOnScreen()
{
    m_placedWithFrame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    if (m_centreOnShow)
        centreOnScreen(this);
    else if (m_checkPlace)
        keepOnScreen(this);
    // A window manager on X11 frames the window some time after it is shown, and no event says
    // so: until a frame is there, it is looked for (for two seconds at most) and the place
    // worked out again with it. Once placed with its frame, the place is the user's.
    if (!m_placedWithFrame.isNull()) {
        m_frameChecks = 0;
        return;
    }
    if (m_frameChecks == 0)
        m_frameChecks = 40;
    QTimer::singleShot(50, this, &MainWindow::lookForFrame);
}

void MainWindow::lookForFrame()
{
    if (m_frameChecks <= 0 || !windowHandle())
        return;
    --m_frameChecks;
    if (windowHandle()->frameMargins() != m_placedWithFrame)
        placeOnScreen();
    else
        QTimer::singleShot(50, this, &MainWindow::lookForFrame);
}

} // namespace lumo
