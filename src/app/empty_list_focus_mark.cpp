#include "empty_list_focus_mark.h"

#include <QCoreApplication>
#include <QEvent>
#include <QListWidget>
#include <QPainter>
#include <QStyleOptionFocusRect>

namespace lumo {

EmptyListFocusMark::EmptyListFocusMark(QListWidget *list) : QObject(list), m_list(list)
{
    list->installEventFilter(this);
    list->viewport()->installEventFilter(this);
}

void EmptyListFocusMark::install(QListWidget *list)
{
    new EmptyListFocusMark(list);
}

bool EmptyListFocusMark::eventFilter(QObject *watched, QEvent *event)
{
    // A list being destroyed is a list no more: its focus leaves as its list part is gone.
    auto *list = qobject_cast<QListWidget *>(m_list);
    if (!list)
        return false;
    if (watched == list &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        list->viewport()->update();
        return false;
    }
    if (watched != list->viewport() || event->type() != QEvent::Paint || list->count() > 0 ||
        !list->hasFocus())
        return false;
    // The list paints itself first; the frame goes on top, inside the viewport's edge.
    QWidget *viewport = list->viewport();
    viewport->removeEventFilter(this);
    QCoreApplication::sendEvent(viewport, event);
    viewport->installEventFilter(this);
    QPainter painter(viewport);
    QStyleOptionFocusRect focus;
    focus.initFrom(viewport);
    focus.rect = viewport->rect().adjusted(1, 1, -1, -1);
    focus.backgroundColor = list->palette().color(QPalette::Base);
    list->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, list);
    return true;
}

} // namespace lumo
