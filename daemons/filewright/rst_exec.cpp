// DORV_RST_EXEC: the group daemon sends the restore list, one element per component (file or
// folder). For each one filewright picks the target, decides whether a local copy stays, fetches
// the blocks from the storage node with DORV_RST_FILE on the peer session, writes the file or
// creates the folder, and puts back times and permission bits (those the backup recorded; a
// stream of the older format records none, and only says whether the file was read-only).
// Folder times and modes are applied once every component is in place. The answer is the same
// list, each element completed with its outcome.
//
// A file's content never overwrites the target in place: it is written to ".NAME.kelno-PID" in
// the target's folder and renamed onto the target only once the whole stream was read, so a
// wrong key, a broken connection, a full disk or a killed process leaves an existing file as it
// was. What reaches the disk when: a file that replaces an existing one is synced before its
// rename, so a power cut leaves the old file or the whole new one; a new file is renamed into
// its free name unsynced (a power cut may leave it short or empty, nothing that existed is
// lost), and each file system that received new files is synced once before the answer, so
// that every element the answer reports restored is on disk when it is sent (an element whose
// file system could not be synced is reported failed).
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <memory>
#include <string>
#include <vector>

#include "bk_stream.h"
#include "filewright.h"
#include "fw_xfer.h"
#include "vault_trans.h"
#include "yb_convert.h"
#include "yb_digest.h"
#include "yb_env.h"
#include "yb_file.h"
#include "yb_handles.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "ybp_file.h"

namespace {

enum {
    RST_ERR_OK = 0,
    RST_ERR_SEND = 2,
    RST_ERR_ARGS = 3,
    RST_ERR_DISK_FULL = 7,
    RST_ERR_PATH = 9,
    RST_ERR_PRESENT = 21,
    RST_ERR_RENAMED = 22,
    RST_ERR_MODE = 24,
    RST_ERR_TIMES = 25,
    RST_ERR_CHECKSUM = 26,  // the restored content is not the content backed up
};

enum { FLAG_COSMETIC = 1, FLAG_CONTENT = 2, FLAG_EMPTY_FILE = 4 };
enum { TYPE_DIR = 2 };

// Folder times and modes remembered during a restore, newest last (applied from the back).
struct DirTime {
    std::string root;  // the restore root the folder lies under
    std::string path;
    int32_t atime;
    int32_t mtime;
    bool has_mode;     // mode holds the backup's permission bits
    mode_t mode;
};
std::vector<DirTime> g_dir_times;
// The folders whose dead temporary files this restore removed (device, inode).
std::vector<std::pair<dev_t, ino_t>> g_swept;

int answer_error(PTRANS t, int32_t code, const char* message) {
    return yb_worker_fail(t, TRANS_ERROR, code, message);
}

void rst_store_dir_times(const DirTime& folder, int* err) {
    for (const DirTime& d : g_dir_times) {
        if (d.path == folder.path) {
            YB_LOG(3, "Dir name already present %s", folder.path.c_str());
            return;
        }
    }
    try {
        g_dir_times.push_back(folder);
    } catch (const std::bad_alloc&) {
        YB_LOG(1, "Can't store directory time for %s", folder.path.c_str());
        *err = RST_ERR_TIMES;
    }
}

// The permission bits a restore gives back: never the set-id and sticky bits. The backup keeps
// no owner: a restored entry belongs to the owner of the folder it is made in (a file put over
// an existing one keeps that one's owner), whose rights set-id bits must not widen.
constexpr mode_t kRestoredBits = 0777;

// The attributes a restore puts back: from a backup's cosmetic block, or a local file's own.
struct StatRecord {
    uint32_t mode;  // type and permission bits, or the type alone (see perms)
    int32_t atime;
    int32_t mtime;
    // mode holds permission bits. A stream written before they were recorded holds the type
    // alone, and only its owner-write bit 0x80 counts (clear: the read-only attribute).
    bool perms;
};

// Applies times and mode to the regular file open as fd (path: its full name, for the log);
// *err 0, or 24/25 (the first failure kept). Only ever on a descriptor: a name that a local user
// swaps meanwhile for a link or a hard link to another file changes nothing of that file.
int apply_file_stat(int fd, const std::string& path, const StatRecord& st, int* err) {
    *err = RST_ERR_OK;
    const struct timespec times[2] = {{st.atime, 0}, {st.mtime, 0}};
    if (futimens(fd, times) != 0) {
        YB_LOG(1, "Error restoring time for file %s", path.c_str());
        *err = RST_ERR_TIMES;
    }
    struct stat opened {};
    bool mode_ok = fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode);
    if (mode_ok) {
        const mode_t had = opened.st_mode & 07777;
        mode_t bits = had;
        if (st.perms)
            bits = st.mode & kRestoredBits;
        else if (st.mode & S_IWUSR)
            bits |= S_IWUSR;
        else
            bits &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
        mode_ok = bits == had || fchmod(fd, bits) == 0;
    }
    if (!mode_ok) {
        YB_LOG(1, "Can't restore mod %s", path.c_str());
        if (*err == RST_ERR_OK) *err = RST_ERR_MODE;
    }
    return *err == RST_ERR_OK;
}

