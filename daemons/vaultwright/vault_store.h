// vaultwright's block store and space accounting, shared by the program and the test probe.
//
// The block layout and the reception folder are the workers' (worker_storage.h).
#pragma once
#include <cstdint>
#include <string>

#include "vault_trans.h"
#include "worker_storage.h"


// Loads the record of storageid: its total space, used space and storage path (each output
// may be null; *path is a new string, yb_free). 1, or 0 when there is no such record.
int _vaultwright_get_storage_info(uint32_t storageid, uint64_t* total, uint64_t* used,
                                  char** path);
// As _vaultwright_get_storage_info, from the same single read of the record, and 0 also when
// the record belongs to a group other than groupid (logged).
int vaultwright_group_storage_info(uint32_t storageid, uint32_t groupid, uint64_t* total,
                                   uint64_t* used, char** path);
// Adds delta to the used space (a negative delta subtracts; the figure never goes below 0),
// applies the full rule and, with diskfull, sets fs_full; the record is locked from its load
// to its save. The group's marker is touched when the storage is full before or after. 1, or
// 0 when there is no such record. A delta whose save failed joins the worker's unsaved counts
// (vaultwright_account_used), saved with the next save or left to the recount.
int _vaultwright_update_storage(uint32_t storageid, int64_t delta, int diskfull);
// The used space of stored blocks is counted in the worker's memory and saved into the storage
// record at most once a second (kept whole across workers: each save adds its own count under
// the lock), at once when the storage becomes full or stops being full, and when the worker
// ends; a count whose save failed is kept for the next save. A worker killed in between, or
// whose saves failed to its end, leaves the record short by what it had not saved yet and its
// marker in place: the recount mends it.
//
// Counts delta bytes (negative: freed) for storageid, whose record showed record_used of total
// when the block began; may save. 1, or 0 when a save found no such record.
int vaultwright_account_used(uint32_t storageid, int64_t delta, uint64_t record_used,
                             uint64_t total);
// The bytes counted for storageid and not yet in its record.
int64_t vaultwright_unsaved_used(uint32_t storageid);
// Saves every count not yet in its record (registered to run when the worker ends).
void vaultwright_save_used(void);

// Whether a worker that counted bytes into the record of storage (groupid, storageid) under
// storpath died before it saved them: each worker holds a marker file for each storage it
// stores blocks into (.counting.<group>.<storage>.<pid> in the reception folder, locked while
// it lives) from its first block there to its end, when its counts are saved and the marker
// removed (left when a count could not be saved). A marker whose lock is free is a killed worker's: it is removed and the answer is 1,
// the record must be recounted (the recount removes it). Then this worker holds its own marker.
int vaultwright_begin_counting(const std::string& storpath, uint32_t groupid, uint32_t storageid);
// Saves every count not yet in its record and removes this worker's markers (registered to
// run when the worker ends).
void vaultwright_end_counting(void);

// Measures the storage's block directory and stores the sum as its used space (see the
// recount rule in vault_store.cpp); the markers of killed workers of the storage go (the
// recount mends what they had not saved). Nothing is measured while another worker stores
// blocks into the storage (its marker held): its unsaved counts would be counted twice. 1.
int vaultwright_check_used_space(uint32_t groupid, uint32_t storageid);
