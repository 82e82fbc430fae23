#include "page_control.h"

#include <QMouseEvent>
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
    // Caption plus the style's own padding; rows are kept low so that the pages keep their room.
    QStyleOptionTab option;
    initStyleOption(&option, index);
    const int padding = style()->pixelMetric(QStyle::PM_TabBarTabHSpace, &option, this);
    return {fontMetrics().horizontalAdvance(tabText(index)) + padding, fontMetrics().height() + 7};
}

QList<QRect> MultiRowTabBar::layoutRows(int width) const
{
    QList<QRect> rects;
    int x = 0, row = 0;
    const int rowHeight = count() > 0 ? tabSizeHint(0).height() : 0;
    for (int i = 0; i < count(); ++i) {
        const int w = std::min(tabSizeHint(i).width(), width);
        if (x > 0 && x + w > width) {
            x = 0;
            ++row;
        }
        rects.append(QRect(x, row * rowHeight, w, rowHeight));
        x += w;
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
        painter.drawControl(QStyle::CE_TabBarTab, option);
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
}

void PageControl::setTabIndex(int index)
{
    if (index >= 0 && index < count())
        setCurrentIndex(index);
}

} // namespace lumo
