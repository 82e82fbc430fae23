#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

// Ends the process once something has painted: installed on the application object, it makes a
// probe measure its start up to the first paint and no further. The process ends there, without
// the way out a closing program takes (the window's settings save, the destructors), which is no
// part of the start; with `endProcess` false only the event loop ends, for a probe that goes on.
class FirstPaint : public QObject
{
public:
    explicit FirstPaint(bool endProcess = true) : m_endProcess(endProcess) {}

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        if (!m_endProcess) {
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            return false;
        }
        QTimer::singleShot(0, qApp, [] {
            std::fflush(nullptr);
            std::_Exit(0);
        });
        return false;
    }

private:
    bool m_endProcess;
};
