// vaultwright: the storage node's block worker. The process frame is yb_worker's; the block
// store and its space accounting are vault_store's; the handlers live in files of their own.
#pragma once
#include "vault_store.h"
#include "yb_trans.h"
#include "yb_worker.h"

// Block files (vault_files.cpp): store, return and remove.
int trans_bkp_file(PTRANS ptrans, int count, void** values, int* types);
int trans_rst_file(PTRANS ptrans, int count, void** values, int* types);
int trans_rm_file(PTRANS ptrans, int count, void** values, int* types);
