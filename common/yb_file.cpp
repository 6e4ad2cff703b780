#include "yb_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "yb_log.h"

int nt_fopen(const char* path, unsigned access, unsigned /*share*/, unsigned flags) {
    if (!path) return YB_INVALID_HANDLE;
    int oflags = O_CLOEXEC;
    bool write = access & YB_GENERIC_WRITE;
    bool read = access & YB_GENERIC_READ;
    if (!write) {
        oflags |= O_RDONLY;
        YB_LOG(9, "Open_existing");
    } else {
        oflags |= read ? O_RDWR : O_WRONLY;
        if (flags & YB_NTF_OPEN_ALWAYS) {
            oflags |= O_CREAT;
            YB_LOG(9, "Open Always");
        } else if (flags & YB_NTF_OPEN_EXISTING) {
            YB_LOG(9, "Open existing");
        } else {
            oflags |= O_CREAT | O_TRUNC;
            YB_LOG(9, "Create Always");
        }
    }
    int fd = open(path, oflags, 0644);
    if (fd < 0) {
        int err = errno;
        YB_LOG(1, "Can't open file %s %u %s", path, static_cast<unsigned>(err), strerror(err));
        errno = err;
        return YB_INVALID_HANDLE;
    }
    YB_LOG(5, "The file is open");
    return fd;
}

int yb_create_path(const char* path, int mode) {
    if (!path || !*path) return 0;
    std::string p = path;
    struct stat st;
    if (stat(p.c_str(), &st) == 0) return 1;
    for (size_t i = 1; i <= p.size(); ++i) {
        if (i < p.size() && p[i] != '/') continue;
        std::string prefix = p.substr(0, i);
        if (prefix.size() >= 2048) return 0;
        if (stat(prefix.c_str(), &st) == 0) continue;
        if (mkdir(prefix.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
            YB_LOG(1, "Error creating path: %s (%s)", prefix.c_str(), strerror(errno));
            return 0;
        }
    }
    return 1;
}
