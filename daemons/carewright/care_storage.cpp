// The storage orders of the group daemon: prepare a storage's block folder and record it,
// store a record as sent, empty a storage; and the removal of the host's log files.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "carewright.h"
#include "clientcommon.h"
#include "dv_common.h"
#include "worker_storage.h"
#include "yb_file.h"
#include "yb_handles.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_worker.h"

namespace {

enum {
    CARE_ERR_PROTOCOL = 3,
    CARE_ERR_LIST = 12,
    CARE_ERR_NO_PARENT = 33,
    CARE_ERR_PATH = 36,
    CARE_ERR_CREATE = 37,
};

// The checks that every storage order starts with: the request against its description (one
// element). 0 when answered.
PELEM one_elem(const yb_trans_desc* desc, PTRANS t, int count, void** values, int* types,
               bool* answered) {
    yb_worker_drain(t, t->req_last != 0);
    *answered = true;
    const int check = yb_trans_check_args(desc, count, values, types);
    if (check != TRANS_OK) {
        yb_worker_refuse(t, *desc, check);
        return nullptr;
    }
    *answered = false;
    return static_cast<PELEM>(values[0]);
}

// A storage path from the group daemon: absolute, and no ".." component.
bool acceptable_path(const std::string& path) {
    if (path.empty() || path[0] != '/') return false;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (path.compare(start, end - start, "..") == 0 && end - start == 2) return false;
        start = end + 1;
    }
    return true;
}

std::string default_path() {
    const char* app = dorv_app_dir();
    return std::string(app ? app : ".") + "/storage";
}

bool storage_path_create(PELEM item, int* err) {
    *err = CARE_ERR_PATH;
    uint32_t storageid = 0;
    if (!yb_worker_parse_u32(yb_list_getprop(item, "STORAGEID"), &storageid)) {
        YB_LOG(1, "Can't get STORAGEID");
        return false;
    }
    YB_LOG(5, "Treating storageid=%u", storageid);
    const char* given = yb_list_getprop(item, "PATH");
    const bool use_default = !given || !*given;
    std::string path = use_default ? default_path() : given;
    if (use_default) {
        YB_LOG(1, "Got NULL path, using default path");
        // By path: the application folder is root's, no other user can change what it holds.
        if (!yb_create_path(path.c_str(), 0700)) YB_LOG(1, "Can't create the default storage path");
    } else if (!acceptable_path(path)) {
        YB_LOG(1, "Storage path '%s' is not an absolute path without '..'", path.c_str());
        return false;
    }
    path = vaultwright_storage_path(path.c_str());
    const std::string dir = vaultwright_block_dir(path, yb_worker_groupid(), storageid);
    const std::string rel = vaultwright_block_dir_rel(yb_worker_groupid(), storageid);
    YB_LOG(1, "Got fullpath '%s'", dir.c_str());
    // The storage path may lie in a folder a local user owns: its folders are reached and made
    // from "/" without following a link (worker_storage.h).
    if (const yb_fd found{vaultwright_open_store_dir(path, rel)}; found.fd >= 0) {
        YB_LOG(1, "Directory '%s' already existing", dir.c_str());
        // An existing storage is checked for what killed writers left in its reception folder.
        vaultwright_sweep_incoming(path);
    } else {
        if (const yb_fd storage{vaultwright_open_store_dir(path, "")}; storage.fd < 0) {
            YB_LOG(1, "Storage path '%s' is not accessible", path.c_str());
            // Only where the path lies is asked of the path itself: nothing is read or made.
            if (yb_file_get_drive_type(path.c_str()) != YB_DRIVE_FIXED) return false;
        }
        const yb_fd made{vaultwright_open_store_dir(path, rel, 0700)};
        if (made.fd < 0) {
            YB_LOG(1, "Failed to create directory '%s': %s", dir.c_str(),
                   errno == ELOOP || errno == ENOTDIR ? "a symbolic link on the way is refused"
                                                      : strerror(errno));
            *err = CARE_ERR_CREATE;
            return false;
        }
        YB_LOG(1, "Got created directory '%s'", dir.c_str());
    }
    if (use_default) {
        tounixdir(path.data());
        path.resize(strlen(path.c_str()));
        YB_LOG(1, "Got default path '%s'", path.c_str());
        yb_list_modprop(item, "PATH", path.c_str());
    }
    char status[8];
    snprintf(status, sizeof status, "%d", DORV_STORAGE_CREATED);
    // The storage record is saved by path in conf/ of the application folder, root's.
    yb_list_modprop(item, "STATUS", status);
    if (!client_save_storage_elem(item, 1)) {
        *err = CARE_ERR_PATH;
        return false;
    }
    return true;
}

}  // namespace

int trans_storage_path_create(PTRANS t, int count, void** values, int* types) {
    YB_LOG(8, "Enterring");
    yb_trans_args args{count, values, types};
    bool answered = false;
    PELEM item = one_elem(&kDorvStoragePathCreate, t, count, values, types, &answered);
    if (!item) return answered;
    int err = 0;
    if (storage_path_create(item, &err))
        return yb_worker_ok<kDorvStoragePathCreate>(t, "Got correctly created storage path");
    YB_LOG(1, "You DON'T have correctly created storage path");
    int32_t code = err;
    return yb_worker_fail(t, TRANS_ERROR, code, "You DON'T have correctly created storage path");
}

