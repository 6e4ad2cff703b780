// filewright's transactions, described once (see yb_trans_desc.h): the group daemon sends the
// backup, restore and reception orders, and one filewright asks another for files with
// DORV_SND_FILE. The handlers are declared in filewright.h; the table that registers them is
// filewright_table.
#pragma once
#include "yb_trans_desc.h"

// One component backed up: storage id, path, block number, flag, scan time.
inline constexpr yb_trans_desc kDorvBkpExec{.name = "DORV_BKP_EXEC",
                                            .version = 1,
                                            .args = {YB_UINT4, YB_PCHAR, YB_UINT4, YB_UINT2,
                                                     YB_UINT4},
                                            .answer = {YB_INT4, YB_LIST, YB_PCHAR}};
// The restore list, answered back with each element's outcome.
inline constexpr yb_trans_desc kDorvRstExec{.name = "DORV_RST_EXEC",
                                            .version = 1,
                                            .args = {YB_LIST},
                                            .answer = {YB_INT4, YB_LIST, YB_PCHAR}};
// A file streamed to the peer that asks: its path and size, and optionally its MD5. The file
// comes in rows of one binary value, the last one shorter than a chunk and with the last flag.
inline constexpr yb_trans_desc kDorvSndFile{.name = "DORV_SND_FILE",
                                            .version = 1,
                                            .args = {YB_PCHAR, YB_UINT4, YB_PCHAR},
                                            .required = 2,
                                            .replies = YB_KIND_BIN,
                                            .answer = {YB_KIND_BIN}};
// Version 2: the request is one list (the file, an offset to resume from, checksums); the
// answer starts with a status row (one UINT4, last when no data follows), then the data as in
// version 1. A receiver asks for it when the peer serves it (yb_trans_check) and falls back to
// version 1 otherwise: the precedent for a change that an older peer cannot follow.
inline constexpr yb_trans_desc kDorvSndFile2{.name = "DORV_SND_FILE",
                                             .version = 2,
                                             .args = {YB_LIST},
                                             .head = YB_UINT4,
                                             .replies = YB_KIND_BIN,
                                             .answer = {YB_KIND_BIN}};
// One file put on this host by the group daemon: a list describing it, then its contents in
// rows of one binary value; stored under received_files.
inline constexpr yb_trans_desc kDorvGetFile{.name = "DORV_GET_FILE",
                                            .version = 1,
                                            .args = {YB_LIST},
                                            .more = YB_KIND_BIN,
                                            .answer = {YB_INT4, YB_LIST, YB_PCHAR}};
// Files fetched from the peer (DORV_SND_FILE on the peer session), and album files likewise.
inline constexpr yb_trans_desc kDorvRcvFile{.name = "DORV_RCV_FILE",
                                            .version = 1,
                                            .args = {YB_LIST},
                                            .answer = {YB_INT4, YB_LIST, YB_PCHAR}};
inline constexpr yb_trans_desc kDorvRcvAlbumFile{.name = "DORV_RCV_ALBUM_FILE",
                                                 .version = 1,
                                                 .args = {YB_LIST},
                                                 .answer = {YB_INT4, YB_LIST, YB_PCHAR}};
