#include "vault_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "clientcommon.h"
#include "dv_common.h"
#include "yb_file.h"
#include "yb_handles.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_worker.h"
#include "ybp_file.h"
#include "ybp_lockfile.h"

// The storage records (conf/ of the application folder, root's) are read and saved by path
// through clientcommon under their lock in temp/: no other user can change them. The store's
// folders are reached through descriptors only (worker_storage.h).
namespace {

// The full rule: full exactly when the used space plus the margin passes the total space.
void apply_full_rule(CLIENT_STORAGE_INFO* info) {
    const bool full = info->usedspace + VAULT_FULL_MARGIN > info->totalspace;
    if (full) YB_LOG_AS("_vaultwright_update_storage", 5, "storageid %u is full", info->storageid);
    info->full = full ? DORV_STORAGE_FULL : DORV_STORAGE_NOT_FULL;
}

struct Change {
    int64_t delta;
    int diskfull;
};

int change_used(CLIENT_STORAGE_INFO* info, void* arg) {
    const Change* c = static_cast<const Change*>(arg);
    const bool was_full = info->full == DORV_STORAGE_FULL;
    if (c->delta < 0 && static_cast<uint64_t>(-(c->delta + 1)) + 1 > info->usedspace) {
        YB_LOG_AS("_vaultwright_update_storage", 1,
                  "Storage %u: removing %" PRId64 " bytes from %" PRIu64 " used, kept at 0",
                  info->storageid, -c->delta, info->usedspace);
        info->usedspace = 0;
    } else {
        info->usedspace += static_cast<uint64_t>(c->delta);
    }
    apply_full_rule(info);
    const bool was_fs_full = info->fs_full == DORV_STORAGE_FSFULL;
    if (c->diskfull) {
        YB_LOG_AS("_vaultwright_update_storage", 1, "File system seems full");
        info->fs_full = DORV_STORAGE_FSFULL;
    } else if (c->delta < 0) {
        // Blocks went: the file system may have room again.
        client_storage_fs_recheck(info);
    }
    const bool fs_changed = was_fs_full != (info->fs_full == DORV_STORAGE_FSFULL);
    return was_full || info->full == DORV_STORAGE_FULL || fs_changed ? 2 : 1;
}

int set_used(CLIENT_STORAGE_INFO* info, void* arg) {
    info->usedspace = *static_cast<const uint64_t*>(arg);
    apply_full_rule(info);
    client_storage_fs_recheck(info);
    return 2;
}

// The figures of storageid's record, read once; with only_group, 0 also when the record
// belongs to another group.
int storage_info_of(uint32_t storageid, const uint32_t* only_group, uint64_t* total, uint64_t* used,
                    char** path) {
    YB_LOG(8, "Enterring %u", storageid);
    CLIENT_STORAGE_INFO* info = client_load_storage_info(storageid);
    if (!info) {
        YB_BADEND(1);
        return 0;
    }
    if (only_group && info->groupid != *only_group) {
        YB_LOG(1, "Storage %u belongs to group %u, not %u: refused to the peer", storageid,
               info->groupid, *only_group);
        yb_free(info);
        return 0;
    }
    if (total) *total = info->totalspace;
    if (used) *used = info->usedspace;
    int ok = 1;
    if (path) {
        // A refused path is no storage of this host.
        const std::string storpath = vaultwright_storage_path(info->path);
        *path = storpath.empty() ? nullptr : yb_mem_copy(storpath.c_str());
        ok = *path != nullptr;
    }
    yb_free(info);
    if (!ok) {
        YB_BADEND(1);
        return 0;
    }
    YB_LOG(8, "Normal end");
    return 1;
}

}  // namespace

int _vaultwright_get_storage_info(uint32_t storageid, uint64_t* total, uint64_t* used,
                                  char** path) {
    return storage_info_of(storageid, nullptr, total, used, path);
}

int vaultwright_group_storage_info(uint32_t storageid, uint32_t groupid, uint64_t* total,
                                   uint64_t* used, char** path) {
    return storage_info_of(storageid, &groupid, total, used, path);
}