// Applies times and mode to the entry name of the folder dir that the restore did not write
// (path: its full name, for folder times and the log; root: the restore root it lies under):
// a folder's are remembered for the end, a file's applied through a descriptor of it opened
// without following a link, never waiting on a FIFO, and only when it is a regular file of one
// link (a hard link to another file is never changed). *err as apply_file_stat. 1/0.
int restore_stat_info(int dir, const char* name, const std::string& root, const std::string& path,
                      const StatRecord& st, int type, int* err) {
    *err = RST_ERR_OK;
    if (type == TYPE_DIR) {
        // A folder's times and mode wait for its content, so that no missing write bit stops
        // the restore of what it holds.
        rst_store_dir_times({root, path, st.atime, st.mtime, st.perms,
                             static_cast<mode_t>(st.mode & kRestoredBits)},
                            err);
        return *err == RST_ERR_OK;
    }
    const int fd = ybp_file_open_checked(dir, name, O_RDONLY, 0, static_cast<unsigned>(-1),
                                         static_cast<unsigned>(-1), 0);
    if (fd < 0) {
        YB_LOG(1, "Can't restore times and mode of %s: %s", path.c_str(), strerror(errno));
        *err = RST_ERR_TIMES;
        return 0;
    }
    apply_file_stat(fd, path, st, err);
    close(fd);
    return *err == RST_ERR_OK;
}

// The mode every restored entry gets before its own record is applied: the owner may read and
// write it (and enter a folder), nobody else may write it. Applied on the open descriptor.
void open_to_owner(int fd, const std::string& path) {
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        YB_LOG(1, "Can't change permissions %s: %s", path.c_str(), strerror(errno));
        return;
    }
    const mode_t mode = yb_owner_access_mode(st.st_mode);
    if (mode != (st.st_mode & 07777) && fchmod(fd, mode) != 0)
        YB_LOG(1, "Can't change permissions %s: %s", path.c_str(), strerror(errno));
}

// Where a block's content goes: the temporary file, and the MD5 of every byte written. A
// file's first chunk is digested at once; from its second chunk on the digest runs on a second
// thread beside the decryption (as the backup's does beside the encryption), on a copy of each
// chunk, since the reader reuses its buffer once the sink returns.
struct ContentOut {
    int fd = -1;
    yb_digest* md5 = nullptr;
    std::unique_ptr<BkDigestAlongside> along;  // made at the first chunk
    std::vector<unsigned char> copies[2];
    int next_copy = 0;
    // A large file goes to the disk as it arrives (see yb_file_write_behind); reset before fd
    // is closed.
    std::unique_ptr<yb_file_write_behind> behind;
    int write_errno = 0;  // the system's error of a write that failed
    ~ContentOut() {
        behind.reset();
        along.reset();  // waits for the chunk in hand
        if (md5) digest_free(md5);
    }
};

int content_to_fd(void* ctx, const unsigned char* bytes, size_t len) {
    ContentOut* out = static_cast<ContentOut*>(ctx);
    if (out->md5 && len > 0) {
        if (len > static_cast<size_t>(INT_MAX)) {
            errno = EINVAL;
            return 0;
        }
        if (!out->along) {
            out->along = std::make_unique<BkDigestAlongside>(out->md5);
            out->along->add(bytes, len, false);
        } else {
            std::vector<unsigned char>& copy = out->copies[out->next_copy];
            out->next_copy ^= 1;
            copy.assign(bytes, bytes + len);
            out->along->add(copy.data(), len, true);
        }
    }
    if (!yb_file_write_all(out->fd, bytes, len)) {
        out->write_errno = errno;
        return 0;
    }
    if (out->behind) out->behind->wrote(len);
    return 1;
}

