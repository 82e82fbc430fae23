#pragma once

#include <QObject>

namespace lumo {

// Turns the system's polite requests to end (SIGTERM, SIGHUP, SIGINT on Linux, as a session
// manager or a terminal sends them) into a signal on the GUI thread, so that the program can
// close its window, and save, instead of being killed on the spot.
class Termination : public QObject
{
    Q_OBJECT

public:
    explicit Termination(QObject *parent = nullptr);
    ~Termination() override;

Q_SIGNALS:
    void requested();
};

} // namespace lumo
