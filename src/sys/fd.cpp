/*
 * Closes descriptors and opens pipes, returning failures as error numbers, except in reset, which
 * drops them.
 */
#include "sys/fd.h"

#include <unistd.h>

#include <cerrno>

namespace sys {

void Fd::reset(int fd) {
    const int old = std::exchange(fd_, fd);
    if (old < 0 || old == fd) return;
    const int saved = errno;
    ::close(old);
    errno = saved;
}

int Fd::close() {
    // Emptied first, so the destructor never retries a failed close.
    const int fd = release();
    return fd >= 0 && ::close(fd) != 0 ? errno : 0;
}

int OpenPipe(Pipe& p, int flags) {
    int fds[2];
    if (::pipe2(fds, flags) != 0) return errno;
    // Any ends p held before are closed here.
    p.read.reset(fds[0]);
    p.write.reset(fds[1]);
    return 0;
}

}  // namespace sys
