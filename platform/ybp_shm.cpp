/*
 * Creates, opens, maps and removes named POSIX shared memory objects that carry a trailer behind
 * their usable bytes. ybp_shm_create writes the trailer, ybp_shm_map reads it to learn the usable
 * size, and remove_if_stale uses its pid to decide whether a block may go, both for a retried
 * creation and for ybp_shm_sweep. Mappings are kept in one table under g_views_lock, so
 * ybp_shm_unmap needs only the address.
 */
#include "ybp_shm.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

// Placed after the usable bytes; the usable size is what the creator asked for.
struct Trailer {
    uint64_t magic;
    uint64_t size;
    int64_t creator;
};
constexpr uint64_t kMagic = 0x4b454c4e4f53484dull;

std::string object_name(const char* name) {
    return std::string("/") + name;
}

bool valid_name(const char* name) {
    return name && *name && !strchr(name, '/');
}

// Reads the trailer of an open block; false when it has none (not one of ours, or still
// being created).
bool read_trailer(int fd, Trailer* t) {
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(sizeof(Trailer))) return false;
    ssize_t n = pread(fd, t, sizeof *t, st.st_size - static_cast<off_t>(sizeof *t));
    // The recorded size must agree with the real one: a block of 100 usable bytes is 124 long with
    // its 24-byte trailer at offset 100, and 100 + 24 matches. A block already sized but without
    // its trailer reads as zeros and fails on the magic.
    return n == static_cast<ssize_t>(sizeof *t) && t->magic == kMagic &&
           t->size + sizeof *t == static_cast<uint64_t>(st.st_size);
}

bool creator_alive(int64_t pid) {
    // kill() would take 0 or a negative pid as a process group, and a larger value would not fit
    // pid_t. EPERM still means that the process exists.
    if (pid <= 0 || pid > INT32_MAX) return false;
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// Removes the block of that name when its creator is gone.
bool remove_if_stale(const char* name) {
    std::string obj = object_name(name);
    int fd = shm_open(obj.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return false;
    Trailer t{};
    bool stale = false;
    struct stat st;
    if (read_trailer(fd, &t)) {
        stale = !creator_alive(t.creator);
    } else if (fstat(fd, &st) == 0 && st.st_size == 0) {
        // A creation that died between making the object and sizing it; live creations
        // complete within microseconds, so only blocks older than a minute count.
        stale = time(nullptr) - st.st_mtime > 60;
    }
    close(fd);
    return stale && shm_unlink(obj.c_str()) == 0;
}

std::mutex g_views_lock;
// The map is never destroyed, so views can still be unmapped while static objects are torn down at
// exit.
std::map<void*, std::pair<void*, size_t>>& views() {
    static auto* m = new std::map<void*, std::pair<void*, size_t>>;
    return *m;
}

}  // namespace

int ybp_shm_create(const char* name, size_t size) {
    if (!valid_name(name) || size > (size_t{1} << 40)) {
        errno = EINVAL;
        return -1;
    }
    std::string obj = object_name(name);
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = shm_open(obj.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST && attempt == 0 && remove_if_stale(name)) continue;
            return -1;
        }
        Trailer t{kMagic, size, static_cast<int64_t>(getpid())};
        off_t total = static_cast<off_t>(size + sizeof t);
        if (ftruncate(fd, total) != 0 ||
            pwrite(fd, &t, sizeof t, static_cast<off_t>(size)) != static_cast<ssize_t>(sizeof t)) {
            int err = errno;
            close(fd);
            shm_unlink(obj.c_str());
            errno = err ? err : EIO;
            return -1;
        }
        return fd;
    }
    errno = EEXIST;
    return -1;
}

int ybp_shm_attach(const char* name) {
    if (!valid_name(name)) {
        errno = EINVAL;
        return -1;
    }
    return shm_open(object_name(name).c_str(), O_RDWR | O_CLOEXEC, 0);
}

int ybp_shm_unlink_fd(const char* name, int fd) {
    if (!valid_name(name)) {
        errno = EINVAL;
        return -1;
    }
    std::string obj = object_name(name);
    int cur = shm_open(obj.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (cur < 0) return -1;
    struct stat a, b;
    // Device and inode identify the object itself, so a newer block under the same name compares
    // different.
    bool same =
        fstat(fd, &a) == 0 && fstat(cur, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    close(cur);
    if (!same) {
        errno = ENOENT;
        return -1;
    }
    return shm_unlink(obj.c_str());
}

void* ybp_shm_map(int fd, size_t* size) {
    Trailer t{};
    if (!read_trailer(fd, &t)) {
        if (errno == 0 || errno == ENOENT) errno = EINVAL;
        return nullptr;
    }
    // The trailer is mapped too, which keeps the length above zero for a block of 0 usable bytes;
    // mmap refuses a zero length. Writing past *size would overwrite the trailer.
    size_t total = static_cast<size_t>(t.size) + sizeof t;
    void* base = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED) return nullptr;
    std::lock_guard<std::mutex> g(g_views_lock);
    views()[base] = {base, total};
    if (size) *size = static_cast<size_t>(t.size);
    return base;
}

int ybp_shm_unmap(void* addr) {
    std::pair<void*, size_t> v;
    {
        // The entry goes before munmap: once the range is free, another thread's mmap may get the
        // same address, and a later erase would drop that new view's entry. Two calls for one view
        // cannot both find it.
        std::lock_guard<std::mutex> g(g_views_lock);
        auto it = views().find(addr);
        if (it == views().end()) {
            errno = EINVAL;
            return -1;
        }
        v = it->second;
        views().erase(it);
    }
    return munmap(v.first, v.second);
}

int ybp_shm_sweep(const char* prefix) {
    if (!prefix) return 0;
    // POSIX shared memory objects are the files of /dev/shm on Linux.
    DIR* d = opendir("/dev/shm");
    if (!d) return 0;
    size_t plen = strlen(prefix);
    int count = 0;
    while (dirent* e = readdir(d)) {
        if (strncmp(e->d_name, prefix, plen) != 0) continue;
        if (remove_if_stale(e->d_name)) ++count;
    }
    closedir(d);
    return count;
}
