// The storage node's block layout, shared by the workers that keep blocks (vaultwright) and
// that look after storages (carewright).
//
// A block lies at <storage path>/backup/<group %x>/<storage %x>/d1d2/d3d4/d5d6/d7d8/d9d10, the
// block number written as ten decimal digits cut into pairs; the storage path is the storage
// record's, or <appdir>/storage when the record's is empty. A block being received is written
// to <storage path>/backup/.incoming/<group %x>.<storage %x>.<snid> first and renamed onto its
// path when it is whole, so that no reader, recount or check ever meets a partial block.
//
// The storage path is the host owner's choice and may lie in a folder that a local user owns
// (their home, their disk), who can then swap any folder or file of the store for a link, also
// while a worker runs. The workers, root, therefore never reach the store by path: its folder
// is opened from "/" one component at a time without following a link (ybp_dir_open_nofollow),
// and every folder, block, reception file and marker below it from that descriptor, again
// without following one (ybp_dir_open_beneath, openat with O_NOFOLLOW, renameat, unlinkat).
// A link met anywhere on the way is refused: nothing outside the store is read, written,
// renamed or removed. The path texts below are for logs and for the tests.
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

// ---- The store reached by descriptors ---------------------------------------------------

// The same places relative to the storage folder: "backup/<g>/<s>", "backup/.incoming", a
// block's folder "backup/<g>/<s>/d1d2/d3d4/d5d6/d7d8" and its name "d9d10", a reception
// file's name "<g>.<s>.<snid>".
std::string vaultwright_block_dir_rel(uint32_t groupid, uint32_t storageid);
extern const char kVaultIncomingRel[];
std::string vaultwright_block_folder_rel(uint32_t groupid, uint32_t storageid, uint32_t snid);
std::string vaultwright_block_name(uint32_t snid);
std::string vaultwright_incoming_name(uint32_t groupid, uint32_t storageid, uint32_t snid);

// The folder rel below the storage folder storpath (rel "" for the storage folder itself),
// the whole path reached from "/" without following a link; with create_mode >= 0, missing
// folders are made with that mode (less the umask), the storage folder and those above it
// included. The descriptor, or -1 with errno set (ELOOP or ENOTDIR for a link on the way).
int vaultwright_open_store_dir(const std::string& storpath, const std::string& rel,
                               int create_mode = -1);

// The block file (groupid, storageid, snid) of the storage folder storpath opened for reading,
// the whole path reached without following a link, and only a regular file. The descriptor,
// or -1 with errno set.
int vaultwright_open_block(const std::string& storpath, uint32_t groupid, uint32_t storageid,
                           uint32_t snid);

// Calls fn(name, type) for each entry of the open folder dirfd but "." and "..", in listing
// order, type being the entry's own S_IFMT bits (a link is described, not followed), until fn
// answers false. false when the folder cannot be listed (errno set).
bool vaultwright_list_entries(int dirfd, bool (*fn)(void* ctx, const char* name, unsigned type),
                              void* ctx);
template <class Fn>
bool vaultwright_each_entry(int dirfd, Fn fn) {
    return vaultwright_list_entries(
        dirfd,
        [](void* ctx, const char* name, unsigned type) {
            return static_cast<bool>((*static_cast<Fn*>(ctx))(name, type));
        },
        &fn);
}

// The sum of the sizes of the regular files below the open folder dirfd, its subfolders
// opened without following a link. *ok becomes 0 when a folder of the tree cannot be listed.
uint64_t vaultwright_tree_size(int dirfd, int* ok);
// Removes every regular file below the open folder dirfd, descending into subfolders without
// following a link; folders stay. false when dirfd cannot be listed.
bool vaultwright_tree_remove_files(int dirfd);

// Whether the entry name of the open folder dirfd is the very file open on fd (same device and
// inode; a link at name is never followed).
bool vaultwright_is_entry(int dirfd, const char* name, int fd);

// Removes the partial blocks in <storage path>/backup/.incoming whose writer is gone (its lock
// is free), never one that a running worker holds. The number removed.
int vaultwright_sweep_incoming(const std::string& storpath);