// The MD5 of what was written, as 32 lowercase hex digits; empty when it cannot be had.
std::string written_md5(ContentOut* out) {
    unsigned char sum[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    out->along.reset();  // every chunk digested
    if (!out->md5 || !digest_final(out->md5, sum, &len)) return std::string();
    char* hex = yb_convert_block2string(sum, static_cast<int>(len));
    std::string s = hex ? hex : "";
    if (hex) yb_free(hex);
    return s;
}

// The comment of an element whose block failed with err: the cause where it has a text of its
// own, else the failure's number followed by the cause in words when one is known (the storage
// node's meaning of its code, the system's reason). A failure that comes with its cause is the
// storage node's or the system's: the node's codes share numbers with the reader's (its 18,
// a storage it does not hold, is the reader's clear stream), so only a failure without one is
// the reader's.
std::string failure_comment(const std::string& target, int err, bool content,
                            const std::string& cause) {
    switch (cause.empty() ? err : RST_ERR_OK) {
        case BK_ERR_DECRYPT:
            return "The content of '" + target + "' cannot be decrypted with this host's key";
        case BK_ERR_CLEAR:
            return "The backup of '" + target +
                   "' is not encrypted although this host encrypts its backups";
        case RST_ERR_CHECKSUM:
            return "The restored content of '" + target + "' differs from the backed-up file";
        default:
            break;
    }
    const std::string why = cause.empty() ? std::string() : ": " + cause;
    if (content)
        return "The restoration of component '" + target + "' has failed (" + std::to_string(err) +
               ") continue" + why;
    return "The restoration of component '" + target + "' has failed " + std::to_string(err) + why;
}

int disk_code(int e) {
    return e == ENOSPC || e == EDQUOT ? RST_ERR_DISK_FULL : RST_ERR_PATH;
}

// Reads the storage node's answer to DORV_RST_FILE into the reader: binary values, then the
// final row (0, text) or (5, code, text). *err set on failure (*cause, for the node's own
// failure, what its code means); every row up to the node's last one is read, so that the peer
// session stays in step for the next element.
void read_block(PTRANS bt, BkStreamReader* reader, int* err, std::string* cause) {
    bool done = false;
    while (!done) {
        int last = 0;
        yb_trans_args row;
        const int got = row.read(bt, &last);
        if (!got) {
            YB_LOG(1, "Error reading the block from the storage node");
            *err = RST_ERR_SEND;
            return;
        }
        done = last != 0;
        if (row.count == 1 && (row.types[0] < 0 || row.types[0] == YB_BIN_EMPTY) && !last) {
            if (*err == RST_ERR_OK && row.types[0] < 0 &&
                !reader->feed(static_cast<unsigned char*>(row.values[0]),
                              static_cast<size_t>(-row.types[0])))
                *err = reader->error();
        } else if (last && row.count == 2 && row.types[0] == YB_INT4 &&
                   *static_cast<int32_t*>(row.values[0]) == TRANS_OK) {
            if (*err == RST_ERR_OK && !reader->finish()) *err = reader->error();
        } else if (last && row.count == 3 && row.types[0] == YB_INT4 && row.types[1] == YB_INT4 &&
                   *static_cast<int32_t*>(row.values[0]) == TRANS_ERROR) {
            int code = *static_cast<int32_t*>(row.values[1]);
            YB_LOG(
                1, "The storage node can't return the block: %d %s", code,
                row.types[2] == YB_PCHAR && row.values[2] ? static_cast<char*>(row.values[2]) : "");
            if (*err == RST_ERR_OK) {
                *err = code != RST_ERR_OK ? code : RST_ERR_ARGS;
                const char* words = vault_error_words(code);
                *cause = words ? words : "the storage node refused it (" + std::to_string(code) + ")";
            }
        } else {
            YB_LOG(1, "Unexpected answer from the storage node");
            if (*err == RST_ERR_OK) *err = RST_ERR_ARGS;
        }
    }
}

// What the restore list says of an element's backup, against which its blocks are checked.
struct Expected {
    const char* checksum = nullptr;  // MD5 of the content at backup (CHECKSUM), or null
    bool clear = false;              // backed up without encryption (CLIENT_NOCRYPT)
};

// The folders of the restore's targets, each opened from the restore root one component at a
// time without following a link (the restore's folders made on the way, mode 0755); the root
// itself (the redirect folder, or "/") is taken as it is. The descriptors of the last target's
// folder and of every folder above it stay open, so that the next target in the same folder,
// or in a folder that shares part of its path, reopens only what differs. A folder renamed, or
// replaced by a link, while its descriptor is kept is still the folder that was opened: a link
// put in its place is never followed.
class DirCache {
public:
    DirCache() = default;
    ~DirCache() { reset(); }
    DirCache(const DirCache&) = delete;
    DirCache& operator=(const DirCache&) = delete;

    // The folder of target below root (owned by the cache: valid until the next call), with
    // target's last name in *name; -1 with errno set. Without create a missing folder is not
    // made (ENOENT).
    int open(const std::string& root, const std::string& target, std::string* name,
             bool create = true) {
        std::string base = root;
        while (base.size() > 1 && base.back() == '/') base.pop_back();
        const size_t skip = base == "/" ? 1 : base.size() + 1;
        if (target.size() <= skip || target.compare(0, base.size(), base) != 0 ||
            (base != "/" && target[base.size()] != '/')) {
            errno = EINVAL;
            return -1;
        }
        const std::string rel = target.substr(skip);
        const size_t slash = rel.rfind('/');
        *name = slash == std::string::npos ? rel : rel.substr(slash + 1);
        std::vector<std::string> parts;
        if (slash != std::string::npos) {
            for (size_t at = 0; at <= slash;) {
                size_t end = rel.find('/', at);
                if (end == std::string::npos || end > slash) end = slash;
                std::string part = rel.substr(at, end - at);
                at = end + 1;
                if (part.empty() || part == ".") continue;
                if (part == "..") {
                    errno = EINVAL;
                    return -1;
                }
                parts.push_back(std::move(part));
            }
        }
        if (chain_.empty() || base != root_) {
            reset();
            int rootfd = open_root(base, create);
            if (rootfd < 0) return -1;
            root_ = base;
            chain_.push_back({std::string(), rootfd});
        }
        // chain_[i + 1] is the folder parts[i]: keep the common start, close the rest.
        size_t keep = 0;
        while (keep < parts.size() && keep + 1 < chain_.size() &&
               chain_[keep + 1].first == parts[keep])
            ++keep;
        while (chain_.size() > keep + 1) {
            close(chain_.back().second);
            chain_.pop_back();
        }
        for (size_t i = keep; i < parts.size(); ++i) {
            const int next = ybp_dir_open_beneath(chain_.back().second, parts[i].c_str(),
                                                  create ? 0755 : -1, YBP_DIR_OWNED_AS_PARENT);
            if (next < 0) return -1;
            chain_.push_back({parts[i], next});
        }
        return chain_.back().second;
    }

    void reset() {
        for (auto& c : chain_) close(c.second);
        chain_.clear();
        root_.clear();
    }

private:
    // The restore root, reached from / one folder at a time without following a link (as the
    // in-place restore reaches everything below /): a folder on the redirect path that a local
    // user swapped for a link gives the root worker nothing outside it. With create, the missing
    // part is made, each folder made belonging to the folder it is made in.
    static int open_root(const std::string& base, bool create) {
        return ybp_dir_open_nofollow(base.c_str(), create ? 0755 : -1, YBP_DIR_OWNED_AS_PARENT);
    }

    std::string root_;
    std::vector<std::pair<std::string, int>> chain_;  // the root first, then folder by folder
};

// Applies and forgets every remembered folder time and mode, the folder stored last first.
// Each folder is reached again from its restore root without following a link, and changed
// through its own descriptor: a folder that a local user replaced by a link meanwhile is left
// alone, and nothing the link points at changes.
void rst_reset_dir_times(DirCache& dirs) {
    for (auto it = g_dir_times.rbegin(); it != g_dir_times.rend(); ++it) {
        std::string name;
        const int parent = dirs.open(it->root, it->path, &name, false);
        const int fd = parent < 0 ? -1
                                  : openat(parent, name.c_str(),
                                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            YB_LOG(1, "Error restoring time for directory %s: %s", it->path.c_str(),
                   strerror(errno));
            continue;
        }
        const struct timespec times[2] = {{it->atime, 0}, {it->mtime, 0}};
        if (futimens(fd, times) != 0)
            YB_LOG(1, "Error restoring time for directory %s", it->path.c_str());
        if (it->has_mode && fchmod(fd, it->mode) != 0)
            YB_LOG(1, "Can't restore mod %s: %s", it->path.c_str(), strerror(errno));
        close(fd);
    }
    g_dir_times.clear();
}

// The file systems that hold restored files not yet synced, and the elements that wait for
// them: each file system is synced once before the answer.
class PendingSync {
public:
    ~PendingSync() {
        for (auto& f : fs_) close(f.fd);
    }
    PendingSync() = default;
    PendingSync(const PendingSync&) = delete;
    PendingSync& operator=(const PendingSync&) = delete;

    // Element e's file was put in place, unsynced, in the folder dir.
    void add(PELEM e, int dir) {
        struct stat st {};
        size_t which = fs_.size();
        if (fstat(dir, &st) == 0) {
            for (size_t i = 0; i < fs_.size(); ++i)
                if (fs_[i].dev == st.st_dev) which = i;
        }
        if (which == fs_.size()) {
            // A descriptor of its own: the folder's may be closed before the sync.
            const int fd = fcntl(dir, F_DUPFD_CLOEXEC, 0);
            fs_.push_back({st.st_dev, fd, {}});
        }
        fs_[which].elements.push_back(e);
    }

    // Syncs every file system; the elements of one that fails are reported failed (the
    // content may not be on disk). Called before the answer.
    void flush() {
        for (auto& f : fs_) {
            if (f.fd >= 0 && yb_file_syncfs(f.fd)) continue;
            const int e = f.fd >= 0 ? errno : EIO;
            YB_LOG(1, "Can't sync the restored files to disk: %s", strerror(e));
            for (PELEM el : f.elements) {
                const char* result = yb_list_getprop(el, "RESULT");
                if (!result || strcmp(result, "1") != 0) continue;
                const char* name = yb_list_getprop(el, "NEW_CPNTNAME");
                if (!name) name = yb_list_getprop(el, "CPNTNAME");
                yb_list_modprop(el, "RESULT", "0");
                yb_list_modprop(el, "ERR_CODE", std::to_string(disk_code(e)).c_str());
                yb_list_modprop(el, "COMMENT",
                                filewright_quoted("Can't write file '%s' to disk",
                                                  name ? name : "")
                                    .c_str());
            }
        }
    }

private:
    struct Fs {
        dev_t dev;
        int fd;
        std::vector<PELEM> elements;
    };
    std::vector<Fs> fs_;
};

// A file's content written and checked, not yet under its name: every change of its times, mode
// and owner is made on its descriptor before it takes the name (never by name afterwards, when
// a local user could have swapped the name for a link or a hard link to another file).
struct HeldFile {
    int fd = -1;
    int dir = -1;  // its folder, a descriptor of its own
    std::string temp, name, target;
    HeldFile() = default;
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    ~HeldFile() { drop(); }
    // Removes the temporary file (nothing took its name).
    void drop() {
        if (fd >= 0) {
            close(fd);
            unlinkat(dir, temp.c_str(), 0);
            fd = -1;
        }
        if (dir >= 0) close(dir);
        dir = -1;
    }
};

// Fetches one block and applies it to target (see the content flags), every folder of target
// below the restore root reached without following a link. A file's content or empty file
// goes to a temporary file that is left open in *held, not yet under its name (see HeldFile);
// a cosmetic block of a file is applied to *held when it holds one, else to the file at target
// through a checked descriptor. 1, or 0 with *err set and *cause telling why in words where it
// is known.
int rcv_cpnt(DirCache& dirs, uint32_t storageid, int flag, const std::string& root,
             const std::string& target, int type, uint32_t snid, const Expected& expected,
             int* err, std::string* cause, HeldFile* held) {
    *err = RST_ERR_OK;
    cause->clear();
    std::string name;
    const int dir = dirs.open(root, target, &name);
    if (dir < 0) {
        *cause = strerror(errno);
        YB_LOG(1, "Can't create the path of '%s': %s", target.c_str(), cause->c_str());
        *err = RST_ERR_PATH;
        return 0;
    }
    yb_fd made;
    if (type == TYPE_DIR) {
        made.fd = ybp_dir_open_beneath(dir, name.c_str(), 0755, YBP_DIR_OWNED_AS_PARENT);
        if (made.fd < 0) {
            *cause = strerror(errno);
            YB_LOG(1, "Failed to create the directory %s: %s", target.c_str(), cause->c_str());
            *err = RST_ERR_PATH;
            return 0;
        }
        open_to_owner(made.fd, target);
    }
    const bool is_file = type != TYPE_DIR && flag != FLAG_COSMETIC;
    // The temporary file's name in the target's folder.
    const std::string temp = xf_last_name(filewright_temp_name(target));
    int fd = -1;
    if (is_file) {
        // Once per folder and restore.
        struct stat folder {};
        if (fstat(dir, &folder) == 0 &&
            std::find(g_swept.begin(), g_swept.end(),
                      std::make_pair(folder.st_dev, folder.st_ino)) == g_swept.end()) {
            filewright_remove_dead_temporaries(dir);
            g_swept.emplace_back(folder.st_dev, folder.st_ino);
        }
        // The temporary file is the owner's from its creation: of the file it replaces, else of
        // its folder. Whatever is at its name (one left by an earlier process of the same id, or
        // planted) is removed first, never opened.
        unsigned uid = static_cast<unsigned>(-1), gid = static_cast<unsigned>(-1);
        if (geteuid() == 0 && ybp_file_owner_in(dir, name.c_str(), &uid, &gid) != 0)
            uid = gid = static_cast<unsigned>(-1);
        fd = ybp_file_open_checked(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600, uid, gid,
                                   YBP_CHECKED_REMAKE);
        if (fd < 0) {
            const int e = errno;
            *cause = strerror(e);
            YB_LOG(1, "Open file %s: %s", temp.c_str(), cause->c_str());
            *err = disk_code(e);
            return 0;
        }
    }
    PTRANS bt = yb_trans_send_desc<kDorvRstFile>(ppeer_sess, 1, storageid, snid);
    if (!bt) {
        YB_LOG(1, "Can't start service on vaultwright");
        if (fd >= 0) {
            close(fd);
            unlinkat(dir, temp.c_str(), 0);
        }
        *err = RST_ERR_SEND;
        return 0;
    }
    ContentOut out;
    out.fd = fd;
    if (fd >= 0) out.behind = std::make_unique<yb_file_write_behind>(fd);
    const bool check_sum = fd >= 0 && expected.checksum;
    if (check_sum) out.md5 = digest_init("md5");
    BkStreamReader reader(filewright_key(), fd >= 0 ? content_to_fd : nullptr, &out);
    // With the data key, every block of a file or folder (content, or times and mode) is taken
    // only from an encrypted stream, unless the element was backed up in clear: anyone can
    // write a clear block.
    if (filewright_key() && !expected.clear) reader.require_encryption();
    // A large file's content is decrypted on several cores, then digested and written in order
    // on a thread of the reader's: out is the reader's until it stops.
    reader.decrypt_in_parallel(bk_decrypt_threads());
    read_block(bt, &reader, err, cause);
    reader.stop();
    yb_trans_close(bt);
    out.behind.reset();
    if (*err != RST_ERR_OK && cause->empty() && out.write_errno)
        *cause = strerror(out.write_errno);
    if (check_sum && *err == RST_ERR_OK) {
        const std::string sum = written_md5(&out);
        if (sum.empty() || strcasecmp(sum.c_str(), expected.checksum) != 0) {
            YB_LOG(1, "The content of %s has the checksum %s, not %s", target.c_str(), sum.c_str(),
                   expected.checksum);
            *err = RST_ERR_CHECKSUM;
        }
    }
    if (*err != RST_ERR_OK) YB_LOG(1, "Error restoring info for file %s", target.c_str());
    if (fd >= 0) {
        if (*err != RST_ERR_OK) {
            close(fd);
            unlinkat(dir, temp.c_str(), 0);
            return 0;
        }
        // Owner, mode, and the times of content alone, are set on the file before it takes its
        // name: the owner of the file it replaces, else of its folder.
        if (ybp_file_take_owner(fd, dir, name.c_str()) != 0)
            YB_LOG(1, "Can't give %s its folder's owner: %s", target.c_str(), strerror(errno));
        open_to_owner(fd, target);
        if (flag == FLAG_CONTENT) {
            // The content alone carries no times: the file gets those of 1970 until a cosmetic
            // block or the local file's own record is applied.
            const struct timespec zero[2] = {{0, 0}, {0, 0}};
            if (futimens(fd, zero) != 0)
                YB_LOG(1, "Error resting time for file %s", target.c_str());
        }
        held->drop();
        held->dir = fcntl(dir, F_DUPFD_CLOEXEC, 0);
        if (held->dir < 0) {
            *cause = strerror(errno);
            close(fd);
            unlinkat(dir, temp.c_str(), 0);
            *err = RST_ERR_PATH;
            return 0;
        }
        held->fd = fd;
        held->temp = temp;
        held->name = name;
        held->target = target;
        if (flag == FLAG_CONTENT) return 1;
    }
    if (*err != RST_ERR_OK) return 0;
    if (flag == FLAG_CONTENT) {
        // A folder's content block: 1970 until its own times are applied at the end.
        const struct timespec zero[2] = {{0, 0}, {0, 0}};
        if (made.fd >= 0 && futimens(made.fd, zero) != 0)
            YB_LOG(1, "Error resting time for file %s", target.c_str());
        return 1;
    }
    const BkStat& bs = reader.stat();
    StatRecord st{bs.mode, bs.atime, bs.mtime, reader.mode_has_permissions()};
    if (type != TYPE_DIR && held->fd >= 0) return apply_file_stat(held->fd, target, st, err);
    return restore_stat_info(dir, name.c_str(), root, target, st, type, err);
}

// Gives the held file its name (see HeldFile). A file that replaces an existing one is synced
// before its rename; a new one is synced with its whole file system before the restore
// answers (PendingSync). 1, or 0 with *err and *cause set.
int put_held(HeldFile* held, PendingSync& pending, PELEM e, int* err, std::string* cause) {
    if (held->fd < 0) return 1;
    int deferred = 0;
    const int fd = held->fd;
    held->fd = -1;  // closed by the call in every case
    const int ok = yb_file_put_in_place_new(fd, held->dir, held->temp.c_str(),
                                            held->name.c_str(), &deferred);
    if (!ok) {
        const int e2 = errno;
        *cause = strerror(e2);
        YB_LOG(1, "Can't put '%s' in place: %s", held->target.c_str(), cause->c_str());
        *err = disk_code(e2);
    } else if (deferred) {
        pending.add(e, held->dir);
    }
    held->drop();
    return ok;
}

bool parse_u32(const char* text, uint32_t* out) {
    return text && yb_worker_parse_u32(text, out);
}

// Has a ".." component.
bool climbs(const std::string& path) {
    size_t at = 0;
    while (at <= path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        if (path.compare(at, end - at, "..") == 0 && end - at == 2) return true;
        at = end + 1;
    }
    return false;
}

// The target of an element: the redirect folder (REDIR_PATH, else KELNO_RESTORE_DIR) followed
// by CPNTNAME, else CPNTNAME itself. False when a path is not absolute, climbs with "..", or is
// too long: nothing may be written outside the redirect folder.
bool target_of(PELEM e, const char* cpntname, std::string* target, std::string* root) {
    const char* redir = yb_list_getprop(e, "REDIR_PATH");
    if (!redir || !*redir) redir = getpref("KELNO_RESTORE_DIR");
    if (redir && !*redir) redir = nullptr;
    std::string name = cpntname;
    if (name.empty() || name[0] != '/' || climbs(name)) return false;
    if (redir && (redir[0] != '/' || climbs(redir))) return false;
    std::string path = redir ? std::string(redir) + "/" + name : name;
    if (path.size() >= PATH_MAX) return false;
    todosdir(path.data());
    path.resize(strlen(path.c_str()));
    *target = path;
    std::string base = redir ? redir : "/";
    todosdir(base.data());
    base.resize(strlen(base.c_str()));
    *root = base;
    return true;
}

}  // namespace

