// The checks of a storage's block store against the group daemon's records: DORV_CHECK_BLOCK
// walks the block directory, reports every block file and removes those the daemon names;
// DORV_CHECK_DB tells which blocks of a list exist, and their sizes (or that the block folder
// itself is missing).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "vaultwright.h"
#include "yb_file.h"
#include "yb_handles.h"
#include "ybp_file.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_netio.h"

namespace {

// The state of one DORV_CHECK_BLOCK walk: the list shared by all levels, the block folder
// (its path and its descriptor, reached without a link), and every path it reported with its
// folder below the block folder, the only files a reply may have removed.
struct Walk {
    PTRANS t;
    std::string root;
    int rootfd;
    yb_list* list;
    std::map<std::string, std::string> reported;
    // The folder of each path of the list not yet exchanged, below the block folder.
    std::map<std::string, std::string> pending;
};

// The block number of a file of the walk: its path below the root without separators, read as
// at most ten decimal digits.
uint32_t snid_of(const std::string& root, const std::string& full) {
    uint64_t v = 0;
    int digits = 0;
    for (size_t i = root.size(); i < full.size() && digits < 10; ++i) {
        if (full[i] == '/') continue;
        if (full[i] < '0' || full[i] > '9') break;
        v = v * 10 + static_cast<uint64_t>(full[i] - '0');
        ++digits;
    }
    return static_cast<uint32_t>(v);
}

// Sends the files gathered so far as one intermediate answer and removes the reported files
// that the reply names. false when the exchange fails.
bool exchange(Walk* w) {
    const bool sent = yb_trans_reply_desc<kDorvCheckBlock>(w->t, w->list) != 0;
    w->reported.merge(w->pending);
    w->pending.clear();
    yb_list_raz(w->list);
    int last = 0;
    yb_trans_args reply_args;
    const bool got = sent && reply_args.read(w->t, &last);
    if (!got) {
        YB_LOG(1, "Can't send the transaction result");
        return false;
    }
    if (reply_args.count != 1 || reply_args.types[0] != YB_LIST) {
        if (reply_args.count != 1)
            YB_LOG(1, "Bad number of argument got %d need 1", reply_args.count);
        return false;
    }
    if (yb_list* reply = static_cast<yb_list*>(reply_args.values[0])) {
        for (PELEM e = reply->phead; e; e = e->pnext) {
            const char* p = yb_list_getprop(e, "PATH");
            if (!p) continue;
            auto it = w->reported.find(p);
            if (it == w->reported.end()) {
                YB_LOG(1, "'%s' was not reported by this check: left in place", p);
                continue;
            }
            YB_LOG(1, "Must remove %s", p);
            // Through the descriptors of its folders, reached again without a link: a folder
            // swapped for a link since the listing removes nothing outside the store.
            const std::string& folder = it->second;
            const std::string name = std::string(p).substr(std::string(p).rfind('/') + 1);
            const yb_fd dir{ybp_dir_open_beneath(w->rootfd, folder.c_str(), -1)};
            if (dir.fd < 0 || unlinkat(dir.fd, name.c_str(), 0) != 0)
                YB_LOG(1, "Can't remove %s: %s", p, strerror(errno));
        }
    }
    return true;
}

// Walks the folder dirfd (dir its path, rel its place below the block folder) depth first,
// one exchange per folder listed (the deepest first); subfolders are opened without following
// a link. 1, or 0 with *err: 6 when the folder cannot be listed, 2 when an exchange fails.
int _vaultwright_check_block(Walk* w, int dirfd, const std::string& dir, const std::string& rel,
                             int* err) {
    bool stop = false;
    const bool listed = vaultwright_each_entry(dirfd, [&](const char* name, unsigned type) {
        const std::string full = dir + "/" + name;
        if (type == S_IFREG) {
            PELEM e = yb_list_addelem(w->list, nullptr);
            if (!e) return true;
            char num[16];
            snprintf(num, sizeof num, "%u", snid_of(w->root, full));
            yb_list_addprop(e, "SNID", num);
            yb_list_addprop(e, "PATH", full.c_str());
            w->pending[full] = rel;
        } else if (type == S_IFDIR) {
            const yb_fd sub{openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
            if (sub.fd < 0) {
                YB_LOG(1, "Can't open directory %s %s", full.c_str(), strerror(errno));
                *err = VAULT_ERR_ACCESS;
                return false;  // this folder's listing stops; its exchange still takes place
            }
            if (_vaultwright_check_block(w, sub.fd, full, rel.empty() ? name : rel + "/" + name,
                                         err))
                return true;
            stop = *err == VAULT_ERR_BROKEN || *err == VAULT_ERR_PROTOCOL;
            return false;
        }
        return true;
    });
    if (!listed) {
        YB_LOG(1, "Can't open directory %s %s", dir.c_str(), strerror(errno));
        *err = VAULT_ERR_ACCESS;
        return 0;
    }
    if (stop) return 0;
    if (!exchange(w)) {
        *err = VAULT_ERR_BROKEN;
        return 0;
    }
    return 1;
}

// The storage looked up last by DORV_CHECK_DB, kept for the life of the process.
bool g_db_cached = false;
uint32_t oldstorageid = 0;
std::string storpath;

int _vaultwright_check_db(uint32_t storageid, yb_list* list, int* err) {
    if (!g_db_cached || storageid != oldstorageid) {
        char* path = nullptr;
        if (!_vaultwright_get_storage_info(storageid, nullptr, nullptr, &path)) {
            *err = VAULT_ERR_UNKNOWN_STORAGE;
            return 0;
        }
        storpath = path;
        yb_free(path);
        oldstorageid = storageid;
        g_db_cached = true;
    }
    // A block folder that is not there (a disk not mounted under the storage's path) says
    // nothing of its blocks: the check fails rather than answer each block missing.
    const yb_fd root{
        vaultwright_open_store_dir(storpath, vaultwright_block_dir_rel(yb_worker_groupid(),
                                                                       storageid))};
    if (root.fd < 0) {
        YB_LOG(1, "Can't open the block folder of storage %u under '%s': %s", storageid,
               storpath.c_str(), strerror(errno));
        *err = VAULT_ERR_FOLDER_MISSING;
        return 0;
    }
    for (PELEM e = list->phead; e; e = e->pnext) {
        uint32_t snid = 0;
        // An element without a readable block number ends the walk, as a missing one does.
        if (!yb_worker_parse_u32(yb_list_getprop(e, "SNID"), &snid)) break;
        // Reached without following a link: only a block file of the store counts.
        const yb_fd fd{vaultwright_open_block(storpath, yb_worker_groupid(), storageid, snid)};
        struct stat st {};
        if (fd.fd >= 0 && fstat(fd.fd, &st) == 0) {
            yb_list_modprop(e, "ERR", "1");
            if (st.st_size != 0) {
                char num[24];
                snprintf(num, sizeof num, "%" PRIu64, static_cast<uint64_t>(st.st_size));
                yb_list_modprop(e, "SIZE", num);
            }
        } else {
            yb_list_modprop(e, "ERR", "0");
        }
    }
    return 1;
}

}  // namespace

int trans_check_block(PTRANS t, int count, void** values, int* types) {
    YB_LOG(8, "Enterring");
    yb_trans_args args{count, values, types};
    yb_worker_drain(t, t->req_last != 0);
    if (const int check = yb_trans_check_args(&kDorvCheckBlock, count, values, types))
        return yb_worker_refuse(t, kDorvCheckBlock, check);
    const uint32_t storageid = *static_cast<uint32_t*>(values[0]);
    int32_t code = VAULT_ERR_UNKNOWN_STORAGE;
    char* path = nullptr;
    if (!_vaultwright_get_storage_info(storageid, nullptr, nullptr, &path))
        return yb_worker_fail(t, TRANS_ERROR, code, "Unknown storage");
    const std::string storpath = path;
    yb_free(path);
    const yb_fd rootfd{vaultwright_open_store_dir(
        storpath, vaultwright_block_dir_rel(yb_worker_groupid(), storageid))};
    Walk w{t, vaultwright_block_dir(storpath, yb_worker_groupid(), storageid), rootfd.fd,
           yb_list_newlist(), {}, {}};
    YB_LOG(1, "storageid '%u'", storageid);
    if (!w.list) {
        code = VAULT_ERR_MEMORY;
        return yb_worker_fail(t, TRANS_ERROR, code, "Memory error");
    }
    int err = 0;
    int walked = 0;
    if (w.rootfd < 0) {
        YB_LOG(1, "Can't open directory %s %s", w.root.c_str(), strerror(errno));
        err = VAULT_ERR_ACCESS;
    } else {
        walked = _vaultwright_check_block(&w, w.rootfd, w.root, "", &err);
    }
    yb_list_del(w.list);
    if (walked) {
        vaultwright_check_used_space(yb_worker_groupid(), storageid);
        return yb_worker_ok<kDorvCheckBlock>(t, "You have successfully checked blocks");
    }
    code = err;
    if (err == VAULT_ERR_BROKEN || err == VAULT_ERR_PROTOCOL) {
        YB_LOG(1, "Connection or protocol error aborting");
        if (t->psess && t->psess->status == SESS_BROKEN) return 0;
        return yb_worker_fail(t, TRANS_ERROR, code, "Connection or protocol error aborting");
    }
    return yb_worker_fail(t, TRANS_ERROR, code, "You DON'T have correctly check blocks");
}

int trans_check_db(PTRANS t, int count, void** values, int* types) {
    YB_LOG(8, "Enterring");
    yb_trans_args args{count, values, types};
    yb_worker_drain(t, t->req_last != 0);
    if (const int check = yb_trans_check_args(&kDorvCheckDb, count, values, types))
        return yb_worker_refuse(t, kDorvCheckDb, check);
    const uint32_t storageid = *static_cast<uint32_t*>(values[0]);
    yb_list* list = static_cast<yb_list*>(values[1]);
    int err = 0;
    if (_vaultwright_check_db(storageid, list, &err))
        return yb_trans_answer_desc<kDorvCheckDb>(t, int32_t{TRANS_OK}, list,
                                                  "You have successfully checked blocks");
    int32_t code = err;
    return yb_worker_fail(t, TRANS_ERROR, code,
                          err == VAULT_ERR_UNKNOWN_STORAGE   ? "Unknown storage"
                          : err == VAULT_ERR_FOLDER_MISSING ? "The storage's block folder is missing"
                                                            : "Unknown error");
}
