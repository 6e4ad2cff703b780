// Block copy and migration between two storage nodes. The group daemon sends DORV_CPY_BLOCK or
// DORV_MIG_BLOCK to the source node (mode 0, the destination node on the peer session); the
// source sends each block with DORV_RCV_BLOCK and the destination stores it as it stores a
// backup block. A migration removes the source block once the destination has confirmed it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "vaultwright.h"
#include "yb_file.h"
#include "yb_handles.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_netio.h"

namespace {

// Pieces of a block on its way to the destination: one binary value each.
constexpr size_t kCopyPiece = 65408;

// Reads the destination's answer to one block. The bytes sent on success or when the
// destination refused the block with its own code; 0 otherwise; *err as in snd_block.
int64_t read_answer(PTRANS t, int64_t sent, int* err) {
    int last = 0;
    yb_trans_args row;
    const int got = row.read(t, &last);
    if (!got) {
        YB_LOG(1, "Error waiting for the return");
        *err = VAULT_ERR_BROKEN;
        return 0;
    }
    const int32_t result = row.count >= 1 && row.types[0] == YB_INT4 && row.values[0]
                               ? *static_cast<int32_t*>(row.values[0])
                               : -1;
    int64_t out = 0;
    if (row.count == 2) {
        if (result == TRANS_OK)
            out = sent;
        else
            *err = VAULT_ERR_PROTOCOL;
    } else if (row.count == 3) {
        if (result == TRANS_ERROR && row.types[1] == YB_INT4 && row.values[1]) {
            *err = *static_cast<int32_t*>(row.values[1]);
            if (*err == 0) *err = VAULT_ERR_PROTOCOL;  // a refusal never counts as success
            YB_LOG(
                1, "Error %s from remote vaultwright",
                row.types[2] == YB_PCHAR && row.values[2] ? static_cast<char*>(row.values[2]) : "");
            out = sent;
        } else {
            *err = VAULT_ERR_PROTOCOL;
        }
    } else {
        *err = VAULT_ERR_PROTOCOL;
        out = sent;
    }
    // An answer that was not the last row leaves the exchange out of step: the session is done.
    if (!last) {
        YB_LOG(1, "The answer of the remote vaultwright is not its last row");
        if (t->psess) t->psess->status = SESS_BROKEN;
        *err = VAULT_ERR_BROKEN;
        return 0;
    }
    return out;
}

// Sends one block to the destination on the peer session. The bytes sent (0 where nothing
// counts); *err 0 on success, else the reason: 9 the source block cannot be opened or read,
// 2 the exchange broke, 3 an answer out of protocol, or the destination's own code.
int64_t snd_block(uint32_t src_sid, uint32_t dst_sid, uint32_t src_snid, uint32_t dst_snid,
                  const std::string& storpath, bool remove, int* err) {
    *err = 0;
    const std::string path =
        vaultwright_block_path(storpath, yb_worker_groupid(), src_sid, src_snid);
    YB_LOG(3, "The new filename is '%s'", path.c_str());
    int fd = vaultwright_open_block(storpath, yb_worker_groupid(), src_sid, src_snid);
    if (fd < 0) {
        YB_LOG(1, "Can't open file '%s' '%u' ", path.c_str(), static_cast<unsigned>(errno));
        *err = VAULT_ERR_OPEN;
        return 0;
    }
    PTRANS t = yb_trans_send_desc<kDorvRcvBlock>(ppeer_sess, 0, dst_sid, dst_snid);
    if (!t) {
        YB_LOG(1, "Error starting transaction DORV_RCV_BLOCK to vaultwright");
        close(fd);
        *err = VAULT_ERR_BROKEN;
        return 0;
    }
    const int64_t sent = vaultwright_send_pieces(t, fd, kCopyPiece, path,
                                                 yb_trans_more_desc<kDorvRcvBlock, yb_bin>);
    int64_t out = 0;
    if (sent == VAULT_SEND_BROKEN) {
        *err = VAULT_ERR_BROKEN;
    } else if (sent == VAULT_SEND_READ) {
        // The destination waits for a last value: the abort row ends the block there, and it
        // drops what it received. The block fails; the source block stays.
        if (yb_trans_write_values(t, 1, int32_t{TRANS_ERROR}, int32_t{4},
                                  "Can't read the source block")) {
            int ignored = 0;
            read_answer(t, 0, &ignored);
            *err = ignored == VAULT_ERR_BROKEN ? VAULT_ERR_BROKEN : VAULT_ERR_OPEN;
        } else {
            *err = VAULT_ERR_BROKEN;
        }
    } else {
        const int saved_wait = ppeer_sess->value_wait;
        ppeer_sess->value_wait = YB_WAIT_BLOCK_ANSWER;
        out = read_answer(t, sent, err);
        ppeer_sess->value_wait = saved_wait;
    }
    close(fd);
    if (*err == 0 && remove) {
        // The source block goes through its folder's descriptor, reached without a link: an
        // entry swapped in meanwhile is removed itself, never what it names.
        const yb_fd dir{vaultwright_open_store_dir(
            storpath, vaultwright_block_folder_rel(yb_worker_groupid(), src_sid, src_snid))};
        const std::string name = vaultwright_block_name(src_snid);
        struct stat st {};
        const int64_t size =
            dir.fd >= 0 && fstatat(dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISREG(st.st_mode)
                ? static_cast<int64_t>(st.st_size)
                : sent;
        if (dir.fd < 0 || unlinkat(dir.fd, name.c_str(), 0) != 0) {
            YB_LOG(1, "Can't remove the file '%s' %s", path.c_str(), strerror(errno));
        } else {
            vaultwright_save_used();  // what this worker counted, before the removal
            _vaultwright_update_storage(src_sid, -size, 0);
        }
    }
    yb_trans_close(t);
    return out;
}

// The properties of one element of a copy list; false (with the messages) when one is missing.
struct Element {
    uint32_t src_sid, dst_sid, src_snid, dst_snid;
};

const char* read_element(PELEM e, Element* out) {
    struct Field {
        const char* name;
        uint32_t* into;
        const char* message;
        const char* log;
    } fields[] = {
        {"SRC_STORAGEID", &out->src_sid, "Can't get SRC_STOTRAGEID", "Can't get source storageid"},
        {"DST_STORAGEID", &out->dst_sid, "Can't get DST_STORAGEID",
         "Can't get destination storageid"},
        {"SRC_SNID", &out->src_snid, "Can't get SRC_SNID", "Can't get source snid"},
        {"DST_SNID", &out->dst_snid, "Can't get DST_SNID", "Can't get destination snid"},
    };
    for (const Field& f : fields) {
        if (!yb_worker_parse_u32(yb_list_getprop(e, f.name), f.into)) {
            YB_LOG(1, "%s", f.log);
            return f.message;
        }
    }
    return nullptr;
}

// DORV_CPY_BLOCK (remove 0) and DORV_MIG_BLOCK (remove 1).
int copy_blocks(PTRANS t, int count, void** values, int* types, bool remove) {
    YB_LOG(8, "Enterring");
    yb_trans_args args{count, values, types};
    yb_worker_drain(t, t->req_last != 0);
    const yb_trans_desc& desc = remove ? kDorvMigBlock : kDorvCpyBlock;
    if (const int check = yb_trans_check_args(&desc, count, values, types))
        return yb_worker_refuse(t, desc, check);
    int32_t code = VAULT_ERR_PROTOCOL;
    yb_list* list = static_cast<yb_list*>(values[0]);
    yb_list_display_with_level(list, "Restore list", 0, 5);
    std::string message = "Unknown error";
    std::string storpath;
    bool have_src = false;
    uint32_t last_src = 0;
    char num[32];
    for (PELEM e = list->phead; e; e = e->pnext) {
        Element el{};
        if (const char* missing = read_element(e, &el)) {
            return yb_worker_fail(t, TRANS_ERROR, code, missing);
        }
        if (!yb_worker_start_peer_service("serv_sn")) {
            code = VAULT_ERR_BROKEN;
            return yb_worker_fail(
                t, TRANS_ERROR, code,
                yb_worker_peer_service_failure("the destination storage's host").c_str());
        }
        if (!have_src || el.src_sid != last_src) {
            char* path = nullptr;
            if (!_vaultwright_get_storage_info(el.src_sid, nullptr, nullptr, &path)) {
                code = VAULT_ERR_UNKNOWN_STORAGE;
                return yb_worker_fail(t, TRANS_ERROR, code, "Unknown storage");
            }
            storpath = path;
            yb_free(path);
            have_src = true;
            last_src = el.src_sid;
            // A migration killed between a removal and its charge leaves this worker's marker:
            // the next worker on the storage recounts it.
            if (remove) vaultwright_first_use(storpath, yb_worker_groupid(), el.src_sid);
        }
        int err = 0;
        const int64_t sent =
            snd_block(el.src_sid, el.dst_sid, el.src_snid, el.dst_snid, storpath, remove, &err);
        if (sent == 0 && (err == VAULT_ERR_BROKEN || err == VAULT_ERR_PROTOCOL)) {
            YB_LOG(1, "Connection or protocol error");
            code = err;
            return yb_worker_fail(t, TRANS_ERROR, code,
                                  remove ? message.c_str() : "Protocole error");
        }
        // A failed block says why in the storage's words: its own failure or the
        // destination's refusal (a full disk, a full storage, ...).
        if (err != 0) {
            snprintf(num, sizeof num, "%u", el.src_snid);
            message = std::string(remove ? "The migration of block '" : "The copy of block '") +
                      num + "' has failed";
            if (const char* words = vault_error_words(err)) message += std::string(": ") + words;
        }
        if (err == 0) {
            snprintf(num, sizeof num, "%" PRId64, sent);
            yb_list_modprop(e, "DATASIZE", num);
            yb_list_modprop(e, "RESULT", "1");
        } else {
            yb_list_modprop(e, "RESULT", "0");
            yb_list_modprop(e, "COMMENT", message.c_str());
            snprintf(num, sizeof num, "%d", err);
            yb_list_modprop(e, "ERR_CODE", num);
        }
    }
    const int ok =
        remove ? yb_trans_answer_desc<kDorvMigBlock>(t, int32_t{TRANS_OK}, list,
                                                     "You have successfully migrate blocks")
               : yb_trans_answer_desc<kDorvCpyBlock>(t, int32_t{TRANS_OK}, list,
                                                     "You have successfully copy blocks");
    if (!ok) YB_LOG(1, "Can't send the transaction result");
    return ok;
}

}  // namespace

int trans_rcv_block(PTRANS t, int count, void** values, int* types) {
    YB_LOG(8, "Enterring");
    return vaultwright_receive_block(&kDorvRcvBlock, t, count, values, types,
                                     "You have successfully copy blocks");
}

int trans_cpy_block(PTRANS t, int count, void** values, int* types) {
    return copy_blocks(t, count, values, types, false);
}

int trans_mig_block(PTRANS t, int count, void** values, int* types) {
    return copy_blocks(t, count, values, types, true);
}
