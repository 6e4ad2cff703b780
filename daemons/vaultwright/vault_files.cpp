// Block files: DORV_BKP_FILE stores a block, DORV_RST_FILE returns one, DORV_RM_FILE removes a
// list of them. The storage node never reads a block: the binary values received, in order,
// are the file, and a restore sends the file's bytes unchanged.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "clientcommon.h"
#include "vaultwright.h"
#include "ybp_lockfile.h"
#include "yb_file.h"
#include "yb_handles.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_netio.h"

namespace {

// Restore pieces: one binary value each.
constexpr size_t kRestorePiece = 65436;

// Figures of the operation in progress: the total and used space of the storage of the block
// being received, and the bytes not yet in the storage record.
uint64_t max_data_size = 0;
uint64_t init_data_size = 0;
int64_t data_size = 0;

bool is_binary(int type) {
    return type < 0 || type == YB_BIN_EMPTY;
}

size_t binary_size(int type) {
    return type < 0 ? static_cast<size_t>(-static_cast<int64_t>(type)) : 0;
}

bool disk_full(int err) {
    return err == ENOSPC || err == EDQUOT;
}

int answer_error(PTRANS t, int32_t code, const char* message) {
    return yb_worker_fail(t, TRANS_ERROR, code, message);
}

constexpr auto& drain = yb_worker_drain;

// A failure answer's text: the fixed text, then what the code means and the system's reason
// ("...: the storage's disk is full (No space left on device)").
std::string failure_text(const char* text, int err, int why) {
    std::string m = text;
    if (const char* words = vault_error_words(err)) m += std::string(": ") + words;
    if (why) m += std::string(" (") + strerror(why) + ")";
    return m;
}

// The reason code of a store folder that cannot be reached or made (errno of
// vaultwright_open_store_dir); *err is left as it was for another failure.
void folder_error(const char* what, const std::string& path, int* err, int* why) {
    const int e = errno;
    *why = e;
    YB_LOG(1, "Can't reach the %s '%s' %d, '%s'", what, path.c_str(), e,
           e == ELOOP || e == ENOTDIR ? "a symbolic link on the way is refused" : strerror(e));
    switch (e) {
        case EPERM:
        case ENOENT:
        case ENXIO:
        case EACCES:
        case ENODEV:
        case EROFS:
        case ELOOP:
        case ENOTDIR:
            *err = VAULT_ERR_ACCESS;
            break;
        case ENOSPC:
        case EDQUOT:
            *err = VAULT_ERR_FS_FULL;
            break;
        default:
            break;
    }
}

// Opens the reception file name of the reception folder dir, locked for this writer alone,
// empty; a link, a second name of another file or anything but a regular file in its place is
// refused. A second writer of the
// same block fails at once (as a file opened without sharing would). -1 when busy or on
// failure.
int open_incoming(int dir, const std::string& name) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd = openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                        0644);
        if (fd < 0) return -1;
        struct stat st {};
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink > 1) {
            close(fd);
            errno = EINVAL;
            return -1;
        }
        // Another worker's sweep of the reception folder (at its first use of the storage) may
        // take a file made here before this writer holds its lock for a writer gone, and remove
        // it: the file is then made anew.
        if (st.st_nlink == 0) {
            close(fd);
            continue;
        }
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        if (ybp_lockfile_lock(fd, 0) != 0) {
            YB_LOG(1, "The block '%s' is being received by another writer", name.c_str());
            close(fd);
            errno = EBUSY;
            return -1;
        }
        // The previous writer may have renamed the file onto its block path between our open
        // and our lock: then this descriptor is the stored block, never to be written.
        if (vaultwright_is_entry(dir, name.c_str(), fd) && ftruncate(fd, 0) == 0) return fd;
        close(fd);
    }
    return -1;
}