namespace {

// Bytes counted per storage and not yet saved, and when each storage's record was last saved.
struct Unsaved {
    int64_t bytes = 0;
    std::chrono::steady_clock::time_point saved{};
};
std::mutex g_unsaved_mutex;
std::map<uint32_t, Unsaved> g_unsaved;
constexpr std::chrono::milliseconds kSaveEvery{1000};

bool full_at(uint64_t used, uint64_t total) {
    return used + VAULT_FULL_MARGIN > total;
}

// Applies delta and the disk full mark to storageid's record and saves it: 1 saved, 0 no such
// record, -1 the record could not be saved (it is left as it was).
int update_record(uint32_t storageid, int64_t delta, int diskfull) {
    YB_LOG(8, "Enterring %u %" PRId64, storageid, delta);
    Change c{delta, diskfull};
    int saved = 0;
    if (!client_update_storage_info(storageid, change_used, &c, &saved)) {
        YB_BADEND(1);
        return 0;
    }
    if (!saved) {
        YB_LOG(1, "Storage %u: the record could not be saved", storageid);
        return -1;
    }
    YB_LOG(8, "Normal end");
    return 1;
}

// Saves storageid's count; the caller holds g_unsaved_mutex. A count whose save failed is kept:
// it goes with the next save, and one still unsaved when the worker ends leaves the worker's
// marker for the recount. 1, or 0 when there is no record.
int save_unsaved_locked(uint32_t storageid, Unsaved& u) {
    u.saved = std::chrono::steady_clock::now();
    if (u.bytes == 0) return 1;
    const int r = update_record(storageid, u.bytes, 0);
    if (r != -1) u.bytes = 0;
    return r != 0;
}

}  // namespace

int _vaultwright_update_storage(uint32_t storageid, int64_t delta, int diskfull) {
    const int r = update_record(storageid, delta, diskfull);
    if (r == -1 && delta != 0) {
        // Not in the record: kept with this worker's unsaved counts, saved with the next one.
        std::lock_guard<std::mutex> lock(g_unsaved_mutex);
        if (g_unsaved.empty()) yb_worker_at_end(vaultwright_end_counting);
        g_unsaved[storageid].bytes += delta;
    }
    return r != 0;
}

int vaultwright_account_used(uint32_t storageid, int64_t delta, uint64_t record_used,
                             uint64_t total) {
    std::lock_guard<std::mutex> lock(g_unsaved_mutex);
    if (g_unsaved.empty()) yb_worker_at_end(vaultwright_end_counting);
    Unsaved& u = g_unsaved[storageid];
    const int64_t before = u.bytes;
    u.bytes += delta;
    auto used_with = [&](int64_t bytes) {
        return bytes < 0 && static_cast<uint64_t>(-bytes) > record_used
                   ? 0
                   : record_used + static_cast<uint64_t>(bytes);
    };
    // A change of the full state is told at once: the task daemon stops or resumes sending.
    const bool full_changes =
        total && full_at(used_with(before), total) != full_at(used_with(u.bytes), total);
    if (full_changes || std::chrono::steady_clock::now() - u.saved >= kSaveEvery)
        return save_unsaved_locked(storageid, u);
    return 1;
}

int64_t vaultwright_unsaved_used(uint32_t storageid) {
    std::lock_guard<std::mutex> lock(g_unsaved_mutex);
    auto it = g_unsaved.find(storageid);
    return it == g_unsaved.end() ? 0 : it->second.bytes;
}

void vaultwright_save_used(void) {
    std::lock_guard<std::mutex> lock(g_unsaved_mutex);
    for (auto& [storageid, u] : g_unsaved) {
        if (u.bytes != 0) {
            YB_LOG(5, "Storage %u: saving %" PRId64 " bytes counted", storageid, u.bytes);
            save_unsaved_locked(storageid, u);
        }
    }
}

