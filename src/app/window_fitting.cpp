#include "window_fitting.h"

#include "form_controls.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QStaticText>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>
#include <cmath>
#include <memory>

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

// How wide a control may grow to the right: as far as the next control on its line (or its
// container's edge) allows, and never narrower than designed.
int widthOnLine(const QWidget *w)
{
    if (!w->parentWidget())
        return w->width();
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
    return std::max(w->width(), room);
}

// A control whose caption needs more room than its designed width grows to the right, as far as
// its line allows.
void growRight(QWidget *w, int needed)
{
    if (needed <= w->width())
        return;
    w->resize(std::min(needed, widthOnLine(w)), w->height());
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
// tighter (down to 85 %), rather than cut off at a neighbour's edge. `textWidth` is the caption's
// own width, measured by the caller if it has it; measured here only then, as each measure lays
// the caption out anew.
void tightenToFit(QAbstractButton *button, int needed, std::optional<int> textWidth = {})
{
    const int overflow = needed - button->width();
    if (overflow <= 0)
        return;
    const int width =
        textWidth ? *textWidth : button->fontMetrics().horizontalAdvance(button->text());
    if (width <= 0)
        return;
    QFont tighter = button->font();
    tighter.setLetterSpacing(QFont::PercentageSpacing,
                             std::max(85.0, 100.0 * (width - overflow) / width));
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

QStringList installedFamilies(const QStringList &wanted, const QStringList &installed)
{
    const auto isInstalled = [&installed](const QString &family) {
        return std::any_of(installed.cbegin(), installed.cend(), [&family](const QString &name) {
            return name.compare(family, Qt::CaseInsensitive) == 0 ||
                   (name.startsWith(family, Qt::CaseInsensitive) &&
                    QStringView(name).sliced(family.size()).startsWith(u" [") &&
                    name.endsWith(u']'));
        });
    };
    QStringList families = wanted;
    families.removeIf([&](const QString &family) { return !isInstalled(family); });
    return families;
}

QFont withInstalledFamilies(const QFont &font)
{
    const QStringList families = installedFamilies(font.families(), QFontDatabase::families());
    if (families.isEmpty() || families == font.families())
        return font;
    QFont available = font;
    available.setFamilies(families);
    return available;
}

namespace {

// A label of plain text on one line, with no margin, indent, frame, minimum width or mnemonic of
// its own: one that QLabel lays out as a single line of its text, measured by that one layout.
bool plainLine(const QLabel *label)
{
    const QString text = label->text();
    const bool plain = label->textFormat() == Qt::PlainText ||
                       (label->textFormat() == Qt::AutoText && !Qt::mightBeRichText(text));
    return plain && !label->wordWrap() && label->margin() == 0 && label->indent() <= 0 &&
           label->frameWidth() == 0 && label->minimumWidth() == 0 && !text.contains(u'&') &&
           !text.isEmpty() && label->textInteractionFlags() == Qt::LinksAccessibleByMouse;
}

} // namespace

QSize labelSizeHint(const QLabel *label)
{
    // QLabel::sizeHint() lays the text out three times over (its minimum size comes with it), at
    // every start the dearest step of the fitting. A plain line measures as that hint's one
    // layout does; any other label asks itself.
    if (!plainLine(label))
        return label->sizeHint();
    const QString text = label->text();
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

namespace {

// A character that keeps its own advance on a line, left to right: a letter of a script that
// neither joins, reorders nor composes its letters, or a sign common to all of them; no mark,
// control, format or separator character, no tab and no mnemonic's &.
bool keepsItsAdvance(QChar c)
{
    switch (c.script()) {
    case QChar::Script_Common:
    case QChar::Script_Latin:
    case QChar::Script_Greek:
    case QChar::Script_Cyrillic:
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
        break;
    default:
        return false;
    }
    switch (c.category()) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return false;
    default:
        return c != u'&';
    }
}

} // namespace

std::optional<int> unshapedWidth(const QFontMetricsF &metrics, QStringView text)
{
    qreal width = 0;
    for (const QChar c : text) {
        if (!keepsItsAdvance(c))
            return std::nullopt;
        width += metrics.horizontalAdvance(c);
    }
    return int(std::ceil(width));
}

int kerningRoom(int width)
{
    return std::max(2, width / 20);
}

namespace {

// The width a check box needs for a caption `textWidth` wide, as its size hint counts it.
int checkBoxWidthFor(const QCheckBox *box, int textWidth)
{
    QStyleOptionButton option;
    option.initFrom(box);
    option.text = box->text();
    option.icon = box->icon();
    option.iconSize = box->iconSize();
    QSize contents(textWidth, box->fontMetrics().height());
    if (!option.icon.isNull())
        contents = QSize(contents.width() + option.iconSize.width() + 4,
                         std::max(contents.height(), option.iconSize.height()));
    return box->style()->sizeFromContents(QStyle::CT_CheckBox, &option, contents, box).width();
}

// The margin and frame the style draws around a button's caption.
int buttonPadding(const QPushButton *button)
{
    const QStyle *style = button->style();
    return style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) +
           2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
}

// A label's caption laid out once, at its measure, and painted from that layout, where QLabel
// would lay the same text out again at the label's first paint: for a label QLabel paints as
// plain text on one line from its left edge. Painted as QLabel's style paints an enabled label's
// text (its text colour, the alignment's offset in the height); a label disabled or of another
// style is left to QLabel, and one whose text or font has changed since goes back to it for good.
class LaidOutCaption : public QObject
{
public:
    // The size of `label`'s caption from a layout kept for its paint; nothing for a label it
    // would not paint as QLabel does (the label's hint measures that one).
    static std::optional<QSize> measure(QLabel *label)
    {
        const QString text = label->text();
        if (!std::all_of(text.cbegin(), text.cend(), keepsItsAdvance) ||
            !paintedAsOnePlainLine(label))
            return std::nullopt;
        auto *caption = new LaidOutCaption(label, text);
        return QSize(int(std::ceil(caption->m_layout.size().width())),
                     int(std::ceil(caption->m_layout.size().height())));
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        auto *label = static_cast<QLabel *>(watched);
        if (label->text() != m_text || label->font() != m_font) {
            label->removeEventFilter(this);
            deleteLater();
            return false;
        }
        if (!label->isEnabled() || label->style() != QApplication::style() ||
            !paintedAsOnePlainLine(label))
            return false;
        QPainter painter(label);
        painter.setPen(
            QPen(label->palette().brush(label->foregroundRole()), painter.pen().widthF()));
        const QRectF area = label->contentsRect();
        const qreal height = m_layout.size().height();
        qreal y = area.y();
        if (label->alignment() & Qt::AlignBottom)
            y += area.height() - height;
        else if (label->alignment() & Qt::AlignVCenter)
            y += (area.height() - height) / 2;
        painter.drawStaticText(QPointF(area.x(), y), m_layout);
        return true;
    }

private:
    // Whether QLabel paints `label`'s text as one plain line from its left edge, in the style's
    // own way: checked at the measure, and again at each paint (a label may be set otherwise).
    static bool paintedAsOnePlainLine(const QLabel *label)
    {
        return plainLine(label) && label->contentsMargins().isNull() &&
               (QStyle::visualAlignment(Qt::LeftToRight, label->alignment()) &
                (Qt::AlignLeft | Qt::AlignRight | Qt::AlignHCenter | Qt::AlignJustify)) ==
                   Qt::AlignLeft &&
               label->styleSheet().isEmpty() && qApp->styleSheet().isEmpty();
    }

    LaidOutCaption(QLabel *label, const QString &text)
        : QObject(label), m_text(text), m_font(label->font()), m_layout(text)
    {
        m_layout.setTextFormat(Qt::PlainText);
        m_layout.prepare(QTransform(), m_font);
        label->installEventFilter(this);
    }

    QString m_text;
    QFont m_font;
    QStaticText m_layout;
};

void fitLabel(QLabel *label)
{
    label->ensurePolished();
    const std::optional<QSize> laidOut = LaidOutCaption::measure(label);
    label->resize(laidOut ? laidOut->expandedTo(label->minimumSize()) : labelSizeHint(label));
    liftAboveControlBelow(label);
}

void fitCheckBox(QCheckBox *box)
{
    // Judged without shaping the caption, where its width summed with kerning's room shows it
    // fits as designed, or once grown as far as its line allows: a check box's caption starts
    // beside its box, so a few pixels more width than its exact measure show nothing more.
    if (const auto estimate = unshapedWidth(QFontMetricsF(box->font()), box->text())) {
        const int bound = checkBoxWidthFor(box, *estimate + kerningRoom(*estimate));
        if (bound <= box->width())
            return;
        if (bound <= widthOnLine(box)) {
            box->resize(bound, box->height());
            return;
        }
    }
    growRight(box, box->sizeHint().width());
    tightenToFit(box, box->sizeHint().width());
}

void fitButton(QPushButton *button)
{
    // Judged first without shaping the caption: a caption that plainly fits leaves nothing to
    // grow or tighten, and the exact measure (the caption laid out, as its paint lays it out
    // again) is left out. A button centres its caption, so it grows only by the exact measure.
    const int padding = buttonPadding(button);
    if (const auto estimate = unshapedWidth(QFontMetricsF(button->font()), button->text());
        estimate && *estimate + kerningRoom(*estimate) + padding <= button->width())
        return;
    const int textWidth = button->fontMetrics().horizontalAdvance(button->text());
    growRight(button, textWidth + padding);
    tightenToFit(button, textWidth + padding, textWidth);
}

// Fits `controls` in the fitting's order: labels first (a check box or button grows only as
// far as its line's controls allow, labels among them), then check boxes, then buttons.
void fitInOrder(const QList<QWidget *> &controls)
{
    for (QWidget *w : controls) {
        if (auto *label = qobject_cast<QLabel *>(w))
            fitLabel(label);
    }
    for (QWidget *w : controls) {
        if (auto *box = qobject_cast<QCheckBox *>(w))
            fitCheckBox(box);
    }
    for (QWidget *w : controls) {
        if (auto *button = qobject_cast<QPushButton *>(w))
            fitButton(button);
    }
}

} // namespace

void fitControlsToCaptions(QWidget *window, const QWidget *except)
{
    QList<QWidget *> now;
    QList<QWidget *> later;
    const auto sort = [&](QWidget *w) {
        if (w != except)
            (w->isVisibleTo(window) ? now : later).append(w);
    };
    for (QLabel *label : window->findChildren<QLabel *>())
        sort(label);
    for (QCheckBox *box : window->findChildren<QCheckBox *>())
        sort(box);
    for (QPushButton *button : window->findChildren<QPushButton *>())
        sort(button);
    fitInOrder(now);
    // Controls the window does not show yet (on a page not chosen, or in the settings pages of
    // the narrow window) are fitted when first shown, before they paint: the first of them to
    // show fits every one shown with it at once, in the fitting's order. A control is only ever
    // placed among the controls that share its container, all of which show together.
    auto pending = std::make_shared<QList<QPointer<QWidget>>>(later.cbegin(), later.cend());
    for (QWidget *w : std::as_const(later)) {
        controls::atFirstShow(w, [window, pending] {
            QList<QWidget *> shown;
            pending->removeIf([&](const QPointer<QWidget> &control) {
                if (control && !control->isVisibleTo(window))
                    return false;
                if (control)
                    shown.append(control);
                return true;
            });
            fitInOrder(shown);
        });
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