// Picks a free name for path by appending "_0", "_1", ...: 1 when path exists and was replaced
// by a free name, 0 when path is free (left unchanged) or no free name was found (*found 0).
int filewright_verify_filename(std::string* path, bool* found) {
    struct stat st {};
    *found = true;
    if (lstat(path->c_str(), &st) != 0) return 0;
    for (int i = 0; i < 100000; ++i) {
        std::string candidate = *path + "_" + std::to_string(i);
        if (lstat(candidate.c_str(), &st) != 0 && errno == ENOENT) {
            *path = candidate;
            return 1;
        }
    }
    *found = false;
    return 0;
}

namespace {

// One element of the restore list: its fields read, the target and the restore root it is
// reached from.
struct Element {
    PELEM e;
    uint32_t storageid = 0, mode_time = 0, content_snid = 0, stat_snid = 0;
    const char* cpntname = nullptr;
    int type = 0;
    std::string target, root;
    bool target_ok = false;
    Expected expected;
};

// The fields of e that every element must have; null, or the text that ends the restore.
const char* read_element(PELEM e, Element* el) {
    el->e = e;
    if (!parse_u32(yb_list_getprop(e, "STORAGEID"), &el->storageid)) return "Can't get STOTRAGEID";
    if (!parse_u32(yb_list_getprop(e, "MODE_TIME"), &el->mode_time)) return "Can't get MODE_TIME";
    el->cpntname = yb_list_getprop(e, "CPNTNAME");
    if (!el->cpntname) return "Can't get CPNTNAME";
    el->target_ok = target_of(e, el->cpntname, &el->target, &el->root);
    uint32_t type32 = 0;
    if (!parse_u32(yb_list_getprop(e, "CPNTTYPE"), &type32) || type32 > 0xFFFF)
        return "Can't get CPNTTYPE";
    el->type = static_cast<int>(type32);
    parse_u32(yb_list_getprop(e, "CONTENT_SNID"), &el->content_snid);
    parse_u32(yb_list_getprop(e, "STAT_SNID"), &el->stat_snid);
    el->expected.checksum = yb_list_getprop(e, "CHECKSUM");
    if (el->expected.checksum && !*el->expected.checksum) el->expected.checksum = nullptr;
    el->expected.clear = bk_nocrypt(yb_list_getprop(e, "CLIENT_NOCRYPT"));
    return nullptr;
}

// An element not restored: RESULT 0, its code and comment, no size.
void mark_failed(PELEM e, const char* code, const std::string& comment) {
    yb_list_modprop(e, "RESULT", "0");
    yb_list_modprop(e, "ERR_CODE", code);
    yb_list_modprop(e, "COMMENT", comment.c_str());
    yb_list_modprop(e, "FILESIZE", "0");
}

// What a file already at the target makes of the element.
enum class Local {
    NONE,      // nothing there (or a folder): restored as it comes
    REPLACE,   // a file that the restore replaces; its own times and mode go back on it
    RENAMED,   // a newer local file: the restore goes to a free name beside it
    SAME,      // the local file is the backed-up one: answered unchanged (21)
    REFUSED,   // no free name beside a newer local file: answered failed (9)
};

// Looks at the target as it is now, seen from its folder (a folder that does not exist yet is
// not made for this look); *local gets a replaced file's own times and mode.
Local look_at_local(DirCache& dirs, Element* el, StatRecord* local) {
    PELEM e = el->e;
    struct stat lst {};
    std::string probe_name;
    const int probe_dir =
        el->type != TYPE_DIR ? dirs.open(el->root, el->target, &probe_name, false) : -1;
    if (probe_dir < 0 || fstatat(probe_dir, probe_name.c_str(), &lst, AT_SYMLINK_NOFOLLOW) != 0)
        return Local::NONE;
    struct stat real {};
    // The local file's own mode goes back whole; a link's target is not the file, and only its
    // owner-write bit counts.
    local->perms = !S_ISLNK(lst.st_mode);
    if (!S_ISLNK(lst.st_mode))
        local->mode = lst.st_mode;
    else
        local->mode = fstatat(probe_dir, probe_name.c_str(), &real, 0) == 0 ? real.st_mode : 0;
    local->atime = static_cast<int32_t>(lst.st_atime);
    local->mtime = static_cast<int32_t>(lst.st_mtime);
    int64_t local_mtime = static_cast<int32_t>(lst.st_mtime);
    int64_t backup_mtime = static_cast<int32_t>(el->mode_time);
    if (lst.st_size == 0) {
        YB_LOG(3, "%s: local file is empty replace by restore file", el->target.c_str());
    } else if (local_mtime == backup_mtime) {
        yb_list_modprop(e, "FILESIZE", std::to_string(static_cast<long long>(lst.st_size)).c_str());
        yb_list_modprop(e, "RESULT", "1");
        yb_list_modprop(e, "ERR_CODE", "21");
        return Local::SAME;
    } else if (local_mtime > backup_mtime) {
        bool found = true;
        if (filewright_verify_filename(&el->target, &found)) {
            yb_list_modprop(e, "ERR_CODE", "22");
            yb_list_modprop(e, "NEW_CPNTNAME", el->target.c_str());
            return Local::RENAMED;
        }
        if (!found) {
            mark_failed(e, "9", filewright_quoted("Can't open file '%s'", el->target));
            return Local::REFUSED;
        }
    } else {
        YB_LOG(3, "%s: local file replace by restore file", el->target.c_str());
    }
    return Local::REPLACE;
}

// How an element's blocks went: the code and comment of its outcome, a full disk, or a
// protocol error that ends the whole restore (stop, with its code).
struct Received {
    int code = RST_ERR_OK;
    std::string message;
    bool disk_full = false;
    bool stop = false;
};

// Receives the element's content block, then (when the content went well) its cosmetic
// block; a file that replaced a local one gets the local one's times and mode back. A file's
// times and mode are all applied to its temporary file, which takes the target's name last.
Received receive_blocks(DirCache& dirs, PendingSync& pending, const Element& el, Local local_kind,
                        const StatRecord& local) {
    Received r;
    HeldFile held;
    // Only a file's presence counts (a folder never replaces one, and a target moved to a free
    // name replaces nothing).
    const bool replaces = local_kind == Local::REPLACE;
    const int stat_flag =
        (!replaces && el.content_snid == 0 && el.stat_snid != 0 && el.type != TYPE_DIR)
            ? FLAG_EMPTY_FILE
            : FLAG_COSMETIC;
    // The content in hand takes its name whatever happens to its cosmetic block (as a file
    // that takes its name before it would).
    auto put = [&](Received* out) {
        int err = RST_ERR_OK;
        std::string cause;
        if (put_held(&held, pending, el.e, &err, &cause)) return;
        if (err == RST_ERR_DISK_FULL) out->disk_full = true;
        if (out->code == RST_ERR_OK || out->code == RST_ERR_MODE || out->code == RST_ERR_TIMES) {
            out->message = failure_comment(el.target, err, true, cause);
            out->code = err;
        }
    };
    if (el.content_snid != 0) {
        int err = RST_ERR_OK;
        std::string cause;
        if (!rcv_cpnt(dirs, el.storageid, FLAG_CONTENT, el.root, el.target, el.type,
                      el.content_snid, el.expected, &err, &cause, &held)) {
            if (err == RST_ERR_SEND || err == RST_ERR_ARGS) {
                r.code = err;
                r.stop = true;
                return r;
            }
            if (err == RST_ERR_DISK_FULL) r.disk_full = true;
            r.message = failure_comment(el.target, err, true, cause);
            r.code = err;
        }
        if (replaces && !r.disk_full && held.fd >= 0) {
            // The local file's own times and mode go back onto what replaces it.
            int serr = RST_ERR_OK;
            if (!apply_file_stat(held.fd, el.target, local, &serr))
                YB_LOG(1, "Can't restore stat info for file %s", el.target.c_str());
            if (r.code == RST_ERR_OK) r.code = serr;
        }
    }
    if (r.disk_full || el.stat_snid == 0 || r.code != RST_ERR_OK) {
        put(&r);
        return r;
    }
    int err = RST_ERR_OK;
    // The cosmetic block's content is only ever the empty file's: no checksum applies unless
    // it writes one.
    Expected stat_expected = el.expected;
    if (stat_flag != FLAG_EMPTY_FILE) stat_expected.checksum = nullptr;
    std::string cause;
    if (!rcv_cpnt(dirs, el.storageid, stat_flag, el.root, el.target, el.type, el.stat_snid,
                  stat_expected, &err, &cause, &held)) {
        if (err == RST_ERR_SEND || err == RST_ERR_ARGS) {
            put(&r);
            r.code = err;
            r.stop = true;
            return r;
        }
        r.message = failure_comment(el.target, err, false, cause);
        r.code = err;
    }
    put(&r);
    return r;
}

// The element's outcome on the list: the restored size as seen from the folder it was
// written in, RESULT, ERR_CODE and COMMENT.
void record_outcome(DirCache& dirs, const Element& el, bool renamed, Received r) {
    PELEM e = el.e;
    struct stat after {};
    std::string last;
    const int dir = dirs.open(el.root, el.target, &last, false);
    if (dir < 0 || fstatat(dir, last.c_str(), &after, AT_SYMLINK_NOFOLLOW) != 0) {
        // A block that failed keeps its own cause: the missing file is its consequence.
        if (r.code == RST_ERR_OK) {
            r.code = RST_ERR_PATH;
            r.message = filewright_quoted("Can't open file '%s'", el.target);
        }
        yb_list_modprop(e, "FILESIZE", "0");
    } else {
        long long size = S_ISDIR(after.st_mode) ? 0 : static_cast<long long>(after.st_size);
        yb_list_modprop(e, "FILESIZE", std::to_string(size).c_str());
    }
    if (r.code == RST_ERR_OK || (r.code >= 23 && r.code <= 25)) {
        yb_list_modprop(e, "RESULT", "1");
        if (r.code != RST_ERR_OK)
            yb_list_modprop(e, "ERR_CODE", std::to_string(r.code).c_str());
        else if (!renamed)
            yb_list_modprop(e, "ERR_CODE", "0");
        // Without the backup's MD5 nothing tells a block swapped or altered on the storage
        // node from the one backed up: the owner is told the file was not verified.
        if (el.content_snid != 0 && el.type != TYPE_DIR && !el.expected.checksum)
            yb_list_modprop(e, "COMMENT",
                            filewright_quoted("The content of '%s' was not verified: its "
                                              "backup has no checksum",
                                              el.target)
                                .c_str());
    } else {
        yb_list_modprop(e, "RESULT", "0");
        yb_list_modprop(e, "COMMENT", r.message.c_str());
        yb_list_modprop(e, "ERR_CODE", std::to_string(r.code).c_str());
    }
}

}  // namespace