// The first block this worker receives into a storage, or the first it reads from it: a
// recount made then (a killed worker's counts) reads the figures of the block in progress again.
void sweep_once(const std::string& storpath, uint32_t groupid, uint32_t storageid) {
    if (vaultwright_first_use(storpath, groupid, storageid))
        _vaultwright_get_storage_info(storageid, &max_data_size, &init_data_size, nullptr);
}

// Tells the storage record what is known now (the disk full, or no room for a block): the
// bytes counted so far are saved with it, so that the full rule sees them.
void save_now(uint32_t storageid, int diskfull) {
    vaultwright_save_used();
    _vaultwright_update_storage(storageid, 0, diskfull);
}

// Whether the file system of fd has need bytes left for an unprivileged writer. The worker runs
// as root, whose writes go on into the blocks the file system keeps for root: that reserve is
// the system's, never the storage's. A file system that cannot be measured counts as having
// room (its writes then say when it is full).
bool room_left(int fd, uint64_t need) {
    struct statvfs v {};
    if (fstatvfs(fd, &v) != 0) return true;
    return static_cast<uint64_t>(v.f_bavail) * static_cast<uint64_t>(v.f_frsize) >= need;
}
// How often a block being received looks at the room left: every this many bytes, asking for
// this much more than the piece in hand.
constexpr uint64_t kRoomStep = 1024 * 1024;

// Size of the regular file name of the folder dir, 0 when there is none (a link is not one).
uint64_t size_at(int dir, const std::string& name) {
    struct stat st {};
    return fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)
               ? static_cast<uint64_t>(st.st_size)
               : 0;
}

// A write or a sync of a block that failed with e: *why is e, *err a full disk (the storage's
// record then saved at once, marked full) or another write failure.
void write_failed(int e, uint32_t storageid, int* err, int* why) {
    *why = e;
    if (disk_full(e)) {
        *err = VAULT_ERR_FS_FULL;
        save_now(storageid, 1);
    } else {
        *err = VAULT_ERR_WRITE;
    }
}