namespace {

// This worker's markers, each by its path: the reception folder that holds it and the marker,
// both open (the marker locked), so that it is removed from the folder it was made in, and the
// storage it counts for.
struct Marker {
    int dir;
    int fd;
    std::string name;
    uint32_t storageid;
};
std::map<std::string, Marker> g_markers;

std::string marker_prefix(uint32_t groupid, uint32_t storageid) {
    char name[48];
    snprintf(name, sizeof name, ".counting.%x.%x.", groupid, storageid);
    return name;
}

// Looks at the markers of the storage that other workers hold in the reception folder dir:
// true when one's worker is gone (with drop, such markers are removed: those named in *names
// only, when given; without drop, their names are added to *names); *live (when given) tells
// whether another worker that counts into the storage still runs.
bool scan_markers(int dir, const std::string& storpath, uint32_t groupid, uint32_t storageid,
                  bool drop, bool* live = nullptr, std::set<std::string>* names = nullptr) {
    const std::string prefix = marker_prefix(groupid, storageid);
    const std::string folder = vaultwright_incoming_dir(storpath);
    if (live) *live = false;
    bool dead = false;
    vaultwright_each_entry(dir, [&](const char* name, unsigned type) {
        if (strncmp(name, prefix.c_str(), prefix.size()) != 0 || type != S_IFREG) return true;
        if (g_markers.count(folder + "/" + name)) return true;
        if (drop && names && !names->count(name)) return true;
        const yb_fd fd{openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
        if (fd.fd < 0) return true;
        if (ybp_lockfile_lock(fd.fd, 0) != 0) {
            if (live) *live = true;
        } else if (vaultwright_is_entry(dir, name, fd.fd) &&
                   (!drop || unlinkat(dir, name, 0) == 0)) {
            if (!drop && names) names->insert(name);
            // Removed while the lock is held: no live worker can hold it meanwhile.
            YB_LOG(3, "Storage %u: a worker ended without saving its counts (%s)", storageid,
                   name);
            dead = true;
        }
        return true;
    });
    return dead;
}

}  // namespace

int vaultwright_begin_counting(const std::string& storpath, uint32_t groupid,
                               uint32_t storageid) {
    // The markers live in the reception folder, reached from "/" without following a link.
    yb_fd dir{vaultwright_open_store_dir(storpath, kVaultIncomingRel)};
    if (dir.fd < 0) {
        YB_LOG(1, "Can't reach the reception folder of '%s': %s", storpath.c_str(),
               strerror(errno));
        return 0;
    }
    // The recount that follows removes the dead markers.
    const bool dead = scan_markers(dir.fd, storpath, groupid, storageid, false);
    const std::string name = marker_prefix(groupid, storageid) + std::to_string(getpid());
    const std::string path = vaultwright_incoming_dir(storpath) + "/" + name;
    if (!g_markers.count(path)) {
        // The storage's folder may be a user's: whatever sits at the marker's name (a link, a
        // FIFO, a hard link to another file) is removed and the marker made anew, never
        // followed nor waited on.
        int fd = ybp_file_open_checked(dir.fd, name.c_str(), O_WRONLY | O_CREAT, 0600, geteuid(),
                                       static_cast<unsigned>(-1), YBP_CHECKED_REMAKE);
        if (fd >= 0 && ybp_lockfile_lock(fd, 0) == 0) {
            g_markers[path] = Marker{dir.fd, fd, name, storageid};
            dir.fd = -1;
            yb_worker_at_end(vaultwright_end_counting);
        } else {
            YB_LOG(1, "Can't hold the marker '%s': %s", path.c_str(), strerror(errno));
            if (fd >= 0) close(fd);
        }
    }
    return dead;
}

void vaultwright_end_counting(void) {
    vaultwright_save_used();
    for (auto& [path, m] : g_markers) {
        // Counts whose save failed to the end: the marker stays, its lock freed as the worker
        // ends, so that the storage's next worker or check recounts it as a killed worker's.
        const int64_t unsaved = vaultwright_unsaved_used(m.storageid);
        if (unsaved != 0)
            YB_LOG(1, "Storage %u: %" PRId64 " bytes counted could not be saved: left to the "
                   "recount (%s)", m.storageid, unsaved, path.c_str());
        else
            unlinkat(m.dir, m.name.c_str(), 0);
        close(m.fd);
        close(m.dir);
    }
    g_markers.clear();
}

int vaultwright_check_used_space(uint32_t groupid, uint32_t storageid) {
    YB_LOG(8, "Enterring %u", storageid);
    CLIENT_STORAGE_INFO* info = client_load_storage_info(storageid);
    if (!info) {
        YB_BADEND(1);
        return 1;
    }
    const std::string storpath = vaultwright_storage_path(info->path);
    std::string dir = vaultwright_block_dir(storpath, groupid, storageid);
    std::string record_path = info->path;
    yb_free(info);
    if (dir.empty()) return 1;
    // A worker that stores blocks into the storage keeps counts not saved yet, of blocks
    // already in place: a sum measured beside it would count them twice once it saves them.
    // Its own saves keep the record, and a killed worker's marker waits for the next recount.
    const yb_fd inc{vaultwright_open_store_dir(storpath, kVaultIncomingRel)};
    bool live = false;
    std::set<std::string> dead;
    if (inc.fd >= 0) scan_markers(inc.fd, storpath, groupid, storageid, false, &live, &dead);
    if (live) {
        YB_LOG(3, "Storage %u: another worker stores blocks into it: no recount beside it",
               storageid);
        return 1;
    }
    vaultwright_sweep_incoming(storpath);
    // The blocks are counted through descriptors reached without a link: a folder of the store
    // swapped for a link is not counted, nor is anything it names.
    const yb_fd blocks{
        vaultwright_open_store_dir(storpath, vaultwright_block_dir_rel(groupid, storageid))};
    int listed = blocks.fd >= 0;
    uint64_t sum = listed ? vaultwright_tree_size(blocks.fd, &listed) : 0;
    if (sum == 0 && !listed) {
        YB_LOG(5, "Error scanning directory %s", record_path.c_str());
        return 1;
    }
    YB_LOG(5, "The directory size is %" PRIu64, sum);
    int saved = 0;
    client_update_storage_info(storageid, set_used, &sum, &saved);
    // The markers of the workers found killed before the sum go once the recount is in the
    // record: a recount that could not be saved leaves them, so that the next one is made all
    // the same (a worker killed since keeps its marker for the next recount too).
    if (saved && inc.fd >= 0)
        scan_markers(inc.fd, storpath, groupid, storageid, true, nullptr, &dead);
    else if (!saved)
        YB_LOG(1, "Storage %u: the recount could not be saved", storageid);
    YB_LOG(8, "Normal end");
    return 1;
}