// Each element of the list in turn: its fields read, the local file looked at, its blocks
// received, its outcome written on the list; the list answered back once every restored file
// is on disk. A missing field or a protocol error ends the restore with a failure answer.
int trans_rst_exec(PTRANS t, int count, void** values, int* types) {
    yb_trans_args args{count, values, types};
    yb_worker_drain(t, t->req_last != 0);
    if (const int check = yb_trans_check_args(&kDorvRstExec, count, values, types))
        return yb_worker_refuse(t, kDorvRstExec, check);
    PLIST list = static_cast<PLIST>(values[0]);
    // Times remembered by a restore that ended early are dropped, never applied later.
    g_dir_times.clear();
    g_swept.clear();
    DirCache dirs;
    PendingSync pending;
    for (PELEM e = list->phead; e; e = e->pnext) {
        Element el;
        if (const char* missing = read_element(e, &el)) return answer_error(t, RST_ERR_ARGS, missing);
        if (!el.target_ok) {
            YB_LOG(1, "Refused target for '%s'", el.cpntname);
            mark_failed(e, "9", filewright_quoted("Can't open file '%s'", el.cpntname));
            continue;
        }
        StatRecord local{};
        const Local local_kind = look_at_local(dirs, &el, &local);
        if (local_kind == Local::SAME || local_kind == Local::REFUSED) continue;
        if (!filewright_start_sn())
            return answer_error(t, RST_ERR_SEND,
                                yb_worker_peer_service_failure("the storage host").c_str());
        const Received r = receive_blocks(dirs, pending, el, local_kind, local);
        if (r.stop)
            return answer_error(t, r.code, r.code == RST_ERR_SEND
                                               ? "Connection error with the sn"
                                               : "Protocol error");
        if (r.disk_full) {
            mark_failed(e, "7", r.message);
            continue;
        }
        record_outcome(dirs, el, local_kind == Local::RENAMED, r);
    }
    // What the answer calls restored is on disk when it is sent: a file that replaced another
    // was synced before its rename, the new ones are synced here.
    pending.flush();
    rst_reset_dir_times(dirs);
    const int answered = yb_trans_answer_desc<kDorvRstExec>(
        t, int32_t{TRANS_OK}, list, "You have successfully restore files");
    if (!answered) YB_LOG(1, "Can't send the transaction result");
    return answered;
}
