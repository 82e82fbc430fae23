#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace lumo {

// One running copy per user and desktop session. A later start asks the running copy to
// restore and raise its window, then ends.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    // `key` names the user's desktop session; sessionKey() builds it for the running program.
    explicit SingleInstance(QString key, QObject *parent = nullptr);
    ~SingleInstance() override;

    static QString sessionKey();

    // True when a running copy took the request; this copy should then end.
    bool handOverToRunningCopy();
    // Starts answering later copies; a socket left behind by a crashed copy is replaced.
    bool listen();

Q_SIGNALS:
    void raiseRequested();

private:
    QString m_key;
    QLocalServer *m_server = nullptr;
};

} // namespace lumo