// Receives one block into its reception file and renames it onto its path once whole; *err
// tells why when it fails, *why the system's error behind it (0: none). req_last: the request
// came last, so no value follows.
int bkp_file(PTRANS t, uint32_t storageid, uint32_t snid, const std::string& storpath,
             bool req_last, int* err, int* why) {
    *err = VAULT_ERR_BROKEN;
    *why = 0;
    const uint32_t groupid = yb_worker_groupid();
    const std::string final_path = vaultwright_block_path(storpath, groupid, storageid, snid);
    const std::string incoming = vaultwright_incoming_path(storpath, groupid, storageid, snid);
    const std::string name = vaultwright_block_name(snid);
    const std::string inc_name = vaultwright_incoming_name(groupid, storageid, snid);
    YB_LOG(3, "The new filename is '%s'", final_path.c_str());
    if (req_last) {
        YB_LOG(1, "No block value follows the request");
        *err = VAULT_ERR_PROTOCOL;
        return 0;
    }
    // Both folders are reached from "/" without following a link and made where missing; the
    // block is written, renamed and synced through their descriptors alone.
    const yb_fd dir{vaultwright_open_store_dir(
        storpath, vaultwright_block_folder_rel(groupid, storageid, snid), 0755)};
    if (dir.fd < 0) folder_error("folder of the block", final_path, err, why);
    const yb_fd inc_dir{dir.fd < 0 ? -1
                                   : vaultwright_open_store_dir(storpath, kVaultIncomingRel, 0755)};
    if (dir.fd >= 0 && inc_dir.fd < 0)
        folder_error("reception folder", vaultwright_incoming_dir(storpath), err, why);
    if (inc_dir.fd < 0) {
        drain(t, false);
        return 0;
    }
    sweep_once(storpath, groupid, storageid);
    const uint64_t used_before = init_data_size + static_cast<uint64_t>(std::max<int64_t>(
                                                      0, vaultwright_unsaved_used(storageid)));
    int fd = open_incoming(inc_dir.fd, inc_name);
    if (fd < 0) {
        *why = errno;
        YB_LOG(1, "Can't open file '%s': %s", incoming.c_str(), strerror(*why));
        *err = VAULT_ERR_OPEN;
        drain(t, false);
        return 0;
    }
    data_size = 0;
    const uint64_t old_size = size_at(dir.fd, name);
    bool done = false, last = false;
    // A large block goes to the disk as it arrives: its sync before the acknowledgement then
    // has little left to write.
    auto behind = std::make_unique<yb_file_write_behind>(fd);
    uint64_t room_checked_upto = 0;
    yb_worker_pace pace;
    while (!last) {
        int l = 0;
        yb_trans_args row;
        const int got = row.read(t, &l);
        if (!got) {
            YB_LOG(1, "Can't receive file");
            *err = VAULT_ERR_BROKEN;
            last = true;  // nothing more can be read
            break;
        }
        last = l != 0;
        if (row.count != 1 || !is_binary(row.types[0])) {
            YB_LOG(1, "Bad number (%d != 1) or bad type of arguments got %d", row.count,
                   row.count ? row.types[0] : 0);
            *err = VAULT_ERR_PROTOCOL;
            break;
        }
        const size_t len = binary_size(row.types[0]);
        YB_LOG(7, "Got a piece of %zu bytes%s", len, last ? " (last)" : "");
        const uint64_t at = static_cast<uint64_t>(data_size);
        const bool room = at < room_checked_upto || room_left(fd, len + kRoomStep);
        if (at >= room_checked_upto) room_checked_upto = at + kRoomStep;
        if (!room) errno = ENOSPC;
        if (!room || !yb_file_write_all(fd, row.values[0], len)) {
            const int e = errno;
            if (disk_full(e))
                YB_LOG(1, "File system full");
            else
                YB_LOG(1, "Error writing in the file %u", static_cast<unsigned>(e));
            write_failed(e, storageid, err, why);
            break;
        }
        data_size += static_cast<int64_t>(len);
        behind->wrote(len);
        if (!last && !pace.moved(len)) {
            // Nothing more is read: the session ends with the handler.
            yb_worker_pace::end(t);
            *err = VAULT_ERR_BROKEN;
            last = true;
            break;
        }
        // The block replaces the old one of its number: only the difference is new space.
        if (used_before + static_cast<uint64_t>(data_size) > max_data_size + old_size) {
            YB_LOG(1, "Storage %u has no room for the block", storageid);
            save_now(storageid, 0);
            *err = VAULT_ERR_STORAGE_FULL;
            break;
        }
        if (last) done = true;
    }
    behind.reset();
    if (done && !yb_file_sync(fd)) {
        const int e = errno;
        YB_LOG(1, "Error writing in the file %u", static_cast<unsigned>(e));
        write_failed(e, storageid, err, why);
        done = false;
    }
    bool renamed = false;
    if (done && !yb_file_rename_at(inc_dir.fd, inc_name.c_str(), dir.fd, name.c_str())) {
        *why = errno;
        YB_LOG(1, "Can't move the block to '%s': %s", final_path.c_str(), strerror(*why));
        *err = VAULT_ERR_WRITE;
        done = false;
    } else {
        renamed = done;
    }
    // The block's new name is on disk before the block is acknowledged: without a sync of its
    // folder a power cut may lose the rename, and the next start sweeps the reception file.
    if (renamed && !yb_file_sync(dir.fd)) {
        const int e = errno;
        YB_LOG(1, "Can't sync the folder of '%s': %s", final_path.c_str(), strerror(e));
        write_failed(e, storageid, err, why);
        done = false;
    }
    if (!done) {
        if (!last) drain(t, false);
        if (renamed) {
            // Not acknowledged: the block goes, and with it the old block it replaced.
            unlinkat(dir.fd, name.c_str(), 0);
            if (old_size > 0 &&
                vaultwright_account_used(storageid, -static_cast<int64_t>(old_size),
                                         init_data_size, max_data_size))
                data_size = 0;
        } else {
            unlinkat(inc_dir.fd, inc_name.c_str(), 0);
        }
        close(fd);
        data_size = 0;
        return 0;
    }
    close(fd);
    if (vaultwright_account_used(storageid, data_size - static_cast<int64_t>(old_size),
                                 init_data_size, max_data_size))
        data_size = 0;
    *err = 0;
    return 1;
}

