#include "window_fitting.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

namespace lumo {
namespace {

constexpr QChar MaskCharacter{0x25CF}; // ●

// Masks with "●" whatever the platform's password character is (a style sheet would do it too,
// at the cost of the style-sheet machinery at every start).
class MaskStyle : public QProxyStyle
{
public:
    explicit MaskStyle(QObject *owner) : QProxyStyle() { setParent(owner); }
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return MaskCharacter.unicode();
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// A control whose caption needs more room than its designed width grows to the right, as far as
// the next control on its line (or its container's edge) allows.
void growRight(QWidget *w, int needed)
{
    if (needed <= w->width() || !w->parentWidget())
        return;
    int room = w->parentWidget()->width() - w->x();
    for (const QObject *o : w->parentWidget()->children()) {
        const auto *other = qobject_cast<const QWidget *>(o);
        if (!other || other == w || other->isWindow())
            continue;
        const bool sameLine =
            other->y() < w->y() + w->height() && w->y() < other->y() + other->height();
        if (sameLine && other->x() >= w->x() + w->width())
            room = std::min(room, other->x() - w->x());
    }
    w->resize(std::clamp(needed, w->width(), std::max(w->width(), room)), w->height());
}

// A caption that still does not fit once its control has grown as far as it may is set a little
// tighter (down to 85 %), rather than cut off at a neighbour's edge.
void tightenToFit(QAbstractButton *button, int needed)
{
    const int textWidth = button->fontMetrics().horizontalAdvance(button->text());
    const int overflow = needed - button->width();
    if (overflow <= 0 || textWidth <= 0)
        return;
    QFont tighter = button->font();
    tighter.setLetterSpacing(QFont::PercentageSpacing,
                             std::max(85.0, 100.0 * (textWidth - overflow) / textWidth));
    button->setFont(tighter);
}

} // namespace

void fitControlsToCaptions(QWidget *window, const QWidget *except)
{
    for (QLabel *label : window->findChildren<QLabel *>()) {
        if (label != except)
            label->adjustSize();
    }
    for (QCheckBox *box : window->findChildren<QCheckBox *>()) {
        growRight(box, box->sizeHint().width());
        tightenToFit(box, box->sizeHint().width());
    }
    for (QPushButton *button : window->findChildren<QPushButton *>())
        growRight(button, button->fontMetrics().horizontalAdvance(button->text()) + 8);
}

void maskWithDots(QLineEdit *edit)
{
    edit->setStyle(new MaskStyle(edit));
}

void keepOnScreen(QWidget *window)
{
    const QRect frame = window->frameGeometry();
    const QList<QScreen *> screens = QGuiApplication::screens();
    if (screens.isEmpty())
        return;
    for (const QScreen *screen : screens) {
        if (screen->availableGeometry().contains(frame))
            return;
    }
    const auto distance = [&](const QScreen *screen) {
        const QRect area = screen->availableGeometry();
        const QPoint c = frame.center();
        const int dx = std::max({area.left() - c.x(), 0, c.x() - area.right()});
        const int dy = std::max({area.top() - c.y(), 0, c.y() - area.bottom()});
        return qint64(dx) * dx + qint64(dy) * dy;
    };
    const QScreen *nearest = *std::min_element(
        screens.cbegin(), screens.cend(),
        [&](const QScreen *a, const QScreen *b) { return distance(a) < distance(b); });
    const QRect area = nearest->availableGeometry();
    QPoint topLeft = frame.topLeft();
    topLeft.setX(std::clamp(topLeft.x(), area.left(),
                            std::max(area.left(), area.right() - frame.width() + 1)));
    topLeft.setY(std::clamp(topLeft.y(), area.top(),
                            std::max(area.top(), area.bottom() - frame.height() + 1)));
    window->move(window->pos() + (topLeft - frame.topLeft()));
}

} // namespace lumo
