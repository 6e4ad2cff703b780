// The group daemon's block records of its storages (the blocks table of db.cpp): numbers given
// once, copies and migrations recorded as the destination answers them, and the check task that
// removes from a storage the blocks whose answer never came.
//
// A block's record is made, under the storage's next number, in one statement under the write
// lock before the block is sent (stored = 0) and marked stored once its answer says so. A record
// left not stored after the task that made it has ended (the answer was lost: a driver, a worker
// or the session died) may stand for a block file that landed: the storage's check task, a
// local task of the storage's host on "serv_sn" (its vaultwright), asks which of them are there
// (DORV_CHECK_DB), removes those with DORV_RM_FILE and then their records, so that the storage
// holds only recorded blocks and its used space follows. It is queued when such a task ends, and at the latest when the next task
// on the storage starts.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "driver.h"
#include "yb_handles.h"
#include "yb_list.h"
#include "yb_sess.h"

// The local task type of a storage's check (a type taskwright starts at once, without limit).
constexpr int64_t kBlockCheckTaskType = 103;

// A block to record.
struct BlockRecord {
    std::string cpntname;
    int64_t flag = 0, cpnttype = 0, mode_time = 0, size = 0;
};
// Records the blocks of task on storage, each under the storage's next number and not stored
// yet, all in one transaction: their numbers in order, or none when the records could not be
// made (no block may then be sent). A storage's numbers only grow (its counter is kept apart
// from the records): a number whose record was dropped is never given again, so that an old
// block file found again never answers for a new block.
std::vector<int64_t> blocks_add(int64_t storage, int64_t task,
                                const std::vector<BlockRecord>& blocks);
// The answer of a block of task: stored (with the content's checksum, may be empty, and the
// size of the block file, DATASIZE, -1 when not answered), or not (its record removed). Matched
// by storage, number and task.
void blocks_answered(int64_t storage, int64_t snid, int64_t task, bool stored,
                     const std::string& checksum, int64_t datasize);
// A restore's answer list: the blocks of each element that failed because its content could
// not be decrypted (code 13: both blocks of the element) or differed from the content backed
// up (code 26: its content block) are marked damaged, so that the next backup sends the file
// again; their records (and files) stay for what the storage still holds of older versions.
void blocks_note_restore_answer(const yb_list* answered);
// Makes the tables and columns of the block records that this file adds (each function here
// does it too). false on failure.
bool blocks_schema(void);
// Whether the block was marked damaged by a restore.
bool blocks_damaged(int64_t storage, int64_t snid);

// A copy (migrate false) or a migration of the stored blocks of storage src to storage dst,
// driven by task over a session on which the source host's "serv_sn" has started, in rounds
// of DORV_CPY_BLOCK, each with every block of its components: each block gets a not-stored
// record under dst's next number before it is sent, stored once the answer says the
// destination stored it and every other block of its component; a migration then marks the
// source's record to remove and removes the source block with DORV_RM_FILE on the same session
// (its record goes once that is answered). A round with a failed block ends the task. true when
// every block was copied (and for a migration removed at the source).
bool blocks_copy(PSESS s, int64_t task, int64_t src, int64_t dst, bool migrate);

// The check task of a storage: DORV_CHECK_DB of the blocks whose record was left not stored by
// an ended task; those found are removed with DORV_RM_FILE, each record dropped once the
// removal is answered; a block found missing keeps its record (a worker that outlived its task
// may still be sending it) until a later check finds it or a grace has passed. true when every
// block found was removed.
bool blocks_check(PSESS s, int64_t task, int64_t storage);

// Queues the storage's check task when it holds records left not stored by ended tasks and no
// check of it is open; nothing for 0.
void blocks_queue_check(int64_t storage);

// The element list of DORV_RM_FILE or DORV_CHECK_DB naming the blocks snids of storage: SNID in
// each element, and STORAGEID too when with_storage (DORV_RM_FILE names the storage per block);
// null when it could not be made whole.
yb_list_ptr blocks_snid_list(int64_t storage, const std::vector<int64_t>& snids,
                             bool with_storage);

// The answer row of one driven transaction, recorded as the task's next answer (role_task.cpp).
DriveLastRow drive_record_answer(int64_t task, const char* name);
