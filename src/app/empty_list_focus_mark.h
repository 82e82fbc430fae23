#pragma once

#include <QObject>

class QListWidget;

namespace lumo {

// The style's focus frame inside an empty list while it holds the focus. A list draws the focus
// on its current item only: with no item, a keyboard user cannot see that Tab reached it.
class EmptyListFocusMark : public QObject
{
    Q_OBJECT

public:
    // Marks `list` for as long as it lives.
    static void install(QListWidget *list);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit EmptyListFocusMark(QListWidget *list);

    QObject *m_list; // a QListWidget until its destruction begins
};

} // namespace lumo
