// vaultwright's transactions, described once (see yb_trans_desc.h): the storage node's block
// worker serves them, filewright and another vaultwright send them. The handler of each is
// in vaultwright.h; the table that registers them is vaultwright_table.
#pragma once
#include "yb_trans_desc.h"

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
// Which blocks of a list exist in a storage, and their sizes.
inline constexpr yb_trans_desc kDorvCheckDb{.name = "DORV_CHECK_DB",
                                            .version = 1,
                                            .args = {YB_UINT4, YB_LIST},
                                            .answer = {YB_INT4, YB_LIST, YB_PCHAR},
                                            .refusal = {.form = YB_REFUSE_IN_ANSWER_SHAPE,
                                                        .says_count = true}};
