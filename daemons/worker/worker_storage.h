// The storage node's block layout, shared by the workers that keep blocks (vaultwright) and
// that look after storages (carewright).
//
// A block lies at <storage path>/backup/<group %x>/<storage %x>/d1d2/d3d4/d5d6/d7d8/d9d10, the
// block number written as ten decimal digits cut into pairs; the storage path is the storage
// record's, or <appdir>/storage when the record's is empty. A block being received is written
// to <storage path>/backup/.incoming/<group %x>.<storage %x>.<snid> first and renamed onto its
// path when it is whole, so that no reader, recount or check ever meets a partial block.
#pragma once
#include <cstdint>
#include <string>

// The storage path of a record's path text (dorv_storage_root): <appdir>/storage when it is
// empty, separators collapsed; empty when the record's path is refused (relative, or "..").
std::string vaultwright_storage_path(const char* record_path);
// <storage path>/backup/<groupid %x>/<storageid %x> (dorv_storage_block_dir); empty for an empty
// storage path.
std::string vaultwright_block_dir(const std::string& storpath, uint32_t groupid,
                                  uint32_t storageid);
std::string vaultwright_block_path(const std::string& storpath, uint32_t groupid,
                                   uint32_t storageid, uint32_t snid);
// <storage path>/backup/.incoming
std::string vaultwright_incoming_dir(const std::string& storpath);
std::string vaultwright_incoming_path(const std::string& storpath, uint32_t groupid,
                                      uint32_t storageid, uint32_t snid);

// Removes the partial blocks in <storage path>/backup/.incoming whose writer is gone (its lock
// is free), never one that a running worker holds. The number removed.
int vaultwright_sweep_incoming(const std::string& storpath);
