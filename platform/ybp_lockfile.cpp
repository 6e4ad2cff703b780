/*
 * Takes and releases flock locks on descriptors that ybp_lockfile_open returns. The calls run in
 * order: open, lock, then ybp_lockfile_is_current, because the path may have been given to another
 * inode while the caller waited.
 */
#include "ybp_lockfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "ybp_file.h"

int ybp_lockfile_open(const char* path) {
    if (!path) {
        errno = EINVAL;
        return -1;
    }
    // A FIFO or device in place of the lock file is refused instead of waited on.
    const int fd = ybp_file_open_regular(path, O_RDONLY | O_CREAT, 0644, 1, nullptr);
    if (fd >= 0) ybp_lockfile_share(fd, path);
    return fd;
}

void ybp_lockfile_share(int fd, const char* path) {
    ybp_file_group_bits(fd, path, S_IRGRP);
}

int ybp_lockfile_lock(int fd, int wait) {
    int op = LOCK_EX | (wait ? 0 : LOCK_NB);
    int rc;
    do {
        rc = flock(fd, op);
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? 0 : -1;
}

// Uses lstat, so a symbolic link now at path compares by its own inode and gives 0, as does a
// missing path.
int ybp_lockfile_is_current(int fd, const char* path) {
    struct stat held, named;
    if (!path || fstat(fd, &held) != 0 || lstat(path, &named) != 0) return 0;
    return held.st_dev == named.st_dev && held.st_ino == named.st_ino ? 1 : 0;
}

int ybp_lockfile_unlock(int fd) {
    return flock(fd, LOCK_UN) == 0 ? 0 : -1;
}
