// filewright: the file worker of one task (backup, restore, file sending and reception).
// The process frame is yb_worker's; this program adds its identity and its transaction table.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "bk_datakey.h"
#include "fw_trans.h"
#include "yb_trans.h"
#include "yb_worker.h"

// Handlers of the table, each in a file of its own, declared here as they are added.

// The data key, loaded once at start-up: BK_KEY_READY (streams are encrypted with
// filewright_key()), BK_KEY_CLEAR (CLIENT_NOCRYPT) or BK_KEY_UNUSABLE (no backup may be sent).
void filewright_load_key(void);
int filewright_key_state(void);
const BkKey* filewright_key(void);
// Starts the service name on the peer session unless the session already carries it (a
// session carries one service, started once whichever handler asks). 1/0.
int filewright_start_service(const char* name);
// filewright_start_service("serv_sn"): the storage node's service.
int filewright_start_sn(void);

// MD5 of the file's first limit bytes (0: all) as 32 lowercase hex digits; empty when it cannot
// be computed (opened, read), errno then telling why (filewright_reason words it).
std::string filewright_md5(const std::string& path, uint64_t limit = 0);
// The same of an open file, read from its start (its position is left anywhere).
std::string filewright_md5_fd(int fd, uint64_t limit = 0);
// ": reason": the system's words for errno value e, to follow a message's quoted text.
std::string filewright_reason(int e);
// The number of an INT4 or UINT4 value, 0 for another type or none.
int32_t filewright_int_value(void* v, int type);
// The temporary file that receives a file's content beside target: ".NAME.kelno-PID".
std::string filewright_temp_name(const std::string& target);
// Removes the temporary files ".NAME.kelno-PID" of the open folder dir whose process no longer
// runs (a restore or a fetch killed mid-file), so that the next restore or fetch into the
// folder leaves nothing of them: only regular files, of the folder's owner or of root.
void filewright_remove_dead_temporaries(int dir);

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

// DORV_SND_FILE versions 1 and 2: a file of this host streamed to the peer that asks for it.
int trans_snd_file(PTRANS ptrans, int count, void** values, int* types);
int trans_snd_file2(PTRANS ptrans, int count, void** values, int* types);
// The whole file at path, after a check of its MD5 when md5 is given. 1, or 0 with *code set
// (the caller answers the failure; *reason, when given, is then ": " and the system's words for
// a file that cannot be read). shared_fd: the file already open (closed here), else -1.
int send_file(PTRANS ptrans, const std::string& path, uint32_t size, const char* md5, int* code,
              int shared_fd = -1, std::string* reason = nullptr);
// Version 2: the status answer, then the data from the start or from the receiver's partial
// copy. 1, or 0 with *code set; *final_sent when a final status answer already ended it.
int send_file2(PTRANS ptrans, const std::string& path, uint64_t orig_size, const char* orig_md5,
               uint64_t local_size, const char* local_md5, int* code, bool* final_sent,
               int shared_fd = -1, std::string* reason = nullptr);

// DORV_RCV_FILE and DORV_RCV_ALBUM_FILE: files fetched from the peer host with DORV_SND_FILE.
int trans_rcv_file(PTRANS ptrans, int count, void** values, int* types);
int trans_rcv_album_file(PTRANS ptrans, int count, void** values, int* types);
// Fetches src of the peer into the folder dst (created when missing), keeping the name. 1
// received (code 0) or already there (code 21); 0 with *code set. A partial local file stays.
int rcv_file(const std::string& src, const std::string& dst, uint64_t size, const char* md5,
             uint32_t albumid, const char* root, int* code);
// Moves a received copy to new_path when its MD5 is md5 (a copy of other content is removed).
// 1 moved, 0 not.
int filewright_find_and_move_file(const std::string& old_path, const std::string& new_path,
                                  const char* md5);

// DORV_GET_FILE: a file whose contents follow the request, stored under received_files.
int trans_get_file(PTRANS ptrans, int count, void** values, int* types);
int get_file(PTRANS ptrans, const std::string& filename, const std::string& path, uint64_t size,
             const char* md5, int* code);

// The table of handlers, registered in this order. YB_WORKER_PEERS_TOO: also served to a peer host
// (modes other than 0 and 3). A new transaction gets its description in fw_trans.h, its
// handler declared above and one line here.
inline constexpr yb_worker_trans kFilewrightTable[] = {
    {&kDorvBkpExec, trans_bkp_exec, YB_WORKER_LOCAL_ONLY},
    {&kDorvRstExec, trans_rst_exec, YB_WORKER_LOCAL_ONLY},
    {&kDorvSndFile, trans_snd_file, YB_WORKER_PEERS_TOO},
    {&kDorvSndFile2, trans_snd_file2, YB_WORKER_PEERS_TOO},
    {&kDorvGetFile, trans_get_file, YB_WORKER_LOCAL_ONLY},
    {&kDorvRcvFile, trans_rcv_file, YB_WORKER_LOCAL_ONLY},
    {&kDorvRcvAlbumFile, trans_rcv_album_file, YB_WORKER_LOCAL_ONLY},
};