// One piece of a restored block: a reply row of DORV_RST_FILE, the final answer follows.
int restore_piece(PTRANS t, const yb_bin& piece, int) {
    return yb_trans_reply_desc<kDorvRstFile>(t, piece);
}

// Sends the block file in pieces, the last one shorter than a piece (empty when the size is
// a multiple of it). *err: VAULT_ERR_OPEN when the file cannot be opened or read (*why the
// system's error), VAULT_ERR_BROKEN when a piece cannot be sent.
int rst_file(PTRANS t, uint32_t storageid, const std::string& storpath, uint32_t snid, int* err,
             int* why) {
    *err = 0;
    *why = 0;
    const std::string path = vaultwright_block_path(storpath, yb_worker_groupid(), storageid, snid);
    YB_LOG(3, "The new filename is '%s'", path.c_str());
    int fd = vaultwright_open_block(storpath, yb_worker_groupid(), storageid, snid);
    if (fd < 0) {
        *why = errno;
        YB_LOG(1, "Can't open file '%s': %s", path.c_str(), strerror(*why));
        *err = VAULT_ERR_OPEN;
        return 0;
    }
    const int64_t sent = vaultwright_send_pieces(t, fd, kRestorePiece, path, restore_piece);
    if (sent == VAULT_SEND_READ) *why = errno;
    close(fd);
    if (sent < 0) *err = sent == VAULT_SEND_BROKEN ? VAULT_ERR_BROKEN : VAULT_ERR_OPEN;
    return sent >= 0;
}

// Removes one block file; a missing one counts as removed with size 0.
int rm_file(uint32_t storageid, const std::string& storpath, uint32_t snid, uint64_t* size,
            int* err) {
    const uint32_t groupid = yb_worker_groupid();
    const std::string path = vaultwright_block_path(storpath, groupid, storageid, snid);
    const std::string name = vaultwright_block_name(snid);
    *size = 0;
    // The entry itself is removed, never what a link in its place names; a folder on the way
    // that is a link counts as a missing block.
    const yb_fd dir{vaultwright_open_store_dir(
        storpath, vaultwright_block_folder_rel(groupid, storageid, snid))};
    struct stat st {};
    if (dir.fd < 0 || fstatat(dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        YB_LOG(1, "file '%s' does not exist", path.c_str());
        return 1;
    }
    if (unlinkat(dir.fd, name.c_str(), 0) != 0) {
        YB_LOG(1, "Can't remove the file '%s' %s", path.c_str(), strerror(errno));
        *err = VAULT_ERR_REMOVE;
        return 0;
    }
    YB_LOG(5, "Removed the file '%s'", path.c_str());
    *size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
    return 1;
}

}  // namespace

int vaultwright_first_use(const std::string& storpath, uint32_t groupid, uint32_t storageid) {
    static std::set<std::string> swept;
    if (swept.insert(storpath).second) vaultwright_sweep_incoming(storpath);
    static std::set<std::pair<uint32_t, uint32_t>> counting;
    if (!counting.insert({groupid, storageid}).second) return 0;
    if (!vaultwright_begin_counting(storpath, groupid, storageid)) return 0;
    vaultwright_check_used_space(groupid, storageid);
    return 1;
}

