#pragma once

#include "file_lock.h"

#include <QString>

namespace lumo {

// One install at a time per install folder, whichever copy of the program runs it: a lock in
// the folder that the system lets go when its holder ends, however it ends, so that a holder
// killed or gone with its machine never holds the folder back, and a process id used again by
// another program means nothing. The file's text (the holder's machine and since when) only
// words the refusal. Let go and the file removed when the object goes.
class InstallLock
{
public:
    // `folder`: the install folder's real path. Throws lumo::Error when another install holds
    // it, something else than a file stands at the lock's name, or the lock cannot be made; the
    // text says what to do.
    explicit InstallLock(const QString &folder);
    ~InstallLock();
    InstallLock(const InstallLock &) = delete;
    InstallLock &operator=(const InstallLock &) = delete;

private:
    QString m_path;
    fs::FileLock m_lock;
};

} // namespace lumo
