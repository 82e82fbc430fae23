#include "window_fitting.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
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

// A label grown taller than designed (a larger font) is moved up rather than over the control
// right below it, as the caption above a button is.
void liftAboveControlBelow(QLabel *label)
{
    if (!label->parentWidget())
        return;
    int overlap = 0;
    for (const QObject *o : label->parentWidget()->children()) {
        const auto *other = qobject_cast<const QWidget *>(o);
        if (!other || other == label || other->isWindow() || qobject_cast<const QLabel *>(other))
            continue;
        const bool below = other->y() > label->y() && other->x() < label->x() + label->width() &&
                           label->x() < other->x() + other->width();
        if (below)
            overlap = std::max(overlap, label->y() + label->height() - other->y());
    }
    if (overlap > 0)
        label->move(label->x(), std::max(0, label->y() - overlap));
}

// A caption that still does not fit once its control has grown as far as it may is set a little
// tighter (down to 85 %), rather than cut off at a neighbour's edge. Measured only then: each
// measure lays the caption out anew.
void tightenToFit(QAbstractButton *button, int needed)
{
    const int overflow = needed - button->width();
    if (overflow <= 0)
        return;
    const int textWidth = button->fontMetrics().horizontalAdvance(button->text());
    if (textWidth <= 0)
        return;
    QFont tighter = button->font();
    tighter.setLetterSpacing(QFont::PercentageSpacing,
                             std::max(85.0, 100.0 * (textWidth - overflow) / textWidth));
    button->setFont(tighter);
}

// Where `frame` goes to lie inside `area` with as little movement as possible; a frame larger
// than the area starts at its left or top edge.
QPoint insideArea(const QRect &frame, const QRect &area)
{
    return {std::clamp(frame.left(), area.left(),
                       std::max(area.left(), area.right() - frame.width() + 1)),
            std::clamp(frame.top(), area.top(),
                       std::max(area.top(), area.bottom() - frame.height() + 1))};
}

} // namespace

QSize labelSizeHint(const QLabel *label)
{
    // QLabel::sizeHint() lays the text out three times over (its minimum size comes with it), at
    // every start the dearest step of the fitting. A label of plain text on one line, with no
    // margin, indent, frame or mnemonic of its own, measures as that hint's one layout does; any
    // other asks the label.
    const QString text = label->text();
    const bool plain = label->textFormat() == Qt::PlainText ||
                       (label->textFormat() == Qt::AutoText && !Qt::mightBeRichText(text));
    if (!plain || label->wordWrap() || label->margin() != 0 || label->indent() > 0 ||
        label->frameWidth() != 0 || label->minimumWidth() > 0 || text.contains(u'&') ||
        text.isEmpty() || label->textInteractionFlags() != Qt::LinksAccessibleByMouse)
        return label->sizeHint();
    const QMargins margins = label->contentsMargins();
    const QSize extra(margins.left() + margins.right(), margins.top() + margins.bottom());
    const Qt::LayoutDirection direction = text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    // Centring turned off, as the hint does: a size needs no halves. A label expands its tabs.
    const int flags = int(QStyle::visualAlignment(direction, label->alignment()) &
                          ~(Qt::AlignVCenter | Qt::AlignHCenter)) |
                      Qt::TextExpandTabs;
    const QRect bounds =
        label->fontMetrics().boundingRect(0, 0, 2000 - extra.width(), 2000, flags, text);
    return (bounds.size() + extra).expandedTo(label->minimumSize());
}

void fitControlsToCaptions(QWidget *window, const QWidget *except)
{
    for (QLabel *label : window->findChildren<QLabel *>()) {
        if (label != except) {
            label->ensurePolished();
            label->resize(labelSizeHint(label));
            liftAboveControlBelow(label);
        }
    }
    for (QCheckBox *box : window->findChildren<QCheckBox *>()) {
        growRight(box, box->sizeHint().width());
        tightenToFit(box, box->sizeHint().width());
    }
    for (QPushButton *button : window->findChildren<QPushButton *>()) {
        // The caption with the margin and frame the style draws around it.
        const QStyle *style = button->style();
        const int needed = button->fontMetrics().horizontalAdvance(button->text()) +
                           style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) +
                           2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
        growRight(button, needed);
        tightenToFit(button, needed);
    }
}

void showElided(QLabel *label, const QString &text)
{
    const int room = label->contentsRect().width();
    const QString shown = room > 0 && label->fontMetrics().horizontalAdvance(text) > room
                              ? label->fontMetrics().elidedText(text, Qt::ElideRight, room)
                              : text;
    label->setText(shown);
    label->setToolTip(shown == text ? QString() : text);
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
    const QPoint topLeft = insideArea(frame, nearest->availableGeometry());
    window->move(window->pos() + (topLeft - frame.topLeft()));
}

void centreOnScreen(QWidget *window)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    QRect frame = window->frameGeometry();
    frame.moveCenter(area.center());
    const QPoint topLeft = insideArea(frame, area);
    window->move(window->pos() + (topLeft - window->frameGeometry().topLeft()));
}

} // namespace lumo