int64_t vaultwright_send_pieces(PTRANS t, int fd, size_t piece_size, const std::string& path,
                                VaultPieceWrite write) {
    std::vector<uint8_t> piece(piece_size);
    int64_t sent = 0;
    // A peer that takes the pieces a few bytes at a time holds the worker no longer than the
    // pace allows.
    yb_worker_pace pace;
    for (;;) {
        size_t got = 0;
        while (got < piece.size()) {
            ssize_t r = read(fd, piece.data() + got, piece.size() - got);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) {
                const int e = errno;
                YB_LOG(1, "Can't read the file '%s': %s", path.c_str(), strerror(e));
                errno = e;
                return VAULT_SEND_READ;
            }
            if (r == 0) break;
            got += static_cast<size_t>(r);
        }
        const bool last = got < piece.size();
        if (!pace.send(t, got, [&] { return write(t, yb_bin{piece.data(), got}, last ? 1 : 0); })) {
            YB_LOG(1, "Can't send file");
            return VAULT_SEND_BROKEN;
        }
        sent += static_cast<int64_t>(got);
        if (last) return sent;
    }
}

// The storage record of a request. A worker serving a peer host serves only the storages of
// the group it was started for: a peer of this group's task must not read, replace or fill
// blocks of a storage that another group's record owns. The group daemon's own requests
// (modes 0 and 3) keep their rights. 0 when the record is missing or out of bounds.
namespace {

int served_storage_info(uint32_t storageid, uint64_t* total, uint64_t* used, char** path) {
    const uint32_t mode = yb_worker_mode();
    // The group is checked on the same read of the record as the figures are taken from (one
    // read per block, and no record changed between the two).
    if (yb_task_serves_peer(mode))
        return vaultwright_group_storage_info(storageid, yb_worker_groupid(), total, used, path);
    return _vaultwright_get_storage_info(storageid, total, used, path);
}

}  // namespace

// DORV_BKP_FILE and DORV_RCV_BLOCK: one block received and stored; only the success message
// differs.
int vaultwright_receive_block(const yb_trans_desc* desc, PTRANS t, int count, void** values,
                              int* types, const char* ok_message) {
    yb_trans_args args{count, values, types};
    const bool req_last = t->req_last != 0;
    if (const int check = yb_trans_check_args(desc, count, values, types)) {
        drain(t, req_last);
        return yb_worker_refuse(t, *desc, check);
    }
    const uint32_t storageid = *static_cast<uint32_t*>(values[0]);
    const uint32_t snid = *static_cast<uint32_t*>(values[1]);
    char* path = nullptr;
    if (!served_storage_info(storageid, &max_data_size, &init_data_size, &path)) {
        drain(t, req_last);
        return answer_error(t, VAULT_ERR_UNKNOWN_STORAGE, "Unknown storage");
    }
    std::string storpath = path;
    yb_free(path);
    int err = 0, why = 0;
    if (bkp_file(t, storageid, snid, storpath, req_last, &err, &why))
        return desc == &kDorvRcvBlock ? yb_worker_ok<kDorvRcvBlock>(t, ok_message)
                                      : yb_worker_ok<kDorvBkpFile>(t, ok_message);
    if (err == VAULT_ERR_BROKEN && t->psess && t->psess->status == SESS_BROKEN) return 0;
    if (err == VAULT_ERR_BROKEN || err == VAULT_ERR_PROTOCOL)
        return answer_error(t, err, "Connection or protocol error aborting");
    return answer_error(t, err, failure_text("You DON'T have correctly saved the file", err, why)
                                    .c_str());
}

int trans_bkp_file(PTRANS t, int count, void** values, int* types) {
    YB_LOG(8, "Enterring");
    return vaultwright_receive_block(&kDorvBkpFile, t, count, values, types,
                                     "Got correctly saved the file");
}

