#include "ybp_wake.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#if defined(__linux__)
#include <sys/eventfd.h>
#endif

int ybp_wake_open(ybp_wake* w) {
    if (!w) {
        errno = EINVAL;
        return 0;
    }
    w->read_fd = w->write_fd = -1;
#if defined(__linux__)
    int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) return 0;
    w->read_fd = w->write_fd = fd;
#else
    int p[2];
    if (pipe(p) != 0) return 0;
    for (int fd : p) {
        if (fcntl(fd, F_SETFD, FD_CLOEXEC) != 0 ||
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
            int saved = errno;
            close(p[0]);
            close(p[1]);
            errno = saved;
            return 0;
        }
    }
    w->read_fd = p[0];
    w->write_fd = p[1];
#endif
    return 1;
}

int ybp_wake_fd(const ybp_wake* w) {
    return w ? w->read_fd : -1;
}

void ybp_wake_signal(ybp_wake* w) {
    if (!w || w->write_fd < 0) return;
    // An eventfd takes an 8-byte count; a pipe takes the same bytes. A full pipe or a counter
    // at its limit is already readable, so a failed write loses nothing.
    uint64_t one = 1;
    ssize_t r;
    do {
        r = write(w->write_fd, &one, sizeof one);
    } while (r < 0 && errno == EINTR);
}

void ybp_wake_close(ybp_wake* w) {
    if (!w) return;
    if (w->write_fd >= 0 && w->write_fd != w->read_fd) close(w->write_fd);
    if (w->read_fd >= 0) close(w->read_fd);
    w->read_fd = w->write_fd = -1;
}
