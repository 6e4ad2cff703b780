#include "yb_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "yb_fault.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_string.h"
#include "yb_xerror.h"
#include "ybp_file.h"
#include "ybp_lockfile.h"
#include "ybp_volume.h"

namespace {

constexpr char kSep = '/';
// Paths reach the platform through a buffer of 2048 units, terminator included.
constexpr size_t kPathUnits = 2048;
constexpr size_t kCopyChunk = 66560;
constexpr size_t kPluginPrefixMax = 76;
constexpr const char* kNoBackupMarker = "KELNO.NO";

bool is_virtual_root(const char* path) {
    return path[0] == kSep && path[1] == '\0';
}

// Keeps errno across the log calls made on a failure path, so callers read the OS's error.
class ErrnoKeeper {
public:
    ErrnoKeeper() : saved_(errno) {}
    ~ErrnoKeeper() { errno = saved_; }
    int value() const { return saved_; }

private:
    int saved_;
};

// UTF-16 units needed by the UTF-8 text, or -1 when it is not valid UTF-8 (overlong forms,
// surrogates and code points past U+10FFFF are invalid).
long utf16_units(const char* text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    long units = 0;
    while (*s) {
        unsigned c = *s;
        int extra;
        unsigned cp;
        if (c < 0x80) {
            extra = 0;
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return -1;
        }
        for (int i = 1; i <= extra; ++i) {
            if ((s[i] & 0xC0) != 0x80) return -1;
            cp = (cp << 6) | (s[i] & 0x3F);
        }
        static const unsigned kMin[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
        units += cp >= 0x10000 ? 2 : 1;
        s += extra + 1;
    }
    return units;
}

// A path goes to the platform only when it fits its buffer and, taken as UTF-8, is valid UTF-8.
// Logs the failure under the caller's name and sets errno.
bool path_usable(const char* func, const char* path, int utf8) {
    long units = utf8 ? utf16_units(path) : static_cast<long>(strlen(path));
    if (units >= 0 && static_cast<size_t>(units) < kPathUnits) return true;
    int err = units < 0 ? EILSEQ : ENAMETOOLONG;
    YB_LOG_AS(func, path[0] == kSep ? 3 : 1,
              "Failed to map the UTF-8 string '%s' to a Unicode string: '%d'", path, err);
    YB_FAILLINE();
    errno = err;
    return false;
}

// dir and name joined with the separator; the virtual root takes volume names (absolute)
// as they are.
std::string join(const char* dir, const char* name) {
    if (is_virtual_root(dir)) return name[0] == kSep ? std::string(name) : std::string("/") + name;
    std::string out = dir;
    out += kSep;
    out += name;
    return out;
}

bool is_dot_entry(const char* name) {
    return !strcmp(name, ".") || !strcmp(name, "..");
}

// Every run of separators becomes one; a leading and a trailing separator stay.
void collapse_separators(char* path) {
    char* out = path;
    for (const char* in = path; *in; ++in) {
        if (*in == kSep && out > path && out[-1] == kSep) continue;
        *out++ = *in;
    }
    *out = '\0';
}

// The entry's metadata in the stat record: type only in st_mode, the full 64-bit size, and the
// creation time in st_ctime.
void fill_stat(const ybp_file_info& fi, struct stat* st) {
    st->st_mode = static_cast<mode_t>(fi.type);
    st->st_size = static_cast<off_t>(fi.size);
    st->st_atime = static_cast<time_t>(fi.atime);
    st->st_mtime = static_cast<time_t>(fi.mtime);
    st->st_ctime = static_cast<time_t>(fi.btime);
}

int open_retry(const char* path, int oflags, mode_t mode) {
    int fd;
    do {
        fd = open(path, oflags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// A listing built from names, each copied into its node; NULL when no memory.
sfdesc* make_listing(const std::vector<std::string>& names) {
    auto* desc = static_cast<sfdesc*>(yb_malloc(sizeof(sfdesc)));
    if (!desc) return nullptr;
    desc->psfhead = nullptr;
    desc->psfcur = nullptr;
    sfnode** tail = &desc->psfhead;
    for (const auto& name : names) {
        auto* node = static_cast<sfnode*>(yb_malloc(sizeof(sfnode)));
        char* copy = node ? yb_mem_copy(name.c_str()) : nullptr;
        if (!copy) {
            yb_free(node);
            yb_closedir(desc);
            return nullptr;
        }
        node->pfnext = nullptr;
        node->pfname = copy;
        *tail = node;
        tail = &node->pfnext;
    }
    desc->psfcur = desc->psfhead;
    return desc;
}

// Sum of the regular files of dir (and below, when recursive); clears *ok for every folder that
// cannot be listed and never sets it, so one failure deep down survives the walk. Links are
// not followed, so a link loop cannot make the walk endless.
uint64_t directory_size(const char* dir, int recursive, int* ok) {
    sfdesc* listing = yb_opendir(dir);
    if (!listing) {
        ErrnoKeeper keep;
        YB_LOG_AS("yb_file_get_directory_size", 5, "Can't open directory %s %s", dir,
                  strerror(keep.value()));
        *ok = 0;
        return 0;
    }
    uint64_t total = 0;
    for (char* name; (name = yb_readdir(listing));) {
        if (is_dot_entry(name)) continue;
        std::string full = join(dir, name);
        // The root file system's mount point is the virtual root itself: not a subfolder.
        if (is_virtual_root(full.c_str())) continue;
        struct stat st {};
        if (NTstat(full.c_str(), &st, 1) != 0) continue;
        if (st.st_mode == YB_S_IFREG) {
            total += static_cast<uint64_t>(st.st_size);
        } else if (st.st_mode == YB_S_IFDIR && recursive) {
            total += directory_size(full.c_str(), recursive, ok);
        }
    }
    yb_closedir(listing);
    YB_LOG_AS("yb_file_get_directory_size", 5, "%s dir_size is %llu", dir,
              static_cast<unsigned long long>(total));
    return total;
}

std::string lock_path(const char* name) {
    return std::string(name) + ".lck";
}

}  // namespace

// ---- Path text ------------------------------------------------------------------------------

void todosdir(char* path) {
    YB_LOG(9, "Entering");
    if (!path) return;
    collapse_separators(path);
    YB_LOG(9, "Normal end");
}

void tounixdir(char* path) {
    YB_LOG(9, "Entering");
    if (!path) return;
    collapse_separators(path);
    YB_LOG(9, "Normal end");
}

char* todosprint(const char* path) {
    YB_LOG(9, "Entering");
    if (!path) {
        YB_BADEND(9);
        return nullptr;
    }
    // The fixed 2048-byte result of old is kept as a minimum; a longer path gets the room it
    // needs instead of running past the end.
    size_t size = std::max(kPathUnits, strlen(path) + 1);
    auto* out = static_cast<char*>(yb_malloc(size));
    if (!out) {
        YB_BADEND(1);
        return nullptr;
    }
    strcpy(out, path);
    collapse_separators(out);
    YB_LOG(9, "Normal end");
    return out;
}

int yb_file_get_ext(const char* path, char* buf, size_t size) {
    YB_LOG(9, "Entering");
    if (!path || !buf) {
        YB_BADEND(9);
        return 0;
    }
    memset(buf, 0, size);
    const char* dot = strrchr(path, '.');
    if (!dot || !dot[1] || strlen(dot + 1) >= size) {
        YB_BADEND(9);
        return 0;
    }
    memcpy(buf, dot + 1, strlen(dot + 1));
    yb_str_tolower(buf);
    YB_LOG(9, "Normal end");
    return 1;
}

int yb_file_get_plugintype(const char* path) {
    YB_LOG(9, "Entering");
    if (!path) return YB_PLUGIN_NONE;
    if (path[0] == kSep) return YB_PLUGIN_FILE;
    const char* colon = strchr(path, ':');
    size_t len = colon ? static_cast<size_t>(colon - path) : strlen(path);
    if (len >= kPluginPrefixMax) return YB_PLUGIN_NONE;
    std::string prefix(path, len);
    int type = prefix == "PICASA" ? YB_PLUGIN_PICASA
               : prefix == "FILE" ? YB_PLUGIN_FILE
                                  : YB_PLUGIN_NONE;
    YB_LOG(9, "Normal end");
    return type;
}

int yb_file_get_directory(const char* path, char* out) {
    YB_LOG(9, "Entering");
    if (!path || !*path || !out) {
        YB_BADEND(9);
        return 0;
    }
    if (is_virtual_root(path)) {
        out[0] = '\0';
        return 1;
    }
    const char* last = strrchr(path, kSep);
    size_t len = !last ? 1 : last == path ? 1 : static_cast<size_t>(last - path);
    memmove(out, path, len);
    out[len] = '\0';
    YB_LOG(9, "Normal end");
    return 1;
}

int yb_file_get_name(const char* path, char* out) {
    YB_LOG(9, "Entering");
    if (!path || !*path || !out) {
        YB_BADEND(9);
        return 0;
    }
    if (is_virtual_root(path)) {
        strcpy(out, "/");
        return 1;
    }
    const char* last = strrchr(path, kSep);
    if (!last) {
        YB_BADEND(9);
        return 0;
    }
    memmove(out, last + 1, strlen(last + 1) + 1);
    YB_LOG(9, "Normal end");
    return 1;
}

int yb_file_is_single_name(const char* name) {
    return name && *name && !strchr(name, kSep) && strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

int yb_file_has_dotdot(const char* path) {
    if (!path) return 0;
    for (const char* p = path; *p;) {
        const char* end = strchr(p, kSep);
        size_t len = end ? static_cast<size_t>(end - p) : strlen(p);
        if (len == 2 && p[0] == '.' && p[1] == '.') return 1;
        if (!end) break;
        p = end + 1;
    }
    return 0;
}

int yb_file_get_fullname(const char* dir, const char* name, char* buf, size_t size) {
    YB_LOG(9, "Entering");
    if (!dir || !name || !buf || strlen(dir) + strlen(name) + 1 >= size) {
        YB_BADEND(9);
        return 0;
    }
    std::string full;
    if (is_virtual_root(dir))
        full = join(dir, name);
    else if (!*name)
        full = dir;
    else if (!*dir)
        full = name;
    else
        full = join(dir, name);
    memcpy(buf, full.c_str(), full.size() + 1);
    YB_LOG(9, "Normal end");
    return 1;
}

// ---- POSIX emulations -----------------------------------------------------------------------

namespace {

// NTstat, and the entry's permission bits in *perm when perm is given.
int stat_entry_bits(const char* path, struct stat* st, int utf8, unsigned* perm) {
    YB_LOG_AS("NTstat", 9, "Entering");
    if (!path || !st) {
        YB_BADEND_AS("NTstat", 9);
        errno = EINVAL;
        return -1;
    }
    if (is_virtual_root(path)) {
        memset(st, 0, sizeof *st);
        st->st_mode = YB_S_IFDIR;
        st->st_atime = st->st_mtime = st->st_ctime = time(nullptr);
        if (perm) {
            struct stat real {};
            *perm = lstat("/", &real) == 0 ? real.st_mode & 07777 : 0755;
        }
        YB_LOG_AS("NTstat", 9, "Normal end");
        return 0;
    }
    if (!path_usable("NTstat", path, utf8)) return -1;
    ybp_file_info fi{};
    if (ybp_file_lstat(path, &fi) != 0) {
        ErrnoKeeper keep;
        YB_LOG_AS("NTstat", 3, "Composant doesn't exist %s error: %d", path, keep.value());
        YB_FAILLINE();
        return -1;
    }
    fill_stat(fi, st);
    if (perm) *perm = fi.perm;
    YB_LOG_AS("NTstat", 9, "attributes are %d", static_cast<int>(st->st_mode));
    YB_LOG_AS("NTstat", 9, "Normal end");
    return 0;
}

}  // namespace

int NTstat(const char* path, struct stat* st, int utf8) {
    return stat_entry_bits(path, st, utf8, nullptr);
}

int yb_file_stat_perm(const char* path, struct stat* st, unsigned* perm) {
    return stat_entry_bits(path, st, 1, perm);
}

int yb_stat(const char* path, struct stat* st) {
    return NTstat(path, st, 1);
}

int NTunlink(const char* path, int utf8) {
    YB_LOG(8, "Entering");
    if (!path) {
        YB_BADEND(1);
        errno = EINVAL;
        return -1;
    }
    if (!path_usable(__func__, path, utf8)) return -1;
    struct stat st {};
    if (NTstat(path, &st, utf8) != 0) {
        // Missing is success (removing twice is harmless); anything else was not removed.
        if (errno == ENOENT || errno == ENOTDIR) {
            YB_LOG(8, "normal end");
            return 0;
        }
        ErrnoKeeper keep;
        YB_LOG(1, "Bad end unlinking %s", path);
        return -1;
    }
    bool dir = st.st_mode == YB_S_IFDIR;
    if ((dir ? rmdir(path) : unlink(path)) != 0) {
        ErrnoKeeper keep;
        YB_LOG(1, dir ? "Can't remove directory %s" : "Can't remove file %s", path);
        YB_LOG(1, "Bad end unlinking %s", path);
        YB_FAILLINE();
        return -1;
    }
    YB_LOG(8, "Normal end");
    return 0;
}

int NTlink(const char* src, const char* dst) {
    YB_LOG(8, "Entering");
    if (!src || !dst) {
        YB_BADEND(1);
        errno = EINVAL;
        return -1;
    }
    struct stat st;
    if (lstat(src, &st) != 0) {
        ErrnoKeeper keep;
        YB_LOG(1, "The source %s doesn't exist", src);
        YB_BADEND(1);
        return -1;
    }
    int fd = open_retry(dst, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        ErrnoKeeper keep;
        if (keep.value() == EEXIST)
            YB_LOG(1, "The destination %s already exist", dst);
        else
            YB_LOG(1, "Can't create link %d", keep.value());
        YB_BADEND(1);
        return -1;
    }
    bool ok = yb_file_write_all(fd, src, strlen(src));
    int err = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        unlink(dst);
        YB_LOG(1, "Can't create link %d", err);
        YB_BADEND(1);
        errno = err;
        return -1;
    }
    YB_LOG(7, "The link is created");
    return 0;
}

int NTchown(const char* /*path*/, uid_t /*owner*/, gid_t /*group*/) {
    YB_LOG(0, "Not implemented on windows");
    return 0;
}

int NTchmod(const char* path, mode_t mode) {
    YB_LOG(8, "Entering");
    if (!path) {
        YB_BADEND(1);
        errno = EINVAL;
        return -1;
    }
    if (!path_usable(__func__, path, 1)) return -1;
    if (chmod(path, mode) != 0) {
        ErrnoKeeper keep;
        YB_BADEND(1);
        return -1;
    }
    YB_LOG(8, "Normal end");
    return 0;
}

int NTutime(const char* path, const struct utimbuf* times) {
    YB_LOG(8, "Entering");
    if (!path) {
        YB_BADEND(1);
        errno = EINVAL;
        return -1;
    }
    if (!path_usable(__func__, path, 1)) return -1;
    struct stat st;
    if (stat(path, &st) != 0) {
        ErrnoKeeper keep;
        YB_LOG(1, "Failed to open file %s error '%s'", path, strerror(keep.value()));
        YB_BADEND(1);
        return -1;
    }
    struct timespec ts[2];
    if (times) {
        ts[0] = {times->actime, 0};
        ts[1] = {times->modtime, 0};
    } else {
        ts[0] = ts[1] = {0, UTIME_NOW};
    }
    if (utimensat(AT_FDCWD, path, ts, 0) != 0) {
        ErrnoKeeper keep;
        YB_LOG(1, "Can't set file time %s %u %s", path, static_cast<unsigned>(keep.value()),
               strerror(keep.value()));
        YB_BADEND(1);
        return -1;
    }
    YB_LOG(8, "Normal end");
    return 0;
}

int yb_mkdir(const char* path, int mode) {
    YB_LOG(8, "Entering");
    if (!path || !*path) {
        YB_BADEND(1);
        errno = EINVAL;
        return -1;
    }
    if (!path_usable(__func__, path, 1)) return -1;
    // The owner keeps full access whatever the caller passed, so the folder stays usable.
    mode_t m = (static_cast<mode_t>(mode) & 0777) | S_IRWXU;
    if (mkdir(path, m) != 0) {
        int err = errno;
        struct stat st;
        if (err == EEXIST && stat(path, &st) == 0 && S_ISDIR(st.st_mode)) {
            YB_LOG(8, "Normal end");
            return 0;
        }
        errno = err;
        ErrnoKeeper keep;
        YB_LOG(0, "CreateDirectoryW(%s) failed: '%d'", path, keep.value());
        YB_FAILLINE();
        return -1;
    }
    YB_LOG(8, "Normal end");
    return 0;
}

int yb_create_path(const char* path, int mode) {
    YB_LOG(8, "Entering");
    if (!path || !*path) {
        YB_BADEND(1);
        return 0;
    }
    if (!path_usable(__func__, path, 1)) return 0;
    std::string p = path;
    struct stat st;
    if (stat(p.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            YB_LOG(8, "Normal end");
            return 1;
        }
        YB_LOG(1, "Error creating path: %s (%s)", path, strerror(ENOTDIR));
        YB_BADEND(1);
        return 0;
    }
    // Each prefix ending before a separator, from the first component on; the folders above
    // the last one get the default mode, as mkdir -p gives them.
    for (size_t i = 1; i < p.size(); ++i) {
        if (p[i] != kSep || p[i - 1] == kSep) continue;
        std::string prefix = p.substr(0, i);
        if (prefix.size() >= kPathUnits) {
            YB_BADEND(1);
            return 0;
        }
        if (stat(prefix.c_str(), &st) == 0) continue;
        if (yb_mkdir(prefix.c_str(), 0777) != 0) {
            ErrnoKeeper keep;
            YB_LOG(1, "Error creating path: %s (%s)", prefix.c_str(), strerror(keep.value()));
            YB_BADEND(1);
            return 0;
        }
    }
    if (stat(p.c_str(), &st) != 0 && yb_mkdir(p.c_str(), mode) != 0) {
        ErrnoKeeper keep;
        YB_LOG(1, "Error creating path: %s (%s)", path, strerror(keep.value()));
        YB_BADEND(1);
        return 0;
    }
    if (stat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        YB_LOG(1, "Error creating path: %s (%s)", path, strerror(ENOTDIR));
        YB_BADEND(1);
        return 0;
    }
    YB_LOG(8, "Normal end");
    return 1;
}

int nt_fopen(const char* path, unsigned access, unsigned /*share*/, unsigned flags) {
    YB_LOG(8, "Entering");
    if (!path) {
        YB_BADEND(1);
        errno = EINVAL;
        return YB_INVALID_HANDLE;
    }
    if (!path_usable(__func__, path, 1)) return YB_INVALID_HANDLE;
    int oflags = 0;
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
    unsigned type = 0;
    int fd = ybp_file_open_regular(path, oflags, 0644, (flags & YB_NTF_NOFOLLOW) != 0, &type);
    if (fd < 0) {
        ErrnoKeeper keep;
        if (type)
            YB_LOG(1, "Can't open file %s: it is a %s, not a regular file", path,
                   ybp_file_type_name(type));
        else if (keep.value() == ELOOP && (flags & YB_NTF_NOFOLLOW))
            YB_LOG(1, "Can't open file %s: it is a symbolic link", path);
        else
            YB_LOG(1, "Can't open file %s %u %s", path, static_cast<unsigned>(keep.value()),
                   strerror(keep.value()));
        YB_FAILLINE();
        return YB_INVALID_HANDLE;
    }
    YB_LOG(5, "The file is open");
    return fd;
}

// ---- Queries --------------------------------------------------------------------------------

int yb_file_exist(const char* path) {
    YB_LOG(8, "Entering");
    if (!path) return 0;
    struct stat st {};
    int found = NTstat(path, &st, 1) == 0;
    YB_LOG(8, "Normal end");
    return found;
}

int yb_file_parent_exist(const char* path) {
    YB_LOG(8, "Entering");
    if (!path) return 0;
    std::vector<char> parent(strlen(path) + 2);
    if (!yb_file_get_directory(path, parent.data())) return 0;
    int found = yb_file_exist(parent.data());
    YB_LOG(8, "Normal end");
    return found;
}

int yb_file_is_file(const char* path) {
    YB_LOG(8, "Entering");
    if (!path || !*path || is_virtual_root(path)) return 0;
    struct stat st {};
    int is_file = NTstat(path, &st, 1) == 0 && st.st_mode == YB_S_IFREG;
    YB_LOG(8, "Normal end");
    return is_file;
}

int yb_file_is_dir(const char* path) {
    YB_LOG(8, "Entering");
    if (!path || !*path) return 0;
    if (is_virtual_root(path)) return 1;
    struct stat st {};
    int is_dir = NTstat(path, &st, 1) == 0 && st.st_mode == YB_S_IFDIR;
    YB_LOG(8, "Normal end");
    return is_dir;
}

time_t yb_file_getmtime(const char* path) {
    YB_LOG(8, "Entering");
    if (!path || !path_usable(__func__, path, 1)) return 0;
    ybp_file_info fi{};
    if (ybp_file_lstat(path, &fi) != 0) {
        ErrnoKeeper keep;
        YB_LOG(3, "Error %d", keep.value());
        YB_FAILLINE();
        return 0;
    }
    time_t t = static_cast<time_t>(std::max(fi.btime, fi.mtime));
    // Callers compare this value with local-time clock readings, as they always have.
    struct tm local;
    if (!localtime_r(&t, &local)) return t;
    YB_LOG(8, "Normal end");
    return t + local.tm_gmtoff;
}

int yb_file_touch(const char* path) {
    YB_LOG(8, "Entering");
    int fd = nt_fopen(path, YB_GENERIC_WRITE, YB_FILE_SHARE_WRITE, YB_NTF_OPEN_ALWAYS);
    if (fd == YB_INVALID_HANDLE) {
        YB_BADEND(1);
        return 0;
    }
    const struct timespec ts[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
    int rc = futimens(fd, ts);
    close(fd);
    if (rc != 0) {
        YB_BADEND(1);
        return 0;
    }
    YB_LOG(8, "Normal end");
    return 1;
}

int is_backup_dir(const char* dir) {
    YB_LOG(8, "Entering");
    if (!dir) return 1;
    std::string marker = join(dir, kNoBackupMarker);
    int backup = yb_file_exist(marker.c_str()) ? 0 : 1;
    YB_LOG(5, "Return %s", backup ? "TRUE" : "FALSE");
    return backup;
}

int yb_file_get_drive_type(const char* path) {
    YB_LOG(8, "Entering");
    if (!path || path[0] != kSep) return YB_DRIVE_UNKNOWN;
    int type = ybp_volume_type(path);
    YB_LOG(8, "Normal end");
    return type;
}

int yb_file_volume_exist(const char* path) {
    YB_LOG(8, "Entering");
    if (!path || path[0] != kSep) return 0;
    std::string volume = ybp_volume_of(path);
    if (volume.empty()) return 0;
    struct stat st {};
    int found = NTstat(volume.c_str(), &st, 1) == 0;
    YB_LOG(8, "Normal end");
    return found;
}

yb_list* yb_file_list_volume(void) {
    YB_LOG(8, "Entering");
    PLIST list = yb_list_newlist();
    if (!list) {
        YB_BADEND(1);
        return nullptr;
    }
    std::vector<std::string> points;
    if (ybp_volume_list(&points) != 0) {
        yb_list_del(list);
        YB_BADEND(1);
        return nullptr;
    }
    for (const auto& point : points) {
        YB_LOG(8, "adding: %s", point.c_str());
        PELEM elem = yb_list_addelem(list, nullptr);
        if (!elem || !yb_list_modprop(elem, "NAME", point.c_str())) {
            yb_list_del(list);
            YB_BADEND(1);
            return nullptr;
        }
    }
    YB_LOG(8, "Normal end");
    return list;
}

// ---- Directories ----------------------------------------------------------------------------

sfdesc* yb_opendir(const char* dir) {
    YB_LOG(8, "Entering");
    if (!dir || !*dir) {
        YB_BADEND(1);
        errno = EINVAL;
        return nullptr;
    }
    std::vector<std::string> names;
    if (is_virtual_root(dir)) {
        YB_LOG(1, "Listing volume");
        PLIST volumes = yb_file_list_volume();
        if (!volumes) {
            YB_BADEND(1);
            return nullptr;
        }
        yb_list_display(volumes, "volume list", 0);
        bool ok = true;
        for (PELEM e = volumes->phead; e; e = e->pnext) {
            const char* name = yb_list_getprop(e, "NAME");
            if (!name) {
                ok = false;
                break;
            }
            YB_LOG(8, "Got added: %s", name);
            names.emplace_back(name);
        }
        yb_list_del(volumes);
        if (!ok) {
            YB_BADEND(1);
            return nullptr;
        }
    } else {
        if (!path_usable(__func__, dir, 1)) return nullptr;
        YB_LOG(3, "myopendir of %s", dir);
        std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(dir), closedir);
        if (!d) {
            ErrnoKeeper keep;
            YB_LOG(1, "FindfirstFile: error: %d", keep.value());
            YB_FAILLINE();
            return nullptr;
        }
        while (true) {
            errno = 0;
            struct dirent* ent = readdir(d.get());
            if (!ent) {
                if (errno != 0) {
                    ErrnoKeeper keep;
                    YB_LOG(1, "FindfirstFile: error: %d", keep.value());
                    YB_FAILLINE();
                    return nullptr;
                }
                break;
            }
            // A name that is not UTF-8 cannot travel as a path of this system; it is left out
            // alone rather than losing the whole folder.
            if (utf16_units(ent->d_name) < 0) {
                YB_LOG(1, "Failed to map the Unicode string '%s' to a UTF-8 string: '%d'",
                       ent->d_name, EILSEQ);
                YB_FAILLINE();
                continue;
            }
            YB_LOG(9, "Found : %s", ent->d_name);
            names.emplace_back(ent->d_name);
        }
    }
    sfdesc* listing = make_listing(names);
    if (!listing) {
        YB_BADEND(1);
        errno = ENOMEM;
        return nullptr;
    }
    YB_LOG(8, "Normal end");
    return listing;
}

char* yb_readdir(sfdesc* listing) {
    YB_LOG(9, "Entering");
    if (!listing || !listing->psfcur) return nullptr;
    sfnode* node = listing->psfcur;
    listing->psfcur = node->pfnext;
    YB_LOG(9, "Return: '%s'", node->pfname);
    return node->pfname;
}

void yb_closedir(sfdesc* listing) {
    YB_LOG(9, "Entering");
    if (!listing) return;
    for (sfnode* node = listing->psfhead; node;) {
        sfnode* next = node->pfnext;
        yb_free(node->pfname);
        yb_free(node);
        node = next;
    }
    yb_free(listing);
    YB_LOG(9, "Normal end");
}

namespace {
// Removes the regular files directly in dir and, with into_subfolders, those below each of its
// subdirectories through yb_file_remove_dir; directories stay. The number of files removed
// directly in dir, or -1 (traced under caller) when dir is "/" or cannot be listed.
int remove_files_of(const char* dir, bool into_subfolders, const char* caller) {
    // The virtual root lists every volume: removing "its" files would empty the machine.
    if (!dir || is_virtual_root(dir)) {
        YB_BADEND_AS(caller, 1);
        return -1;
    }
    sfdesc* listing = yb_opendir(dir);
    if (!listing) {
        YB_BADEND_AS(caller, 1);
        return -1;
    }
    int count = 0;
    for (char* name; (name = yb_readdir(listing));) {
        if (is_dot_entry(name)) continue;
        std::string full = join(dir, name);
        struct stat st {};
        if (NTstat(full.c_str(), &st, 1) != 0) continue;
        if (st.st_mode == YB_S_IFREG) {
            ++count;
            NTunlink(full.c_str(), 1);
        } else if (into_subfolders && st.st_mode == YB_S_IFDIR) {
            yb_file_remove_dir(full.c_str());
        }
    }
    yb_closedir(listing);
    return count;
}
}  // namespace

int yb_file_remove_dir(const char* dir) {
    YB_LOG(8, "Entering");
    int count = remove_files_of(dir, true, __func__);
    if (count < 0) return 0;
    YB_LOG(8, "Normal end");
    return 1 + count;
}

int yb_file_remove_file(const char* dir) {
    YB_LOG(8, "Entering");
    int count = remove_files_of(dir, false, __func__);
    if (count < 0) return 0;
    YB_LOG(8, "Normal end");
    return count;
}

uint64_t yb_file_get_directory_size(const char* dir, int recursive, int* ok) {
    YB_LOG(8, "Entering");
    if (!dir) return 0;
    int local_ok = 1;
    uint64_t total = directory_size(dir, recursive, &local_ok);
    if (ok) *ok = local_ok;
    YB_LOG(8, "Normal end");
    return total;
}

int yb_file_copy_file(const char* src, const char* dst, int* code) {
    YB_LOG(8, "Entering");
    int ignored;
    if (!code) code = &ignored;
    *code = YB_CODE_OK;
    if (!src || !dst) {
        *code = YB_CODE_KO;
        YB_BADEND(1);
        return 0;
    }
    auto open_failed = [&](const char* path) {
        ErrnoKeeper keep;
        YB_LOG(3, "Open file %s: %s", path, strerror(keep.value()));
        if (keep.value() == ENOSPC) {
            *code = YB_CODE_FS_FULL;
            YB_LOG(1, "File system full");
        } else {
            *code = YB_CODE_CANT_OPEN_FILE;
        }
        YB_BADEND(1);
        return 0;
    };
    int in = nt_fopen(src, YB_GENERIC_READ, 0, 0);
    if (in == YB_INVALID_HANDLE) return open_failed(src);
    struct stat sst {
    }, dst_st{};
    if (fstat(in, &sst) != 0 || S_ISDIR(sst.st_mode)) {
        if (S_ISDIR(sst.st_mode)) errno = EISDIR;
        int rc = open_failed(src);
        close(in);
        return rc;
    }
    // Truncating the destination would destroy the source when both name one file.
    if (stat(dst, &dst_st) == 0 && dst_st.st_dev == sst.st_dev && dst_st.st_ino == sst.st_ino) {
        close(in);
        *code = YB_CODE_KO;
        YB_LOG(1, "The source and the destination are the same file: %s", dst);
        YB_BADEND(1);
        return 0;
    }
    if (!path_usable(__func__, dst, 1)) {
        close(in);
        return open_failed(dst);
    }
    int out = open_retry(dst, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, sst.st_mode & 0777);
    if (out < 0) {
        int rc = open_failed(dst);
        close(in);
        return rc;
    }
    std::unique_ptr<char[]> buf(new (std::nothrow) char[kCopyChunk]);
    bool ok = buf != nullptr;
    while (ok) {
        ssize_t n = read(in, buf.get(), kCopyChunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ErrnoKeeper keep;
            *code = YB_CODE_KO;
            YB_LOG(1, "Can't read file %s %s", src, strerror(keep.value()));
            ok = false;
            break;
        }
        if (n == 0) break;
        if (!yb_file_write_all(out, buf.get(), static_cast<size_t>(n))) {
            ok = false;
            break;
        }
    }
    int write_err = errno;
    bool write_failed = buf && !ok && *code == YB_CODE_OK;
    // A delayed write error (network file systems, quotas) shows up only at close.
    if (close(out) != 0 && ok) {
        ok = false;
        write_failed = true;
        write_err = errno;
    }
    close(in);
    if (write_failed) {
        if (write_err == ENOSPC || write_err == EDQUOT) {
            *code = YB_CODE_FS_FULL;
            YB_LOG(1, "File system full");
        } else {
            *code = YB_CODE_KO;
            YB_LOG(1, "Error writing in the file");
        }
    }
    if (!ok) {
        YB_BADEND(1);
        return 0;
    }
    YB_LOG(8, "Normal end");
    return 1;
}

int yb_file_copy_dir(const char* src, const char* dst) {
    YB_LOG(8, "Entering");
    if (!src || !dst) {
        YB_BADEND(1);
        return 0;
    }
    sfdesc* listing = yb_opendir(src);
    if (!listing) {
        ErrnoKeeper keep;
        YB_LOG(5, "Can't open directory %s %s", src, strerror(keep.value()));
        YB_BADEND(1);
        return 0;
    }
    for (char* name; (name = yb_readdir(listing));) {
        if (is_dot_entry(name)) continue;
        std::string from = join(src, name);
        struct stat st {};
        // Only files are copied: the copy does not descend, and copying a folder's "content"
        // would leave an empty file in its place.
        if (NTstat(from.c_str(), &st, 1) != 0 || st.st_mode != YB_S_IFREG) continue;
        int code;
        yb_file_copy_file(from.c_str(), join(dst, name).c_str(), &code);
    }
    yb_closedir(listing);
    YB_LOG(8, "Normal end");
    return 1;
}

// ---- Lock files and permissions -------------------------------------------------------------

// Protocol: the lock file exists while someone holds the lock (or a holder died), and a
// holder removes it only while still holding the lock. A waiter that is granted the lock of a file
// that is no longer at the path (its holder removed it on release) has locked nothing that
// others will find, so it closes it and locks the file now at the path, creating it anew. Only
// the file at the path can therefore be held, by one handle at a time. A holder that dies
// leaves the file behind with its lock released by the kernel; the next locker takes it over.
int yb_lock_file(const char* name, int wait, int* handle) {
    YB_LOG(8, "Entering");
    if (!name || !handle) {
        YB_BADEND(3);
        return 0;
    }
    std::string path = lock_path(name);
    YB_LOG(7, "Trying to lock file '%s'", path.c_str());
    while (true) {
        int fd = ybp_lockfile_open(path.c_str());
        *handle = fd;
        if (fd < 0) {
            ErrnoKeeper keep;
            char text[256];
            YB_LOG(
                3, "Failed to open/create lock file (%s) with error:%s", path.c_str(),
                yb_GetLastErrorText(static_cast<unsigned long>(keep.value()), text, sizeof text));
            *handle = YB_INVALID_HANDLE;
            YB_BADEND(3);
            return 0;
        }
        if (ybp_lockfile_lock(fd, wait) != 0) {
            ErrnoKeeper keep;
            YB_LOG(3, "Failed to set lock on file (%s)", path.c_str());
            close(fd);
            *handle = YB_INVALID_HANDLE;
            YB_BADEND(3);
            return 0;
        }
        if (ybp_lockfile_is_current(fd, path.c_str())) break;
        YB_LOG(7, "Lock file '%s' was released and removed meanwhile: locking it again",
               path.c_str());
        close(fd);
    }
    YB_LOG(7, "Normal end");
    return 1;
}

int yb_unlock_file(const char* name, int handle) {
    YB_LOG(8, "Entering");
    if (!name || handle == YB_INVALID_HANDLE) {
        YB_BADEND(3);
        return 0;
    }
    std::string path = lock_path(name);
    YB_LOG(7, "Trying to unlock file '%s'", path.c_str());
    // The name goes while the lock is still held: see the protocol above yb_lock_file.
    int unlink_err = 0;
    if (ybp_lockfile_is_current(handle, path.c_str()) && unlink(path.c_str()) != 0 &&
        errno != ENOENT)
        unlink_err = errno;
    if (ybp_lockfile_unlock(handle) != 0) {
        ErrnoKeeper keep;
        YB_LOG(3, "Failed to unset lock on file (%s)", path.c_str());
        YB_BADEND(3);
        return 0;
    }
    close(handle);
    if (unlink_err) {
        YB_LOG(3, "Failed to remove lock file (%s) with error:%s", path.c_str(),
               strerror(unlink_err));
        YB_BADEND(3);
        errno = unlink_err;
        return 0;
    }
    YB_LOG(7, "Normal end");
    return 1;
}

mode_t yb_owner_access_mode(mode_t st_mode) {
    const mode_t owner_full = S_ISDIR(st_mode) ? S_IRWXU : (S_IRUSR | S_IWUSR);
    return ((st_mode & 07777) | owner_full) & ~static_cast<mode_t>(S_IWOTH);
}

int SetFilePermissions(const char* path, const char* trustee, unsigned long /*mask*/,
                       unsigned long /*inherit*/, int /*merge*/, char* errbuf, size_t errsize) {
    YB_LOG(8, "Entering");
    auto fail = [&](int err, const char* reason) {
        if (errbuf && errsize > 0)
            snprintf(errbuf, errsize, "%s Error %u\n", reason, static_cast<unsigned>(err));
        YB_LOG(1, "Can't Add ACE error: '%u' '%s'", static_cast<unsigned>(err), strerror(err));
        YB_BADEND(6);
        errno = err;
        return 0;
    };
    if (!path || !trustee) {
        YB_BADEND(6);
        errno = EINVAL;
        return 0;
    }
    long units = utf16_units(path);
    if (units < 0 || static_cast<size_t>(units) >= kPathUnits) {
        int err = units < 0 ? EILSEQ : ENAMETOOLONG;
        YB_LOG(path[0] == kSep ? 3 : 1,
               "Failed to map the UTF-8 string '%s' to a Unicode string: '%s'", path,
               strerror(err));
        YB_BADEND(6);
        errno = err;
        return 0;
    }
    struct stat st;
    if (lstat(path, &st) != 0) {
        ErrnoKeeper keep;
        YB_LOG(1, "Failed to open file %s error '%s'", path, strerror(keep.value()));
        YB_BADEND(6);
        return 0;
    }
    // A link would carry the change to whatever it points at, outside the restored tree.
    if (S_ISLNK(st.st_mode)) return fail(ELOOP, "symbolic link");
    if (chmod(path, yb_owner_access_mode(st.st_mode)) != 0) return fail(errno, "chmod");
    YB_LOG(6, "Normal end");
    return -1;
}

bool yb_lock_guard::take(const char* name, bool wait) {
    if (held()) return true;
    if (!name) return false;
    int handle = -1;
    if (!yb_lock_file(name, wait ? 1 : 0, &handle) || handle < 0) return false;
    name_ = name;
    handle_ = handle;
    return true;
}

bool yb_lock_guard::release() {
    if (!held()) return false;
    const int handle = handle_;
    handle_ = -1;
    return yb_unlock_file(name_.c_str(), handle) != 0;
}

// ---- Test hook for write faults ----------------------------------------------------------

namespace {

enum FaultOp { FAULT_NONE, FAULT_WRITE, FAULT_FSYNC, FAULT_RENAME, FAULT_SYNCFS };

struct FaultHook {
    std::mutex mu;
    FaultOp op = FAULT_NONE;
    int n = 0;      // the call that fails, counted from 1
    int err = 0;    // its errno; 0 for a short write
    int seen = 0;   // matching calls so far
    std::string prefix;
};

FaultHook g_fault;
// Read on every hooked call: false (the normal case) costs one relaxed load.
std::atomic<bool> g_fault_armed{false};
std::once_flag g_fault_env_once;

FaultOp fault_op(const char* op) {
    if (!op) return FAULT_NONE;
    if (strcmp(op, "write") == 0) return FAULT_WRITE;
    if (strcmp(op, "fsync") == 0) return FAULT_FSYNC;
    if (strcmp(op, "rename") == 0) return FAULT_RENAME;
    if (strcmp(op, "syncfs") == 0) return FAULT_SYNCFS;
    return FAULT_NONE;
}

// Caller holds g_fault.mu.
void fault_arm_locked(FaultOp op, int n, int err, const char* prefix) {
    g_fault.op = op;
    g_fault.n = n;
    g_fault.err = err;
    g_fault.seen = 0;
    g_fault.prefix.clear();
    if (prefix && *prefix) {
        char real[PATH_MAX];
        g_fault.prefix = realpath(prefix, real) ? real : prefix;
        while (g_fault.prefix.size() > 1 && g_fault.prefix.back() == '/')
            g_fault.prefix.pop_back();
    }
    g_fault_armed.store(op != FAULT_NONE && n > 0, std::memory_order_relaxed);
}

// The hook's calls in the fault seam's one format (yb_fault.h), from KELNO_FAULT or the older
// KELNO_FILE_FAULT ("op:n:ERRNAME[:prefix]"). A fault of another layer or for another program
// leaves the hook unarmed; one not understood is logged.
void fault_from_env() {
    const char* name = "KELNO_FAULT";
    const char* text = getenv(name);
    if (!text || !*text) {
        name = "KELNO_FILE_FAULT";
        text = getenv(name);
    }
    if (!text || !*text) return;
    const bool with_program = strcmp(name, "KELNO_FAULT") == 0;
    const std::string call(text, strcspn(text, ":"));
    const yb_fault_layer layer = yb_fault_layer_of(call.c_str());
    if (with_program && layer != YB_FAULT_FILE && layer != YB_FAULT_UNKNOWN) return;
    yb_fault_case fault;
    if (!yb_fault_parse(text, with_program, &fault) || fault.layer != YB_FAULT_FILE ||
        fault.n <= 0) {
        YB_LOG(1, "%s '%s' is not write|fsync|rename|syncfs:n:ERRNAME|short[:folder[:program]]",
               name, text);
        return;
    }
    if (!fault.program.empty() && fault.program != program_invocation_short_name) return;
    std::lock_guard<std::mutex> lock(g_fault.mu);
    fault_arm_locked(fault_op(fault.call.c_str()), fault.n, fault.err, fault.where.c_str());
    // Said where the fault is looked for: a scene that reads the log knows it was armed.
    YB_LOG(1, "Test hook armed: the %d-th %s under '%s' fails (%s)", fault.n, fault.call.c_str(),
           g_fault.prefix.c_str(), fault.err_name.c_str());
}

bool under_prefix(const std::string& path, const std::string& prefix) {
    if (prefix.empty()) return true;
    if (path.compare(0, prefix.size(), prefix) != 0) return false;
    return path.size() == prefix.size() || path[prefix.size()] == '/' || prefix == "/";
}

// The path that a descriptor (or a name within a folder descriptor) stands for, as far as
// system tells; used only while the hook is armed with a prefix.
std::string fd_path(int fd) {
    char buf[PATH_MAX];
    const int len = ybp_file_fd_path(fd, buf, sizeof buf);
    return len > 0 ? std::string(buf, static_cast<size_t>(len)) : std::string();
}

std::string at_path(int dirfd, const char* name) {
    if (name[0] == '/') return name;
    std::string dir;
    if (dirfd == AT_FDCWD) {
        char buf[PATH_MAX];
        if (getcwd(buf, sizeof buf)) dir = buf;
    } else {
        dir = fd_path(dirfd);
    }
    return dir + "/" + name;
}

// -1 when the call goes through; else the errno it fails with (0: a short write).
template <class PathOf>
int fault_check(FaultOp op, PathOf path_of) {
    std::call_once(g_fault_env_once, fault_from_env);
    if (!g_fault_armed.load(std::memory_order_relaxed)) return -1;
    std::lock_guard<std::mutex> lock(g_fault.mu);
    if (g_fault.op != op || g_fault.seen >= g_fault.n) return -1;
    if (!g_fault.prefix.empty() && !under_prefix(path_of(), g_fault.prefix)) return -1;
    if (++g_fault.seen != g_fault.n) return -1;
    g_fault_armed.store(false, std::memory_order_relaxed);
    YB_LOG(1, "Test hook: this %s fails (%d)", op == FAULT_WRITE    ? "write"
                                               : op == FAULT_FSYNC  ? "fsync"
                                               : op == FAULT_SYNCFS ? "syncfs"
                                                                    : "rename",
           g_fault.err);
    return g_fault.err;
}

}  // namespace

int yb_file_fault_set(const char* op, int n, int err, const char* prefix) {
    std::call_once(g_fault_env_once, [] {});
    const FaultOp which = fault_op(op);
    if (which == FAULT_NONE && n > 0) return 0;
    std::lock_guard<std::mutex> lock(g_fault.mu);
    fault_arm_locked(which, n, err, prefix);
    return 1;
}

int yb_file_write_all(int fd, const void* bytes, size_t len) {
    const char* buf = static_cast<const char*>(bytes);
    while (len > 0) {
        size_t want = len;
        int fault = fault_check(FAULT_WRITE, [fd] { return fd_path(fd); });
        if (fault > 0) {
            errno = fault;
            return 0;
        }
        if (fault == 0 && len > 1) want = len / 2;
        ssize_t n = write(fd, buf, want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return 0;
        if (n == 0) {
            errno = ENOSPC;
            return 0;
        }
        buf += n;
        len -= static_cast<size_t>(n);
    }
    return 1;
}

namespace {

// sync (fsync or syncfs) on fd, again while a signal interrupts it, unless the test hook fails
// op first. 1, or 0 with errno set.
int sync_unless_hooked(int fd, FaultOp op, int (*sync)(int)) {
    int fault = fault_check(op, [fd] { return fd_path(fd); });
    if (fault >= 0) {
        errno = fault ? fault : EIO;
        return 0;
    }
    int r;
    do r = sync(fd);
    while (r != 0 && errno == EINTR);
    return r == 0;
}

}  // namespace

int yb_file_sync(int fd) {
    return sync_unless_hooked(fd, FAULT_FSYNC, fsync);
}

struct yb_file_write_behind::State {
    static constexpr int64_t kGather = 8 << 20;
    static constexpr int64_t kFlushEvery = 64 << 20;
    int fd;
    // The thread's own description of the file for its flushes (-1: none could be had, the
    // writes are only started): a write error its flush meets stays for the writer's sync.
    int flush_fd = -1;
    std::mutex m;
    std::condition_variable wake;
    int64_t written = 0;  // the bytes the writer has told of
    int64_t asked = 0;    // up to where the thread has been asked to start
    int64_t started = 0;  // up to where it has started the disk writes
    int64_t flushed = 0;  // up to where a flush of its own has returned
    bool stop = false;
    std::thread thread;

    void run() {
        std::unique_lock<std::mutex> lock(m);
        for (;;) {
            wake.wait(lock, [this] { return stop || asked > started; });
            if (stop) return;
            const int64_t from = started, to = asked;
            lock.unlock();
            // A file system without it answers with an error: the final sync writes it all.
            ybp_file_start_writeback(fd, from, to - from);
            // Every 64 MiB the data written so far is flushed through the disk's own cache too:
            // a disk that keeps the writes in a cache of its own (a virtual machine's, a drive's)
            // otherwise flushes the whole file at the final sync, nearly half a second per GiB
            // after the last byte. Its result is not the answer: the writer's sync is.
            bool flush = flush_fd >= 0 && to - flushed >= kFlushEvery;
            if (flush) fdatasync(flush_fd);
            lock.lock();
            started = to;
            if (flush) flushed = to;
        }
    }
};

yb_file_write_behind::yb_file_write_behind(int fd) : state_(std::make_unique<State>()) {
    state_->fd = fd;
}

yb_file_write_behind::~yb_file_write_behind() {
    {
        std::lock_guard<std::mutex> lock(state_->m);
        state_->stop = true;
    }
    state_->wake.notify_one();
    if (state_->thread.joinable()) state_->thread.join();
    if (state_->flush_fd >= 0) close(state_->flush_fd);
}

void yb_file_write_behind::wrote(size_t len) {
    State& s = *state_;
    std::unique_lock<std::mutex> lock(s.m);
    s.written += static_cast<int64_t>(len);
    if (s.written - s.asked < State::kGather) return;
    s.asked = s.written;
    if (!s.thread.joinable()) {
        // No thread yet: the writer goes on writing even when one cannot be had.
        if (s.flush_fd < 0) s.flush_fd = ybp_file_reopen(s.fd);
        try {
            s.thread = std::thread([&s] { s.run(); });
        } catch (const std::system_error&) {
            return;
        }
    }
    lock.unlock();
    s.wake.notify_one();
}

int64_t yb_file_write_behind::started() const {
    std::lock_guard<std::mutex> lock(state_->m);
    return state_->started;
}

int64_t yb_file_write_behind::flushed() const {
    std::lock_guard<std::mutex> lock(state_->m);
    return state_->flushed;
}

int yb_file_rename_at(int fromdir, const char* from, int todir, const char* to) {
    if (!from || !to) {
        errno = EINVAL;
        return 0;
    }
    int fault = fault_check(FAULT_RENAME, [todir, to] { return at_path(todir, to); });
    if (fault >= 0) {
        errno = fault ? fault : EIO;
        return 0;
    }
    return renameat(fromdir, from, todir, to) == 0;
}

int yb_file_syncfs(int fd) {
    return sync_unless_hooked(fd, FAULT_SYNCFS, syncfs);
}

int yb_file_open_beside(const char* path, int mode, std::string* tmp) {
    if (!path || !*path || !tmp) {
        errno = EINVAL;
        return -1;
    }
    for (int i = 0; i < 100; ++i) {
        *tmp = std::string(path) + ".tmp." + std::to_string(getpid()) + "." + std::to_string(i);
        int fd = open(tmp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      static_cast<mode_t>(mode));
        // The group's bits asked for are kept in the group's folders whatever the umask.
        if (fd >= 0) ybp_file_group_bits(fd, tmp->c_str(), static_cast<unsigned>(mode));
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

namespace {

// Syncs and closes fd, then renames tmp onto name in dirfd (through the test hook when hooked,
// else as it stands: the hook was consulted for this rename already). On failure tmp goes.
// 1, or 0 with errno set.
int sync_close_rename(int fd, int dirfd, const char* tmp, const char* name, bool hooked) {
    bool ok = yb_file_sync(fd);
    int err = errno;
    // A close that fails (a full disk on some file systems) means the data may not be there.
    if (close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && !(hooked ? yb_file_rename_at(dirfd, tmp, dirfd, name)
                       : renameat(dirfd, tmp, dirfd, name) == 0)) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        unlinkat(dirfd, tmp, 0);
        errno = err;
        return 0;
    }
    return 1;
}

}  // namespace

int yb_file_put_in_place(int fd, int dirfd, const char* tmp, const char* name) {
    return sync_close_rename(fd, dirfd, tmp, name, true);
}

int yb_file_put_in_place_new(int fd, int dirfd, const char* tmp, const char* name,
                             int* deferred) {
    *deferred = 0;
    int fault = fault_check(FAULT_RENAME, [dirfd, name] { return at_path(dirfd, name); });
    if (fault >= 0) {
        close(fd);
        unlinkat(dirfd, tmp, 0);
        errno = fault ? fault : EIO;
        return 0;
    }
    // Never over an existing entry: that one is replaced only once the new content is synced.
    if (renameat2(dirfd, tmp, dirfd, name, RENAME_NOREPLACE) != 0) {
        if (errno != EEXIST && errno != EINVAL && errno != ENOSYS) {
            const int err = errno;
            close(fd);
            unlinkat(dirfd, tmp, 0);
            errno = err;
            return 0;
        }
        // Something is there: synced first, then renamed over it.
        return sync_close_rename(fd, dirfd, tmp, name, false);
    }
    // A file of some size has its disk writes started now, while the caller goes on with other
    // files, so that the sync of the whole file system that must follow finds little left to
    // wait for. Small ones are left to that sync, which writes them together: a start of its
    // own for each made a restore of many small files a quarter slower.
    constexpr off_t kStartWritesFrom = 1 << 20;
    struct stat st {};
    if (fstat(fd, &st) == 0 && st.st_size >= kStartWritesFrom) ybp_file_start_writeback(fd, 0, 0);
    // A close that fails means the data may not be there: the new entry goes again (nothing
    // was at its name before).
    if (close(fd) != 0) {
        const int err = errno;
        unlinkat(dirfd, name, 0);
        errno = err;
        return 0;
    }
    *deferred = 1;
    return 1;
}

int yb_file_replace(const char* path, const void* bytes, size_t len, int mode) {
    if (!path || !*path || (len && !bytes)) {
        errno = EINVAL;
        return 0;
    }
    std::string tmp;
    int fd = yb_file_open_beside(path, mode, &tmp);
    if (fd < 0) return 0;
    if (!yb_file_write_all(fd, bytes, len)) {
        int err = errno;
        close(fd);
        unlink(tmp.c_str());
        errno = err;
        return 0;
    }
    return yb_file_put_in_place(fd, AT_FDCWD, tmp.c_str(), path);
}