int trans_rst_file(PTRANS t, int count, void** values, int* types) {
    YB_LOG(8, "Enterring");
    yb_trans_args args{count, values, types};
    const bool req_last = t->req_last != 0;
    if (const int check = yb_trans_check_args(&kDorvRstFile, count, values, types)) {
        drain(t, req_last);
        return yb_worker_refuse(t, kDorvRstFile, check);
    }
    const uint32_t storageid = *static_cast<uint32_t*>(values[0]);
    const uint32_t snid = *static_cast<uint32_t*>(values[1]);
    drain(t, req_last);
    char* path = nullptr;
    if (!served_storage_info(storageid, nullptr, nullptr, &path))
        return answer_error(t, VAULT_ERR_UNKNOWN_STORAGE, "Unknown storage");
    std::string storpath = path;
    yb_free(path);
    sweep_once(storpath, yb_worker_groupid(), storageid);
    int err = 0, why = 0;
    if (rst_file(t, storageid, storpath, snid, &err, &why))
        return yb_worker_ok<kDorvRstFile>(t, "Got correctly restored the file");
    if (err == VAULT_ERR_BROKEN) {
        YB_LOG(1, "Connection or protocol error");
        return 0;
    }
    return answer_error(t, err,
                        failure_text("You DON'T have correctly restored file", err, why).c_str());
}

namespace {

// The removed sizes of one storage, charged to it when the list moves to another storage or
// ends, however it ends.
struct Charge {
    bool any = false;
    uint32_t storageid = 0;
    ~Charge() { flush(); }
    void flush() {
        // The bytes counted and not yet saved go first: a removal must not meet a record
        // short of the blocks it removes.
        if (any && data_size != 0) vaultwright_save_used();
        if (any && data_size != 0 && _vaultwright_update_storage(storageid, data_size, 0))
            data_size = 0;
        data_size = 0;
        any = false;
    }
};

}  // namespace

int trans_rm_file(PTRANS t, int count, void** values, int* types) {
    YB_LOG(8, "Enterring");
    // The list is answered back: the arguments live until the handler returns.
    yb_trans_args args{count, values, types};
    drain(t, t->req_last != 0);
    if (const int check = yb_trans_check_args(&kDorvRmFile, count, values, types))
        return yb_worker_refuse(t, kDorvRmFile, check);
    yb_list* list = static_cast<yb_list*>(values[0]);
    data_size = 0;
    int all_removed = 1;
    std::string storpath;
    Charge charge;
    for (yb_elem* e = list->phead; e; e = e->pnext) {
        uint32_t snid = 0, storageid = 0;
        if (!yb_worker_parse_u32(yb_list_getprop(e, "SNID"), &snid) ||
            !yb_worker_parse_u32(yb_list_getprop(e, "STORAGEID"), &storageid)) {
            YB_LOG(1, "An element without a valid SNID or STORAGEID: session ended");
            charge.flush();
            return 0;
        }
        if (!charge.any || storageid != charge.storageid) {
            charge.flush();
            char* path = nullptr;
            if (!_vaultwright_get_storage_info(storageid, nullptr, nullptr, &path)) {
                return answer_error(t, VAULT_ERR_UNKNOWN_STORAGE, "Unknown storage");
            }
            storpath = path;
            yb_free(path);
            charge.any = true;
            charge.storageid = storageid;
            // A worker killed before it charges its removals leaves its marker: the next
            // worker on the storage recounts it.
            vaultwright_first_use(storpath, yb_worker_groupid(), storageid);
        }
        uint64_t size = 0;
        int err = 0;
        if (rm_file(storageid, storpath, snid, &size, &err)) {
            char num[24];
            snprintf(num, sizeof num, "%" PRIu64, size);
            yb_list_modprop(e, "RESULT", "1");
            yb_list_modprop(e, "DATASIZE", num);
            data_size -= static_cast<int64_t>(size);
        } else {
            yb_list_modprop(e, "RESULT", "0");
            all_removed = 0;
        }
    }
    charge.flush();
    const char* message =
        all_removed ? "Got correctly removed files" : "file(s) have not been correctly removed";
    return yb_trans_answer_desc<kDorvRmFile>(t, int32_t{TRANS_OK}, list, message);
}
