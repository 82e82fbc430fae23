#pragma once

// POSIX only: the key files on Linux are read through a descriptor.

#include <cerrno>
#include <cstddef>
#include <sys/types.h>
#include <unistd.h>

namespace lumo::fs {

// Reads from `fd` until `size` bytes are in or the file ends: one read() may hand over less than
// is there (FUSE and network file systems do, and pipes always may), and a short count is no proof
// that the file is short. Returns the count read, or -1 with errno set.
inline ssize_t readFully(int fd, void *buffer, size_t size)
{
    auto *bytes = static_cast<unsigned char *>(buffer);
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, bytes + got, size - got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        got += size_t(n);
    }
    return ssize_t(got);
}

} // namespace lumo::fs
