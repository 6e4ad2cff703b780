/*
 * Wraps named memory blocks in get, attach, detach and control calls, using the block's file
 * descriptor as the id. yb_shmget records each id with its block name in a process-wide map under
 * g_ids_lock; yb_shmat accepts only ids found there, and yb_shmctl needs the stored name for
 * removal. Detaching leaves the map alone, so an id stays open until it is removed with
 * YB_IPC_RMID.
 */
#include "yb_shm.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "ybp_shm.h"
#include "yb_log.h"

namespace {

const char kPrefix[] = "kelno.MP";

// Key 42 gives "kelno.MP42"; creator and consumer must build the same name to meet.
std::string block_name(int key) {
    return kPrefix + std::to_string(key);
}

// The block name behind each id, for the removal of yb_shmctl.
std::mutex g_ids_lock;
// Allocated once and never destroyed, so calls made during process exit still find a valid map.
// Hold g_ids_lock around each use.
std::map<int, std::string>& ids() {
    static auto* m = new std::map<int, std::string>;
    return *m;
}

}  // namespace

int yb_shmget(int key, size_t size, int flags) {
    YB_LOG(3, "Entering with key: %d, size: %zu ", key, size);
    std::string name = block_name(key);
    int fd;
    if (flags & YB_IPC_CREAT) {
        YB_LOG(7, "Creating new share memory ");
        ybp_shm_sweep(kPrefix);
        fd = ybp_shm_create(name.c_str(), size);
        if (fd < 0) {
            YB_LOG(1, "Failed to create share memory %d (%s)", key, strerror(errno));
            YB_BADEND(3);
            return -1;
        }
    } else {
        YB_LOG(6, "Trying to open share memory");
        fd = ybp_shm_attach(name.c_str());
        if (fd < 0) {
            YB_LOG(1, "Failed to open share memory %d (%s)", key, strerror(errno));
            YB_BADEND(3);
            return -1;
        }
        // Consumed: the name goes now; this id keeps the block alive until it is removed.
        ybp_shm_unlink_fd(name.c_str(), fd);
    }
    {
        std::lock_guard<std::mutex> g(g_ids_lock);
        ids()[fd] = name;
    }
    YB_LOG(3, "New share memory handle is: %d ", fd);
    return fd;
}

void* yb_shmat(int shmid, const void*, int) {
    YB_LOG(3, "Entering for SHMID: %d", shmid);
    bool known;
    {
        std::lock_guard<std::mutex> g(g_ids_lock);
        known = ids().count(shmid) != 0;
    }
    if (!known) {
        errno = EINVAL;
        YB_BADEND(3);
        // Failure is the address -1, not null, so callers must compare with that value.
        return reinterpret_cast<void*>(-1);
    }
    void* addr = ybp_shm_map(shmid, nullptr);
    if (!addr) {
        YB_BADEND(3);
        return reinterpret_cast<void*>(-1);
    }
    YB_LOG(3, "Normal end");
    return addr;
}

int yb_shmdt(const void* addr) {
    YB_LOG(3, "Entering");
    int r = ybp_shm_unmap(const_cast<void*>(addr));
    if (r != 0) YB_FAILLINE();
    YB_LOG(3, "return %d", r);
    return r == 0 ? 0 : -1;
}

int yb_shmctl(int shmid, int cmd, void*) {
    YB_LOG(3, "Entering with SHMID: %d", shmid);
    if (cmd == YB_IPC_STAT) {
        YB_LOG(1, "yb_shmctl not yet implemented for IPC_STAT");
        YB_FAILLINE();
        return -1;
    }
    if (cmd != YB_IPC_RMID) {
        YB_LOG(1, "cmd `unkwnown' not yet implemented on Windows NT");
        YB_FAILLINE();
        return -1;
    }
    YB_LOG(6, "Removing Share Memory: %d", shmid);
    std::string name;
    {
        std::lock_guard<std::mutex> g(g_ids_lock);
        auto it = ids().find(shmid);
        if (it == ids().end()) {
            errno = EINVAL;
            YB_BADEND(3);
            return -1;
        }
        name = it->second;
        // The entry goes before the descriptor is closed: after close the system may give the same
        // number to a concurrent yb_shmget, whose new entry a later erase would destroy.
        ids().erase(it);
    }
    // The name may already be gone (taken by the consumer), or name a newer block by now.
    ybp_shm_unlink_fd(name.c_str(), shmid);
    close(shmid);
    YB_LOG(3, "Normal end");
    return 0;
}
