// vaultwright's block store and space accounting, shared by the program and the test probe.
//
// A block lies at <storage path>/backup/<group %x>/<storage %x>/d1d2/d3d4/d5d6/d7d8/d9d10, the
// block number written as ten decimal digits cut into pairs; the storage path is the storage
// record's, or <appdir>/storage when the record's is empty. A block being received is written
// to <storage path>/backup/.incoming/<group %x>.<storage %x>.<snid> first and renamed onto its
// path when it is whole, so that no reader, recount or check ever meets a partial block.
#pragma once
#include <cstdint>
#include <string>

enum {
    // A storage reports itself full this much before its total space is used up.
    VAULT_FULL_MARGIN = 10 * 1024 * 1024,
};

// The storage path of a record's path text: <appdir>/storage when it is empty, separators
// collapsed.
std::string vaultwright_storage_path(const char* record_path);
// <storage path>/backup/<groupid %x>/<storageid %x>
std::string vaultwright_block_dir(const std::string& storpath, uint32_t groupid,
                                  uint32_t storageid);
std::string vaultwright_block_path(const std::string& storpath, uint32_t groupid,
                                   uint32_t storageid, uint32_t snid);
// <storage path>/backup/.incoming
std::string vaultwright_incoming_dir(const std::string& storpath);
std::string vaultwright_incoming_path(const std::string& storpath, uint32_t groupid,
                                      uint32_t storageid, uint32_t snid);

// Loads the record of storageid: its total space, used space and storage path (each output
// may be null; *path is a new string, yb_free). 1, or 0 when there is no such record.
int _vaultwright_get_storage_info(uint32_t storageid, uint64_t* total, uint64_t* used,
                                  char** path);
// Adds delta to the used space (a negative delta subtracts; the figure never goes below 0),
// applies the full rule and, with diskfull, sets fs_full; the record is locked from its load
// to its save. The group's marker is touched when the storage is full before or after. 1, or
// 0 when there is no such record (a failed save still answers 1: the next recount mends it).
int _vaultwright_update_storage(uint32_t storageid, int64_t delta, int diskfull);
// The used space of stored blocks is counted in the worker's memory and saved into the storage
// record at most once a second (kept whole across workers: each save adds its own count under
// the lock), at once when the storage becomes full or stops being full, and when the worker
// ends. A worker killed in between leaves the record short by what it had not saved yet; the
// recount mends it.
//
// Counts delta bytes (negative: freed) for storageid, whose record showed record_used of total
// when the block began; may save. 1, or 0 when a save found no such record.
int vaultwright_account_used(uint32_t storageid, int64_t delta, uint64_t record_used,
                             uint64_t total);
// The bytes counted for storageid and not yet in its record.
int64_t vaultwright_unsaved_used(uint32_t storageid);
// Saves every count not yet in its record (registered to run when the worker ends).
void vaultwright_save_used(void);

// Removes the partial blocks in <storage path>/backup/.incoming whose writer is gone (its lock
// is free), never one that a running worker holds. The number removed.
int vaultwright_sweep_incoming(const std::string& storpath);

// Measures the storage's block directory and stores the sum as its used space (see the
// recount rule in vault_store.cpp). 1.
int vaultwright_check_used_space(uint32_t groupid, uint32_t storageid);
