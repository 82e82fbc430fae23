#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

// Ends the application once something has painted: installed on the application object, it
// makes a probe measure its start up to the first paint and no further.
class FirstPaint : public QObject
{
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return false;
    }
};
