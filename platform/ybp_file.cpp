#include "ybp_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace {

void fill_from_stat(const struct stat& st, ybp_file_info* info) {
    info->type = st.st_mode & S_IFMT;
    info->size = st.st_size;
    info->atime = st.st_atim.tv_sec;
    info->mtime = st.st_mtim.tv_sec;
    info->btime = info->mtime;
    info->birth_recorded = 0;
}

}  // namespace

int ybp_file_lstat(const char* path, ybp_file_info* info) {
    if (!path || !info) {
        errno = EINVAL;
        return -1;
    }
    struct statx sx {};
    if (statx(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0) {
        info->type = sx.stx_mode & S_IFMT;
        info->size = static_cast<int64_t>(sx.stx_size);
        info->atime = sx.stx_atime.tv_sec;
        info->mtime = sx.stx_mtime.tv_sec;
        // Some file systems report the birth field without ever having stored it (it reads 0).
        if ((sx.stx_mask & STATX_BTIME) && sx.stx_btime.tv_sec != 0) {
            info->btime = sx.stx_btime.tv_sec;
            info->birth_recorded = 1;
        } else {
            info->btime = info->mtime;
            info->birth_recorded = 0;
        }
        return 0;
    }
    // Kernels or sandboxes without statx: the portable call, without a birth time.
    if (errno != ENOSYS && errno != EPERM) return -1;
    struct stat st {};
    if (lstat(path, &st) != 0) return -1;
    fill_from_stat(st, info);
    return 0;
}
