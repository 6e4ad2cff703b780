// filewright: the file worker of one task (backup, restore, file sending and reception).
// The process frame is yb_worker's; this program adds its identity and its transaction table.
#pragma once
#include <string>

#include "bk_datakey.h"
#include "yb_trans.h"
#include "yb_worker.h"

// Handlers of the table, each in a file of its own, declared here as they are added.

// The data key, loaded once at start-up: BK_KEY_READY (streams are encrypted with
// filewright_key()), BK_KEY_CLEAR (CLIENT_NOCRYPT) or BK_KEY_UNUSABLE (no backup may be sent).
void filewright_load_key(void);
int filewright_key_state(void);
const BkKey* filewright_key(void);
// Starts "serv_sn" on the peer session, once for the process whichever handler asks. 1/0.
int filewright_start_sn(void);

// format with its first "%s" replaced by path (a message quoting a component).
std::string filewright_quoted(const char* format, const std::string& path);

// DORV_BKP_EXEC version 1: one component sent to the storage node as a backup stream.
int trans_bkp_exec(PTRANS ptrans, int count, void** values, int* types);

// DORV_RST_EXEC version 1: the restore list, each element fetched from the storage node and put
// in place; the list goes back completed with each outcome.
int trans_rst_exec(PTRANS ptrans, int count, void** values, int* types);
// A free name for a local file that stays: path + "_0", "_1", ... 1 when path exists and was
// replaced by a free name; 0 when path is free (unchanged) or no free name was found (*found
// false).
int filewright_verify_filename(std::string* path, bool* found);
