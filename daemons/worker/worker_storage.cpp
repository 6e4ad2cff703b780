#include "worker_storage.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "dv_common.h"
#include "yb_file.h"
#include "yb_handles.h"
#include "yb_log.h"
#include "ybp_lockfile.h"

namespace {

std::string collapsed(std::string path) {
    todosdir(path.data());
    path.resize(strlen(path.c_str()));
    return path;
}

}  // namespace

std::string vaultwright_storage_path(const char* record_path) {
    yb_text_ptr root(dorv_storage_root(record_path));
    return root ? root.get() : std::string();
}

std::string vaultwright_block_dir(const std::string& storpath, uint32_t groupid,
                                  uint32_t storageid) {
    if (storpath.empty()) return std::string();
    yb_text_ptr dir(dorv_storage_block_dir(storpath.c_str(), groupid, storageid));
    return dir ? dir.get() : std::string();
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

int vaultwright_sweep_incoming(const std::string& storpath) {
    const std::string dir = vaultwright_incoming_dir(storpath);
    DIR* d = opendir(dir.c_str());
    if (!d) return 0;
    int removed = 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        const std::string path = dir + "/" + e->d_name;
        int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        // A writer holds its file's lock from its open to its rename or removal; a free lock
        // on the file still at that name means its writer is gone. The file is removed while
        // the lock is held, so no new writer can have taken it over.
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ybp_lockfile_lock(fd, 0) == 0 &&
            ybp_lockfile_is_current(fd, path.c_str())) {
            if (unlink(path.c_str()) == 0) {
                YB_LOG(3, "Removed the partial block '%s' (%" PRId64 " bytes) of a writer gone",
                       path.c_str(), static_cast<int64_t>(st.st_size));
                ++removed;
            }
        }
        close(fd);
    }
    closedir(d);
    return removed;
}
