#include "full_disk.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace lumo::test {

int runWithFullDisk(qint64 maxFileBytes, const std::function<int()> &body)
{
#ifdef Q_OS_UNIX
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails instead of killing
        const rlimit limit{rlim_t(maxFileBytes), rlim_t(maxFileBytes)};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::_exit(body());
    }
    int status = -1;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
#else
    // Windows has no per-process file-size limit to stand in for a full disk.
    Q_UNUSED(maxFileBytes);
    Q_UNUSED(body);
    return FullDiskUnavailable;
#endif
}

} // namespace lumo::test
