#pragma once

#include <QLockFile>
#include <QString>

namespace lumo {

// One install at a time per install folder, whichever copy of the program runs it: a lock file
// in the folder, free again when its holder ends, also when it was killed. A lock file that names
// no holder alive on this machine (empty or unreadable: killed between making and writing it)
// counts as left behind once it is a minute old; one written on another machine is never taken
// over, and the refusal names that machine and the lock's age.
class InstallLock
{
public:
    // `folder`: the install folder's real path. Throws lumo::Error when another install holds it
    // or the lock cannot be made.
    explicit InstallLock(const QString &folder);

private:
    QLockFile m_file;
};

} // namespace lumo