int trans_reload_storage(PTRANS t, int count, void** values, int* types) {
    YB_LOG(8, "Enterring");
    yb_trans_args args{count, values, types};
    bool answered = false;
    PELEM item = one_elem(&kDorvReloadStorage, t, count, values, types, &answered);
    if (!item) return answered;
    return client_save_storage_elem(item, 1)
               ? yb_worker_ok<kDorvReloadStorage>(t, "Got correctly reload storage informations")
               : yb_worker_fail(t, TRANS_ERROR,
                                "You DON'T have correctly reload storage informations");
}

int trans_remove_storage(PTRANS t, int count, void** values, int* types) {
    YB_LOG(8, "Enterring");
    yb_trans_args args{count, values, types};
    bool answered = false;
    PELEM item = one_elem(&kDorvRemoveStorage, t, count, values, types, &answered);
    if (!item) return answered;
    static const char kFailed[] = "You DON'T have correctly remove storage";
    int32_t code = CARE_ERR_PROTOCOL;
    uint32_t storageid = 0;
    if (!yb_worker_parse_u32(yb_list_getprop(item, "STORAGEID"), &storageid))
        return yb_worker_fail(t, TRANS_ERROR, code, kFailed);
    // The folder emptied is the one of this host's own record of the storage; the request's
    // path only counts when the host has no record of it.
    std::string path;
    if (CLIENT_STORAGE_INFO* info = client_load_storage_info(storageid)) {
        path = info->path;
        yb_free(info);
    } else if (const char* given = yb_list_getprop(item, "PATH")) {
        path = given;
    }
    if (path.empty()) {
        YB_LOG(1, "Got NULL path, using default path");
        path = default_path();
    }
    int32_t result = TRANS_ERROR;
    const char* text = kFailed;
    if (!acceptable_path(path)) {
        YB_LOG(1, "Storage path '%s' is not an absolute path without '..'", path.c_str());
        code = CARE_ERR_PATH;
    } else {
        const std::string storpath = vaultwright_storage_path(path.c_str());
        const std::string dir = vaultwright_block_dir(storpath, yb_worker_groupid(), storageid);
        // The block folder and everything below it are reached without following a link, so a
        // folder of the store swapped for a link by a local user empties nothing outside it.
        const std::string rel = vaultwright_block_dir_rel(yb_worker_groupid(), storageid);
        const std::string storage = rel.substr(rel.rfind('/') + 1);
        const yb_fd parent{vaultwright_open_store_dir(storpath, rel.substr(0, rel.rfind('/')))};
        const yb_fd blocks{parent.fd < 0 ? -1
                                         : openat(parent.fd, storage.c_str(),
                                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
        if (blocks.fd < 0) {
            YB_LOG(1, "The directory '%s' does not exist", dir.c_str());
            code = yb_file_get_drive_type(dir.c_str()) == YB_DRIVE_FIXED ? CARE_ERR_NO_PARENT
                                                                         : CARE_ERR_PATH;
        } else if (!vaultwright_tree_remove_files(blocks.fd)) {
            YB_LOG(1, "Can't list the files of '%s'", dir.c_str());
            code = CARE_ERR_LIST;
        } else {
            unlinkat(parent.fd, storage.c_str(), AT_REMOVEDIR);
            result = TRANS_OK;
            text = "You have successfully remode the storage";
        }
    }
    // The record takes the state that the group daemon sent with the order, whatever came of it.
    client_save_storage_elem(item, 1);
    return result == TRANS_OK ? yb_worker_ok<kDorvRemoveStorage>(t, text)
                              : yb_worker_fail(t, result, code, text);
}

int trans_remove_log(PTRANS t, int count, void** values, int* types) {
    yb_trans_args args{count, values, types};
    YB_LOG(8, "Enterring");
    yb_worker_drain(t, t->req_last != 0);
    // Values of no kind at all: any refusal is a wrong count.
    if (yb_trans_check_args(&kDorvRemoveLog, count, values, types) != TRANS_OK)
        return yb_worker_refuse(t, kDorvRemoveLog, TRANS_BAD_NB);
    const char* app = dorv_app_dir();
    const std::string dir = std::string(app ? app : ".") + "/log";
    // By path: the log folder is the application folder's (root's and the administering
    // group's, mode 2770), no user outside the group can change what it holds; a link in it is
    // removed, never followed.
    const int removed = yb_file_remove_file(dir.c_str());
    if (removed <= 0)
        return yb_worker_fail(t, TRANS_ERROR, "You DON'T have correctly remove log");
    YB_LOG(1, "You have correctly remove %d log file", removed);
    char text[64];
    snprintf(text, sizeof text, "Got correctly remove %d log file", removed);
    return yb_worker_ok<kDorvRemoveLog>(t, text);
}
