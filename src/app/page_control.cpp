#include "page_control.h"

#include <QMouseEvent>
#include <QStackedWidget>
#include <QStyleOptionTab>
#include <QStylePainter>

namespace lumo {

MultiRowTabBar::MultiRowTabBar(QWidget *parent) : QTabBar(parent)
{
    setElideMode(Qt::ElideNone);
    setUsesScrollButtons(false);
    setExpanding(false);
    setDrawBase(false);
}

int MultiRowTabBar::availableWidth() const
{
    return parentWidget() ? parentWidget()->width() : width();
}

QSize MultiRowTabBar::tabSizeHint(int index) const
{
    // Caption plus a narrow padding, and rows kept low, as the design's tabs are: the six tabs
    // fit two rows and the pages keep their designed room.
    constexpr int Padding = 12;
    return {fontMetrics().horizontalAdvance(tabText(index)) + Padding,
            fontMetrics().ascent() + fontMetrics().descent() / 2 + 6};
}

QList<QRect> MultiRowTabBar::layoutRows(int width) const
{
    QList<QRect> rects;
    QList<int> rows;
    int x = 0, row = 0;
    const int rowHeight = count() > 0 ? tabSizeHint(0).height() : 0;
    for (int i = 0; i < count(); ++i) {
        const int w = std::min(tabSizeHint(i).width(), width);
        if (x > 0 && x + w > width) {
            x = 0;
            ++row;
        }
        rects.append(QRect(x, 0, w, rowHeight));
        rows.append(row);
        x += w;
    }
    // As on Windows, the chosen tab's row lies next to the page (the last one); the rows that
    // were below it move up, the others keep their order.
    const int selected =
        currentIndex() >= 0 && currentIndex() < rows.size() ? rows[currentIndex()] : row;
    for (int i = 0; i < rects.size(); ++i) {
        const int shown = rows[i] == selected ? row : rows[i] < selected ? rows[i] : rows[i] - 1;
        rects[i].moveTop(shown * rowHeight);
    }
    return rects;
}

QSize MultiRowTabBar::sizeHint() const
{
    const QList<QRect> rects = layoutRows(availableWidth());
    int bottom = 0;
    for (const QRect &r : rects)
        bottom = std::max(bottom, r.bottom() + 1);
    return {availableWidth(), bottom};
}

QSize MultiRowTabBar::minimumSizeHint() const
{
    return sizeHint();
}

QRect MultiRowTabBar::rowTabRect(int index) const
{
    const QList<QRect> rects = layoutRows(width());
    return index >= 0 && index < rects.size() ? rects[index] : QRect();
}

void MultiRowTabBar::tabLayoutChange()
{
    QTabBar::tabLayoutChange();
    updateGeometry();
}

void MultiRowTabBar::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    const QList<QRect> rects = layoutRows(width());
    for (int i = 0; i < count(); ++i) {
        QStyleOptionTab option;
        initStyleOption(&option, i);
        option.rect = rects[i];
        // The style's shape, and the caption centred in it: the style's own label would keep
        // its wider padding and cut the caption off.
        painter.drawControl(QStyle::CE_TabBarTabShape, option);
        painter.setPen(option.palette.color(isTabEnabled(i) ? QPalette::Active : QPalette::Disabled,
                                            QPalette::WindowText));
        painter.drawText(option.rect, Qt::AlignCenter | Qt::TextShowMnemonic, option.text);
        // The caption is ours, so is the focus mark the style's label would have drawn: without
        // it a keyboard user cannot see that the tabs hold the focus.
        if (option.state & QStyle::State_HasFocus) {
            QStyleOptionFocusRect focus;
            focus.initFrom(this);
            focus.backgroundColor = option.palette.color(QPalette::Window);
            const QRect caption = painter.fontMetrics().boundingRect(
                option.rect, Qt::AlignCenter | Qt::TextShowMnemonic, option.text);
            focus.rect = caption.adjusted(-2, -1, 2, 1) & option.rect.adjusted(1, 1, -1, -1);
            painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
        }
    }
}

void MultiRowTabBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QList<QRect> rects = layoutRows(width());
    for (int i = 0; i < rects.size(); ++i) {
        if (rects[i].contains(event->position().toPoint()) && isTabEnabled(i)) {
            setCurrentIndex(i);
            return;
        }
    }
}

PageControl::PageControl(QWidget *parent) : QTabWidget(parent)
{
    setTabBar(new MultiRowTabBar(this));
    connect(this, &QTabWidget::currentChanged, tabBar(), qOverload<>(&QWidget::update));
    // The pages' container is placed by the tab widget whenever it lays itself out.
    if (auto *stack = findChild<QStackedWidget *>())
        stack->installEventFilter(this);
}

bool PageControl::eventFilter(QObject *watched, QEvent *event)
{
    // Every page's client area is the design's, whatever frame the style draws around the
    // pages: the rest of the room becomes margin.
    auto *stack = qobject_cast<QStackedWidget *>(watched);
    if (stack && event->type() == QEvent::Resize) {
        const int frame = stack->frameWidth();
        const QRect inside = stack->rect().marginsRemoved(QMargins(frame, frame, frame, frame));
        const int spareWidth = inside.width() - PageSize.width();
        const int spareHeight = inside.height() - PageSize.height();
        const QMargins margins(spareWidth / 2, 0, spareWidth - spareWidth / 2, spareHeight);
        // Setting margins sends a resize event of its own: only when they change.
        if (spareWidth >= 0 && spareHeight >= 0 && stack->contentsMargins() != margins)
            stack->setContentsMargins(margins);
    }
    return QTabWidget::eventFilter(watched, event);
}

void PageControl::setTabIndex(int index)
{
    if (index >= 0 && index < count())
        setCurrentIndex(index);
}

} // namespace lumo
