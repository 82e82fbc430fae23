#pragma once

#include "file_lock.h"

#include <QObject>
#include <QString>
#include <memory>

namespace lumo {

// One running copy per user and desktop session. A later start asks the running copy to
// restore and raise its window, then ends. The socket and a lock file live in a folder only the
// user can reach, and a copy only hands over to, or listens to, a peer of the same user.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    // `key` names the user's desktop session (sessionKey() builds it for the running program);
    // `folder` is where the socket and the lock go (privateFolder() for the running program).
    SingleInstance(QString key, QString folder, QObject *parent = nullptr);
    ~SingleInstance() override;

    static QString sessionKey();
    // The user's runtime folder, or a folder of ours in the user's cache folder, when it is a
    // folder owned by the user that nobody else may enter; empty when there is none.
    static QString privateFolder();

    // True when a running copy took the request; this copy should then end. False makes this
    // copy the running one (it holds the lock) or, when there is nowhere private, a copy of its
    // own.
    bool handOverToRunningCopy();
    // Starts answering later copies; a socket left behind by a crashed copy is replaced.
    bool listen();

Q_SIGNALS:
    void raiseRequested();

private:
    QString m_key;
    QString m_folder;
    // Let go by the system when this copy ends, however it ends.
    std::unique_ptr<fs::FileLock> m_lock; // set while this copy holds it
    QObject *m_listener = nullptr; // the listening end, this system's (single_instance_channel.h)
};

} // namespace lumo
