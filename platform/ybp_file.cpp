/*
 * Opens files and folders so that every check is made on the open descriptor rather than on a path
 * that could change meanwhile. Folders are walked one component at a time from a starting
 * descriptor, and the file openers build on that walk or on a folder opened first. Files are
 * opened non-blocking, tested for their type, and only then put back to blocking mode. Further
 * calls read or hand over owners, and name an open descriptor through its link under /proc.
 * Failures are reported through errno, which is saved across the close() calls made while cleaning
 * up.
 */
#include "ybp_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// Used when statx is not available. struct stat has no birth time, so btime repeats mtime and
// birth_recorded stays 0 to tell the two cases apart.
void fill_from_stat(const struct stat& st, ybp_file_info* info) {
    info->type = st.st_mode & S_IFMT;
    info->perm = st.st_mode & 07777;
    info->size = st.st_size;
    info->atime = st.st_atim.tv_sec;
    info->mtime = st.st_mtim.tv_sec;
    info->btime = info->mtime;
    info->birth_recorded = 0;
}

// The link under /proc that stands for an open descriptor of this process.
std::string fd_link(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace

// Describes the entry itself, so a link is reported as a link. statx is tried first for its birth
// time; only ENOSYS and EPERM lead to lstat, while another error, such as a missing file, is
// final.
int ybp_file_lstat(const char* path, ybp_file_info* info) {
    if (!path || !info) {
        errno = EINVAL;
        return -1;
    }
    struct statx sx {};
    if (statx(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0) {
        info->type = sx.stx_mode & S_IFMT;
        info->perm = sx.stx_mode & 07777;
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

// Opens path and accepts only a regular file. *type becomes non-zero in one case: the open worked
// but found something else, so a caller can tell a wrong kind of file from a failed open.
int ybp_file_open_regular(const char* path, int oflags, unsigned mode, int nofollow,
                          unsigned* type) {
    if (type) *type = 0;
    if (!path) {
        errno = EINVAL;
        return -1;
    }
    // Without O_NONBLOCK, opening a FIFO for reading would wait for a writer before its type could
    // be tested.
    oflags |= O_NONBLOCK | O_CLOEXEC;
    // O_NOFOLLOW concerns the last component only; links among the folders before it are still
    // resolved.
    if (nofollow) oflags |= O_NOFOLLOW;
    int fd;
    do {
        fd = open(path, oflags, static_cast<mode_t>(mode));
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        int e = errno;
        close(fd);
        errno = e;
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        if (type) *type = st.st_mode & S_IFMT;
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    // The flag served the open alone; the caller gets a descriptor with ordinary blocking reads
    // and writes.
    int fl = fcntl(fd, F_GETFL);
    if (fl != -1) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

// Turns an fopen mode into open flags: "r+" gives O_RDWR and needs an existing file, "w" gives
// O_WRONLY, O_CREAT and O_TRUNC, and "a+" gives O_RDWR, O_CREAT and O_APPEND. A link as the last
// component is refused.
FILE* ybp_file_fopen_regular(const char* path, const char* mode, int is_private) {
    if (!mode || !strchr("rwa", mode[0])) {
        errno = EINVAL;
        return nullptr;
    }
    bool plus = strchr(mode, '+') != nullptr;
    int oflags = plus ? O_RDWR : (mode[0] == 'r' ? O_RDONLY : O_WRONLY);
    if (mode[0] == 'w') oflags |= O_CREAT | O_TRUNC;
    if (mode[0] == 'a') oflags |= O_CREAT | O_APPEND;
    int fd = ybp_file_open_regular(path, oflags, is_private ? 0600 : 0644, 1, nullptr);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_nlink > 1) {
        // st starts zeroed, so after a failed fstat the link count is 0 and the errno of fstat is
        // the one reported.
        const int e = st.st_nlink > 1 ? EMLINK : errno;
        close(fd);
        errno = e;
        return nullptr;
    }
    // On success the stream owns the descriptor and fclose closes it; on failure it is still ours
    // to close.
    FILE* f = fdopen(fd, mode);
    if (!f) {
        int e = errno;
        close(fd);
        errno = e;
    }
    return f;
}

// The mask lets a whole st_mode be passed as well as the bare type that ybp_file_open_regular
// stores.
const char* ybp_file_type_name(unsigned type) {
    switch (type & S_IFMT) {
        case S_IFREG:
            return "regular file";
        case S_IFDIR:
            return "folder";
        case S_IFIFO:
            return "FIFO";
        case S_IFSOCK:
            return "socket";
        case S_IFCHR:
        case S_IFBLK:
            return "device";
        case S_IFLNK:
            return "link";
        default:
            return "special file";
    }
}

namespace {

// Whether rest names a component still to open (not only "", "." and slashes).
bool more_components(const char* rest) {
    for (const char* p = rest; *p;) {
        const char* end = strchr(p, '/');
        const size_t len = end ? static_cast<size_t>(end - p) : strlen(p);
        // ".." counts as a component, so the walk goes on to it and refuses it there. For example,
        // "./" gives false, while "./a" gives true.
        if (len > 1 || (len == 1 && *p != '.')) return true;
        p += len;
        if (*p == '/') ++p;
    }
    return false;
}

// A folder on the way that this user may pass but not list (0711): held as a path, never
// followed if it is a link, and refused (ENOTDIR) unless it is a folder. Only passed through:
// the folder a caller gets is always opened for reading.
int pass_through(int dirfd, const std::string& name) {
    // O_PATH needs no read permission on the folder. The descriptor serves as the start of the
    // next openat, which still needs search permission.
    const int fd = openat(dirfd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        close(fd);
        errno = ENOTDIR;
        return -1;
    }
    return fd;
}

}  // namespace

// Opens rel below dirfd, and makes missing folders when create_mode is not negative. Empty
// components and "." are skipped, so "a//./b/" opens a, then b, and an empty rel gives a duplicate
// of dirfd. The result is a new descriptor that the caller closes; dirfd stays open.
int ybp_dir_open_beneath(int dirfd, const char* rel, int create_mode, int flags) {
    if (!rel) {
        errno = EINVAL;
        return -1;
    }
    // The loop closes cur at each step, so it works on a duplicate and leaves the caller's
    // descriptor alone.
    int cur = fcntl(dirfd, F_DUPFD_CLOEXEC, 0);
    if (cur < 0) return -1;
    const char* p = rel;
    while (*p) {
        const char* end = strchr(p, '/');
        size_t len = end ? static_cast<size_t>(end - p) : strlen(p);
        std::string name(p, len);
        // p moves on before the open, because more_components must see only what follows this
        // component.
        p += len;
        if (*p == '/') ++p;
        if (name.empty() || name == ".") continue;
        // ".." could climb above dirfd, so it is refused instead of resolved.
        if (name == "..") {
            close(cur);
            errno = EINVAL;
            return -1;
        }
        int next = openat(cur, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == EACCES && more_components(p)) next = pass_through(cur, name);
        if (next < 0 && errno == ENOENT && create_mode >= 0) {
            const bool made = mkdirat(cur, name.c_str(), static_cast<mode_t>(create_mode)) == 0;
            // EEXIST means another process made the entry after the first openat. It is opened
            // under the same rules, but made stays false and its owner is left as it is.
            if (!made && errno != EEXIST) {
                int e = errno;
                close(cur);
                errno = e;
                return -1;
            }
            next = openat(cur, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            // Only a folder made here is given away; one that was there keeps its owner. A
            // file system without owners (FAT) refuses: the folder is still made and used.
            if (next >= 0 && made && (flags & YBP_DIR_OWNED_AS_PARENT))
                ybp_file_take_owner(next, cur, nullptr);
        }
        int e = errno;
        close(cur);
        if (next < 0) {
            errno = e;
            return -1;
        }
        cur = next;
    }
    return cur;
}

// Splits rel at its last slash: "a/b/c" opens folder "a/b", then file "c" in it, and a plain "c"
// is opened in dirfd itself. A trailing slash leaves an empty name and gives EINVAL.
int ybp_file_open_beneath(int dirfd, const char* rel, int oflags, unsigned mode) {
    if (!rel) {
        errno = EINVAL;
        return -1;
    }
    std::string path(rel);
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") {
        errno = EINVAL;
        return -1;
    }
    // The -1 means that folders are not created, even when oflags holds O_CREAT.
    int dir = ybp_dir_open_beneath(dirfd, folder.c_str(), -1);
    if (dir < 0) return -1;
    int fd;
    do {
        fd = openat(dir, name.c_str(), oflags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                    static_cast<mode_t>(mode));
    } while (fd < 0 && errno == EINTR);
    int e = errno;
    close(dir);
    if (fd < 0) {
        errno = e;
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        e = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        close(fd);
        errno = e;
        return -1;
    }
    int fl = fcntl(fd, F_GETFL);
    if (fl != -1) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

// Walks an absolute path from "/", so a link at any component makes the open fail, not just one at
// the end. The path "/" alone yields the root folder.
int ybp_dir_open_nofollow(const char* path, int create_mode, int flags) {
    if (!path || path[0] != '/') {
        errno = EINVAL;
        return -1;
    }
    const int top = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (top < 0) return -1;
    const int fd = ybp_dir_open_beneath(top, path + 1, create_mode, flags);
    const int e = errno;
    close(top);
    errno = e;
    return fd;
}

namespace {

// Stands for "do not check" in check_entry; passed on to fchown, the same value leaves that id
// unchanged.
constexpr unsigned kAny = static_cast<unsigned>(-1);

// 0 when the open entry passes the check of ybp_file_open_checked, else the errno value that
// says why not.
int check_entry(int fd, unsigned uid) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (!S_ISREG(st.st_mode)) return EINVAL;
    // More than one link means the file also has a name elsewhere; a count of 0 means it was
    // removed after the open. Both are refused.
    if (st.st_nlink != 1) return EMLINK;
    if (uid != kAny && st.st_uid != uid) return EPERM;
    return 0;
}

// Removes whatever is at name of dirfd (an empty folder too). 0, or -1 with errno set.
int remove_entry(int dirfd, const char* name) {
    // The entry is examined first because unlinkat needs AT_REMOVEDIR for a folder and rejects it
    // for anything else. A link is removed, not its target; a folder with contents fails; an entry
    // already gone counts as success.
    struct stat st {};
    if (fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : -1;
    if (unlinkat(dirfd, name, S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) == 0 || errno == ENOENT)
        return 0;
    return -1;
}

int set_blocking(int fd) {
    const int fl = fcntl(fd, F_GETFL);
    if (fl != -1) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

// Sets errno after the close, which could overwrite it. A negative fd is accepted when there is
// nothing to close.
int fail_closed(int fd, int e) {
    if (fd >= 0) close(fd);
    errno = e;
    return -1;
}

}  // namespace

// Opens name directly in dirfd, either as an existing file that passes check_entry or as a new one
// made with O_EXCL. With YBP_CHECKED_REMAKE and O_CREAT, an entry that fails the check is removed
// and replaced; otherwise errno says why it was refused.
int ybp_file_open_checked(int dirfd, const char* name, int oflags, unsigned mode, unsigned uid,
                          unsigned gid, int flags) {
    if (!name || !*name || strchr(name, '/') || !strcmp(name, ".") || !strcmp(name, "..")) {
        errno = EINVAL;
        return -1;
    }
    const bool create = (oflags & O_CREAT) != 0, excl = (oflags & O_EXCL) != 0;
    const bool trunc = (oflags & O_TRUNC) != 0, remake = (flags & YBP_CHECKED_REMAKE) != 0;
    // The creating and truncating flags are held back, so opening an existing entry cannot empty
    // it before it is checked. O_NOCTTY keeps a terminal from becoming the controlling one.
    const int base = (oflags & ~(O_CREAT | O_EXCL | O_TRUNC)) | O_NOFOLLOW | O_NONBLOCK |
                     O_NOCTTY | O_CLOEXEC;
    // Two rounds: the entry found (and removed when it fails), then the file made anew; a
    // third only when another process put an entry there between the two.
    for (int round = 0; round < 3; ++round) {
        if (!excl) {
            int fd;
            do fd = openat(dirfd, name, base);
            while (fd < 0 && errno == EINTR);
            int why = 0;
            if (fd >= 0) {
                why = check_entry(fd, uid);
                if (!why) {
                    // Truncation waits until the entry has passed the check.
                    if (trunc && ftruncate(fd, 0) != 0) return fail_closed(fd, errno);
                    return set_blocking(fd);
                }
                close(fd);
            } else if (errno == ENOENT) {
                if (!create) return -1;
            } else if (errno == ELOOP || errno == ENXIO || errno == EISDIR || errno == EAGAIN ||
                       errno == ETXTBSY) {
                // A link, a FIFO without a reader, a folder opened for writing.
                why = errno == ENXIO || errno == EAGAIN || errno == ETXTBSY ? EINVAL : errno;
            } else {
                return -1;
            }
            if (why) {
                // Without O_CREAT nothing would take the place of a removed entry, so it is left
                // alone.
                if (!remake || !create) {
                    errno = why;
                    return -1;
                }
                if (remove_entry(dirfd, name) != 0) {
                    // Reports why the entry was refused, not why its removal failed.
                    errno = why;
                    return -1;
                }
            }
        }
        int fd;
        // O_EXCL fails on an existing entry, even a dangling link, so a descriptor obtained here
        // belongs to a file this call made.
        do fd = openat(dirfd, name, base | O_CREAT | O_EXCL, static_cast<mode_t>(mode));
        while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            if (errno != EEXIST) return -1;
            // O_EXCL: whatever is there goes, whoever made it; else what another process made
            // meanwhile is checked as found.
            if (excl && (!remake || remove_entry(dirfd, name) != 0)) return fail_closed(-1, EEXIST);
            continue;
        }
        if ((uid != kAny || gid != kAny) && fchown(fd, uid, gid) != 0) {
            const int e = errno;
            // A process that may not give files away keeps what it made.
            if (e != EPERM || geteuid() == 0) {
                // The new file could not get its requested owner, so it is removed rather than
                // left behind under the wrong one.
                unlinkat(dirfd, name, 0);
                return fail_closed(fd, e);
            }
        }
        return set_blocking(fd);
    }
    // Reached when the exclusive creation met an existing entry in all three rounds.
    errno = EEXIST;
    return -1;
}

// Splits path for ybp_file_open_checked: "f" becomes "." and "f", "/f" becomes "/" and "f", and
// "a/b/f" becomes "a/b" and "f". The folder's own last component may not be a link.
int ybp_file_open_checked_path(const char* path, int oflags, unsigned mode, unsigned uid,
                               unsigned gid, int flags) {
    if (!path || !*path) {
        errno = EINVAL;
        return -1;
    }
    const std::string p(path);
    const size_t slash = p.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
    const std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
    int dir;
    do dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    while (dir < 0 && errno == EINTR);
    if (dir < 0) return -1;
    const int fd = ybp_file_open_checked(dir, name.c_str(), oflags, mode, uid, gid, flags);
    const int e = errno;
    close(dir);
    errno = e;
    return fd;
}

// Gives the owner a file should have when it replaces name: that of the existing regular file, or
// that of the folder when name is null, missing, not a regular file or has several links. On
// failure the outputs stay untouched.
int ybp_file_owner_in(int dirfd, const char* name, unsigned* uid, unsigned* gid) {
    struct stat from {};
    // A file of more than one link is not the file in this folder alone (a hard link a user put
    // there to a file of someone else's): its owner is never taken over.
    const bool kept = name && fstatat(dirfd, name, &from, AT_SYMLINK_NOFOLLOW) == 0 &&
                      S_ISREG(from.st_mode) && from.st_nlink == 1;
    if (!kept && fstat(dirfd, &from) != 0) return -1;
    *uid = from.st_uid;
    *gid = from.st_gid;
    return 0;
}

// Builds a path for calls that take no descriptor. With dirfd 5 and "x.db" it is
// "/proc/self/fd/5/x.db": 20 is returned and buf needs 21 bytes. The path works only in this
// process and while dirfd stays open.
int ybp_file_entry_path(int dirfd, const char* name, char* buf, size_t size) {
    if (!name || !*name || strchr(name, '/') || !strcmp(name, ".") || !strcmp(name, "..") ||
        !buf || size == 0) {
        errno = EINVAL;
        return -1;
    }
    const std::string path = fd_link(dirfd) + "/" + name;
    if (path.size() >= size) {
        errno = ERANGE;
        return -1;
    }
    memcpy(buf, path.c_str(), path.size() + 1);
    return static_cast<int>(path.size());
}

// Gives fd the owner that ybp_file_owner_in finds; a null name means the folder's owner. A result
// of 0 does not prove that the owner changed, since a process without root also gets 0.
int ybp_file_take_owner(int fd, int dirfd, const char* name) {
    unsigned uid = 0, gid = 0;
    struct stat now {};
    if (ybp_file_owner_in(dirfd, name, &uid, &gid) != 0 || fstat(fd, &now) != 0) return -1;
    if (now.st_uid == uid && now.st_gid == gid) return 0;
    // A process that is not root may not give a file away: it keeps what it made.
    if (geteuid() != 0) return 0;
    return fchown(fd, uid, gid);
}

int ybp_file_fd_path(int fd, char* buf, size_t size) {
    if (!buf || size == 0) {
        errno = EINVAL;
        return -1;
    }
    const std::string link = fd_link(fd);
    const ssize_t len = readlink(link.c_str(), buf, size - 1);
    if (len < 0) return -1;
    // readlink cuts a long path without an error and adds no zero byte, so a result that fills the
    // space counts as cut. With size 16, a path of 14 bytes is accepted and one of 15 gives
    // ERANGE.
    if (static_cast<size_t>(len) >= size - 1) {
        errno = ERANGE;
        return -1;
    }
    buf[len] = '\0';
    return static_cast<int>(len);
}

// Starts writing the range's changed pages and does not wait for them to reach the disk, so it is
// no substitute for fsync. A len of 0 means up to the end of the file.
void ybp_file_start_writeback(int fd, int64_t offset, int64_t len) {
    sync_file_range(fd, offset, len, SYNC_FILE_RANGE_WRITE);
}

// Unlike dup, this gives a separate read-only open of the same file, with its own offset. Access
// rights are checked again by the open.
int ybp_file_reopen(int fd) {
    if (fd < 0) {
        errno = EBADF;
        return -1;
    }
    const std::string link = fd_link(fd);
    int again;
    do again = open(link.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    while (again < 0 && errno == EINTR);
    return again;
}

// Adds the group bits of mode that the file lacks, for instance after the umask took them: mode
// 0660 turns a 0600 file into 0660. It acts only on a regular file of this user in a set-group-id
// folder of the same group, and otherwise does nothing and reports nothing.
void ybp_file_group_bits(int fd, const char* path, unsigned mode) {
    const mode_t want = static_cast<mode_t>(mode) & S_IRWXG;
    struct stat st, dir;
    if (!want || !path || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != geteuid() || (st.st_mode & want) == want)
        return;
    const std::string name = path;
    const size_t slash = name.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
    if (stat(folder.c_str(), &dir) == 0 && S_ISDIR(dir.st_mode) && (dir.st_mode & S_ISGID) &&
        dir.st_gid == st.st_gid)
        fchmod(fd, (st.st_mode & 07777) | want);
}
