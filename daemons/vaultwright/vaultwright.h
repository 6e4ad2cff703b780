// vaultwright: the storage node's block worker. The process frame is yb_worker's; the block
// store and its space accounting are vault_store's; the handlers live in files of their own.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "vault_store.h"
#include "vault_trans.h"
#include "yb_trans.h"
#include "yb_worker.h"

// Block files (vault_files.cpp): store, return and remove.
int trans_bkp_file(PTRANS ptrans, int count, void** values, int* types);
int trans_rst_file(PTRANS ptrans, int count, void** values, int* types);
int trans_rm_file(PTRANS ptrans, int count, void** values, int* types);

// The first use of a storage by this worker (a block received, read or removed): clears what
// killed writers left in its reception folder, holds this worker's counting marker (so that a
// kill before its counts are saved is seen) and recounts the storage when a worker killed
// before it left its marker. 1 when it recounted.
int vaultwright_first_use(const std::string& storpath, uint32_t groupid, uint32_t storageid);

// DORV_BKP_FILE and DORV_RCV_BLOCK: stores one block (storage id, snid, then its binary values)
// and answers; ok_message is the success message.
// desc: the transaction's description, which the request is checked against.
int vaultwright_receive_block(const yb_trans_desc* desc, PTRANS t, int count, void** values,
                              int* types, const char* ok_message);

// Sends the file open on fd as binary values of piece_size bytes, the last one short (empty when
// the size is a multiple of piece_size), each through write with its last flag (1 for the last
// piece): the rows of a description (yb_trans_reply_desc of DORV_RST_FILE, which never marks
// one last, or yb_trans_more_desc of DORV_RCV_BLOCK). The bytes sent, or VAULT_SEND_READ (the
// file could not be read: nothing more was sent) or VAULT_SEND_BROKEN (a value could not be
// sent). path is for the log.
enum : int64_t { VAULT_SEND_READ = -1, VAULT_SEND_BROKEN = -2 };
using VaultPieceWrite = int (*)(PTRANS t, const yb_bin& piece, int last);
int64_t vaultwright_send_pieces(PTRANS t, int fd, size_t piece_size, const std::string& path,
                                VaultPieceWrite write);

// Block copy and checks (vault_copy.cpp, vault_check.cpp).
int trans_rcv_block(PTRANS ptrans, int count, void** values, int* types);
int trans_cpy_block(PTRANS ptrans, int count, void** values, int* types);
int trans_mig_block(PTRANS ptrans, int count, void** values, int* types);
int trans_check_block(PTRANS ptrans, int count, void** values, int* types);
int trans_check_db(PTRANS ptrans, int count, void** values, int* types);

// The table of handlers, registered in this order. YB_WORKER_PEERS_TOO: also served to a peer host
// (modes other than 0 and 3). A new transaction gets its description in vault_trans.h, its
// handler declared above and one line here.
inline constexpr yb_worker_trans kVaultwrightTable[] = {
    {&kDorvBkpFile, trans_bkp_file, YB_WORKER_PEERS_TOO},
    {&kDorvRstFile, trans_rst_file, YB_WORKER_PEERS_TOO},
    {&kDorvRmFile, trans_rm_file, YB_WORKER_LOCAL_ONLY},
    {&kDorvRcvBlock, trans_rcv_block, YB_WORKER_PEERS_TOO},
    {&kDorvCpyBlock, trans_cpy_block, YB_WORKER_LOCAL_ONLY},
    {&kDorvMigBlock, trans_mig_block, YB_WORKER_LOCAL_ONLY},
    {&kDorvCheckBlock, trans_check_block, YB_WORKER_LOCAL_ONLY},
    {&kDorvCheckDb, trans_check_db, YB_WORKER_LOCAL_ONLY},
};
