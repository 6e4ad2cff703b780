// vaultwright's transactions, described once (see yb_trans_desc.h): the storage node's block
// worker serves them, filewright and another vaultwright send them. The handler of each is
// in vaultwright.h; the table that registers them is vaultwright_table.
#pragma once
#include "yb_trans_desc.h"

// The codes of vaultwright's failure answers (5, code, text).
enum {
    VAULT_ERR_BROKEN = 2,
    VAULT_ERR_PROTOCOL = 3,
    VAULT_ERR_ACCESS = 6,
    VAULT_ERR_FS_FULL = 7,
    VAULT_ERR_STORAGE_FULL = 8,
    VAULT_ERR_OPEN = 9,
    VAULT_ERR_WRITE = 10,
    VAULT_ERR_REMOVE = 12,
    VAULT_ERR_MEMORY = 15,
    VAULT_ERR_UNKNOWN_STORAGE = 18,
    VAULT_ERR_FOLDER_MISSING = 33,
};

enum {
    // A storage reports itself full this much before its total space is used up: the room
    // kept for the block in progress and the records (the group says so in its refusals).
    VAULT_FULL_MARGIN = 10 * 1024 * 1024,
};

// What a failure code of the storage node means, in words a user can act on (for the messages
// that report it, on either side); NULL for a code without its own words.
inline const char* vault_error_words(int code) {
    switch (code) {
        case VAULT_ERR_BROKEN:
            return "the connection with the storage node broke";
        case VAULT_ERR_PROTOCOL:
            return "the storage node did not understand the request";
        case VAULT_ERR_ACCESS:
            return "the storage's folder cannot be reached";
        case VAULT_ERR_FS_FULL:
            return "the storage's disk is full";
        case VAULT_ERR_STORAGE_FULL:
            return "the storage has no room left within its size, less the 10 MiB margin the "
                   "node keeps free";
        case VAULT_ERR_OPEN:
            return "the storage's copy of the block cannot be opened or read";
        case VAULT_ERR_WRITE:
            return "the block cannot be written on the storage's disk";
        case VAULT_ERR_REMOVE:
            return "the block cannot be removed from the storage";
        case VAULT_ERR_MEMORY:
            return "the storage node is out of memory";
        case VAULT_ERR_UNKNOWN_STORAGE:
            return "the storage is not known on its host";
        case VAULT_ERR_FOLDER_MISSING:
            return "the storage's block folder is missing (is its disk mounted?)";
        default:
            return nullptr;
    }
}

// One block stored: the storage id and the block's number, then rows of one binary value each
// (the block), the last one with the last flag.
inline constexpr yb_trans_desc kDorvBkpFile{.name = "DORV_BKP_FILE",
                                            .version = 1,
                                            .args = {YB_UINT4, YB_UINT4},
                                            .more = YB_KIND_BIN,
                                            .answer = {YB_INT4, YB_PCHAR},
                                            .refusal = {.form = YB_REFUSE_BY_CHECK,
                                                        .says_count = true}};
// One block returned: the storage id and the block's number; the block comes back in rows of
// one binary value before the final answer.
inline constexpr yb_trans_desc kDorvRstFile{.name = "DORV_RST_FILE",
                                            .version = 1,
                                            .args = {YB_UINT4, YB_UINT4},
                                            .replies = YB_KIND_BIN,
                                            .answer = {YB_INT4, YB_PCHAR},
                                            .refusal = {.count_text =
                                                            "Bad number of arguments >= 5"}};
// Blocks removed: a list of SNID and STORAGEID, answered back with RESULT and DATASIZE.
inline constexpr yb_trans_desc kDorvRmFile{.name = "DORV_RM_FILE",
                                           .version = 1,
                                           .args = {YB_LIST},
                                           .answer = {YB_INT4, YB_LIST, YB_PCHAR}};
// A block copied from another storage node (its DORV_CPY_BLOCK or DORV_MIG_BLOCK): stored as
// DORV_BKP_FILE stores one.
inline constexpr yb_trans_desc kDorvRcvBlock{.name = "DORV_RCV_BLOCK",
                                             .version = 1,
                                             .args = {YB_UINT4, YB_UINT4},
                                             .more = YB_KIND_BIN,
                                             .answer = {YB_INT4, YB_PCHAR},
                                             .refusal = {.form = YB_REFUSE_BY_CHECK,
                                                         .says_count = true}};
// Blocks copied (kept here) or migrated (removed here) to the node on the peer session: a list
// of source and destination storages and numbers, answered back with each outcome.
inline constexpr yb_trans_desc kDorvCpyBlock{.name = "DORV_CPY_BLOCK",
                                             .version = 1,
                                             .args = {YB_LIST},
                                             .answer = {YB_INT4, YB_LIST, YB_PCHAR}};
inline constexpr yb_trans_desc kDorvMigBlock{.name = "DORV_MIG_BLOCK",
                                             .version = 1,
                                             .args = {YB_LIST},
                                             .answer = {YB_INT4, YB_LIST, YB_PCHAR}};
// A storage's block store walked: intermediate rows of one list (the blocks found), each
// replied by the sender with a list of paths to remove; the final answer is the outcome alone.
inline constexpr yb_trans_desc kDorvCheckBlock{.name = "DORV_CHECK_BLOCK",
                                               .version = 1,
                                               .args = {YB_UINT4},
                                               .replies = YB_LIST,
                                               .answer = {YB_INT4, YB_PCHAR},
                                               .refusal = {.form = YB_REFUSE_BY_CHECK,
                                                           .says_count = true}};
// Which blocks of a list exist in a storage, and their sizes; (5, 33) when the storage's block
// folder is missing.
inline constexpr yb_trans_desc kDorvCheckDb{.name = "DORV_CHECK_DB",
                                            .version = 1,
                                            .args = {YB_UINT4, YB_LIST},
                                            .answer = {YB_INT4, YB_LIST, YB_PCHAR},
                                            .refusal = {.form = YB_REFUSE_IN_ANSWER_SHAPE,
                                                        .says_count = true}};
