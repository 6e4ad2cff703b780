/*
 * Turns a storage path, group, storage and block number into places in the block store, opens
 * those places, and walks, measures or clears folder trees. Each place exists in two forms built
 * from the same digits: an absolute text, and a path relative to the storage folder that is opened
 * from a descriptor. Opening goes from the storage folder to the folder below it and then to the
 * file name. The tree functions and the sweep share one listing routine and act on entries through
 * the folder's descriptor, so a folder renamed meanwhile does not lead them elsewhere.
 */
#include "worker_storage.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>

#include "dv_common.h"
#include "yb_file.h"
#include "yb_handles.h"
#include "yb_log.h"
#include "ybp_file.h"
#include "ybp_lockfile.h"

const char kVaultIncomingRel[] = "backup/.incoming";

namespace {

std::string collapsed(std::string path) {
    todosdir(path.data());
    path.resize(strlen(path.c_str()));
    return path;
}

// The block number as ten decimal digits.
std::string snid_digits(uint32_t snid) {
    // The zero padding fixes the length at ten, which the substr cuts rely on; the largest number,
    // 4294967295, has exactly ten digits. Block 1234567 gives 0001234567, hence folders
    // 00/01/23/45 and name 67.
    char d[16];
    snprintf(d, sizeof d, "%010u", snid);
    return d;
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
    const std::string d = snid_digits(snid);
    return vaultwright_block_dir(storpath, groupid, storageid) + "/" + d.substr(0, 2) + "/" +
           d.substr(2, 2) + "/" + d.substr(4, 2) + "/" + d.substr(6, 2) + "/" +
           vaultwright_block_name(snid);
}

std::string vaultwright_incoming_dir(const std::string& storpath) {
    return collapsed(storpath + "/" + kVaultIncomingRel);
}

std::string vaultwright_incoming_path(const std::string& storpath, uint32_t groupid,
                                      uint32_t storageid, uint32_t snid) {
    return vaultwright_incoming_dir(storpath) + "/" +
           vaultwright_incoming_name(groupid, storageid, snid);
}

std::string vaultwright_block_dir_rel(uint32_t groupid, uint32_t storageid) {
    char rel[48];
    snprintf(rel, sizeof rel, "backup/%x/%x", groupid, storageid);
    return rel;
}

// The folder takes the first eight digits and the name the last two, so blocks 1234500 to 1234599
// share the folder 00/01/23/45.
std::string vaultwright_block_folder_rel(uint32_t groupid, uint32_t storageid, uint32_t snid) {
    const std::string d = snid_digits(snid);
    return vaultwright_block_dir_rel(groupid, storageid) + "/" + d.substr(0, 2) + "/" +
           d.substr(2, 2) + "/" + d.substr(4, 2) + "/" + d.substr(6, 2);
}

std::string vaultwright_block_name(uint32_t snid) {
    return snid_digits(snid).substr(8, 2);
}

// The ids are in hex but the block number is in plain decimal: group 26, storage 255, block 7
// gives "1a.ff.7". The name starts with a hex digit, never a dot, so the sweep's skipping of dot
// names does not pass over it.
std::string vaultwright_incoming_name(uint32_t groupid, uint32_t storageid, uint32_t snid) {
    char name[48];
    snprintf(name, sizeof name, "%x.%x.%u", groupid, storageid, snid);
    return name;
}

int vaultwright_open_store_dir(const std::string& storpath, const std::string& rel,
                               int create_mode) {
    // An empty path, which is what a refused record yields, ends here as EINVAL instead of being
    // resolved against the current folder.
    if (storpath.empty() || storpath[0] != '/') {
        errno = EINVAL;
        return -1;
    }
    const yb_fd root{ybp_dir_open_nofollow(storpath.c_str(), create_mode)};
    if (root.fd < 0) return -1;
    return ybp_dir_open_beneath(root.fd, rel.c_str(), create_mode);
}

int vaultwright_open_block(const std::string& storpath, uint32_t groupid, uint32_t storageid,
                           uint32_t snid) {
    // No create mode is passed, so looking for a missing block fails without making its folders.
    const yb_fd dir{vaultwright_open_store_dir(
        storpath, vaultwright_block_folder_rel(groupid, storageid, snid))};
    if (dir.fd < 0) return -1;
    return ybp_file_open_beneath(dir.fd, vaultwright_block_name(snid).c_str(), O_RDONLY, 0);
}

bool vaultwright_list_entries(int dirfd, bool (*fn)(void* ctx, const char* name, unsigned type),
                              void* ctx) {
    // A description of its own: the listing neither moves nor depends on dirfd's offset.
    const int own = openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (own < 0) return false;
    std::unique_ptr<DIR, int (*)(DIR*)> d(fdopendir(own), closedir);
    if (!d) {
        // A failed fdopendir leaves the descriptor with the caller, so it is closed by hand, and
        // errno is kept across the close. On success closedir releases it.
        const int e = errno;
        close(own);
        errno = e;
        return false;
    }
    while (dirent* e = readdir(d.get())) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
        struct stat st {};
        // An entry that vanished since it was read is skipped, not treated as a failed listing.
        if (fstatat(dirfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!fn(ctx, e->d_name, st.st_mode & S_IFMT)) break;
    }
    return true;
}

namespace {

// The subfolder name of dirfd, never through a link.
int open_subfolder(int dirfd, const char* name) {
    return openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

// *ok is only ever cleared, so the caller sets it to 1 first. The total still counts what could be
// read when it ends as 0.
uint64_t vaultwright_tree_size(int dirfd, int* ok) {
    uint64_t total = 0;
    const bool listed = vaultwright_each_entry(dirfd, [&](const char* name, unsigned type) {
        struct stat st {};
        // The listing hands over only the type, so the size needs a second stat; the type is
        // checked again because the entry may have been replaced in between.
        if (type == S_IFREG && fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode)) {
            total += static_cast<uint64_t>(st.st_size);
        } else if (type == S_IFDIR) {
            const yb_fd sub{open_subfolder(dirfd, name)};
            if (sub.fd >= 0)
                total += vaultwright_tree_size(sub.fd, ok);
            else
                *ok = 0;
        }
        return true;
    });
    if (!listed) *ok = 0;
    return total;
}

// The result speaks for dirfd alone: a file that cannot be unlinked or a subfolder that cannot be
// opened or listed does not change it.
bool vaultwright_tree_remove_files(int dirfd) {
    return vaultwright_each_entry(dirfd, [&](const char* name, unsigned type) {
        if (type == S_IFREG) {
            unlinkat(dirfd, name, 0);
        } else if (type == S_IFDIR) {
            const yb_fd sub{open_subfolder(dirfd, name)};
            if (sub.fd >= 0) vaultwright_tree_remove_files(sub.fd);
        }
        return true;
    });
}

// Inode numbers are unique only within one device, so both are compared. While fd is open its
// inode cannot be reused, so a match is not a newer file with a recycled number.
bool vaultwright_is_entry(int dirfd, const char* name, int fd) {
    struct stat held {}, named {};
    return fstat(fd, &held) == 0 && fstatat(dirfd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

int vaultwright_sweep_incoming(const std::string& storpath) {
    const yb_fd dir{vaultwright_open_store_dir(storpath, kVaultIncomingRel)};
    if (dir.fd < 0) return 0;
    int removed = 0;
    vaultwright_each_entry(dir.fd, [&](const char* name, unsigned type) {
        if (name[0] == '.' || type != S_IFREG) return true;
        // O_NONBLOCK keeps the open from hanging if a FIFO took the name after the listing; the
        // fstat then rejects it. The name is compared with the descriptor only after locking,
        // since the writer may have renamed its finished block between this open and the lock.
        const yb_fd fd{openat(dir.fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
        struct stat st {};
        // A writer holds its file's lock from its open to its rename or removal; a free lock
        // on the file still at that name means its writer is gone. The file is removed while
        // the lock is held, so no new writer can have taken it over.
        if (fd.fd >= 0 && fstat(fd.fd, &st) == 0 && S_ISREG(st.st_mode) &&
            ybp_lockfile_lock(fd.fd, 0) == 0 && vaultwright_is_entry(dir.fd, name, fd.fd) &&
            unlinkat(dir.fd, name, 0) == 0) {
            YB_LOG(3, "Removed the partial block '%s/%s' (%" PRId64 " bytes) of a writer gone",
                   vaultwright_incoming_dir(storpath).c_str(), name,
                   static_cast<int64_t>(st.st_size));
            ++removed;
        }
        return true;
    });
    return removed;
}
