#include "vault_store.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "clientcommon.h"
#include "dv_common.h"
#include "yb_file.h"
#include "yb_log.h"
#include "yb_mem.h"

namespace {

std::string collapsed(std::string path) {
    todosdir(path.data());
    path.resize(strlen(path.c_str()));
    return path;
}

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
    if (c->diskfull) {
        YB_LOG_AS("_vaultwright_update_storage", 1, "File system seems full");
        info->fs_full = DORV_STORAGE_FSFULL;
    }
    return was_full || info->full == DORV_STORAGE_FULL ? 2 : 1;
}

int set_used(CLIENT_STORAGE_INFO* info, void* arg) {
    info->usedspace = *static_cast<const uint64_t*>(arg);
    apply_full_rule(info);
    return 2;
}

}  // namespace

std::string vaultwright_storage_path(const char* record_path) {
    if (record_path && *record_path) return collapsed(record_path);
    const char* app = dorv_app_dir();
    return collapsed(std::string(app ? app : ".") + "/storage");
}

std::string vaultwright_block_dir(const std::string& storpath, uint32_t groupid,
                                  uint32_t storageid) {
    char tail[64];
    snprintf(tail, sizeof tail, "/backup/%x/%x", groupid, storageid);
    return collapsed(storpath + tail);
}

std::string vaultwright_block_path(const std::string& storpath, uint32_t groupid,
                                   uint32_t storageid, uint32_t snid) {
    char d[16];
    snprintf(d, sizeof d, "%010u", snid);
    char tail[32];
    snprintf(tail, sizeof tail, "/%.2s/%.2s/%.2s/%.2s/%.2s", d, d + 2, d + 4, d + 6, d + 8);
    return vaultwright_block_dir(storpath, groupid, storageid) + tail;
}

std::string vaultwright_incoming_dir(const std::string& storpath) {
    return collapsed(storpath + "/backup/.incoming");
}

std::string vaultwright_incoming_path(const std::string& storpath, uint32_t groupid,
                                      uint32_t storageid, uint32_t snid) {
    char name[48];
    snprintf(name, sizeof name, "/%x.%x.%u", groupid, storageid, snid);
    return vaultwright_incoming_dir(storpath) + name;
}

int _vaultwright_get_storage_info(uint32_t storageid, uint64_t* total, uint64_t* used,
                                  char** path) {
    YB_LOG(8, "Enterring %u", storageid);
    CLIENT_STORAGE_INFO* info = client_load_storage_info(storageid);
    if (!info) {
        YB_BADEND(1);
        return 0;
    }
    if (total) *total = info->totalspace;
    if (used) *used = info->usedspace;
    int ok = 1;
    if (path) {
        *path = yb_mem_copy(vaultwright_storage_path(info->path).c_str());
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

int _vaultwright_update_storage(uint32_t storageid, int64_t delta, int diskfull) {
    YB_LOG(8, "Enterring %u %" PRId64, storageid, delta);
    Change c{delta, diskfull};
    int saved = 0;
    if (!client_update_storage_info(storageid, change_used, &c, &saved)) {
        YB_BADEND(1);
        return 0;
    }
    if (!saved) YB_LOG(1, "Storage %u: the record could not be saved", storageid);
    YB_LOG(8, "Normal end");
    return 1;
}

int vaultwright_check_used_space(uint32_t groupid, uint32_t storageid) {
    YB_LOG(8, "Enterring %u", storageid);
    CLIENT_STORAGE_INFO* info = client_load_storage_info(storageid);
    if (!info) {
        YB_BADEND(1);
        return 1;
    }
    std::string dir = vaultwright_block_dir(vaultwright_storage_path(info->path), groupid, storageid);
    std::string record_path = info->path;
    yb_free(info);
    int listed = 0;
    uint64_t sum = yb_file_get_directory_size(dir.c_str(), 1, &listed);
    if (sum == 0 && !listed) {
        YB_LOG(5, "Error scanning directory %s", record_path.c_str());
        return 1;
    }
    YB_LOG(5, "The directory size is %" PRIu64, sum);
    client_update_storage_info(storageid, set_used, &sum, nullptr);
    YB_LOG(8, "Normal end");
    return 1;
}
