// Named shared-memory blocks: POSIX shared memory objects of mode 0600.
//
// Each block ends with a small trailer that records its creator's pid and the size the
// creator asked for, so that a block whose creator died before anyone consumed it can be
// recognised and swept. Names are plain words without '/' (the leading '/' is added here).
//
// Returns: a descriptor, 0 or a count, or -1 with errno set (ybp_shm_map: null with errno).
#pragma once
#include <cstddef>

// Creates a new block of size bytes (size 0 gives a block of 0 usable bytes) exclusively.
// When the name is taken by a block whose creator is gone, that stale block is removed and the
// creation retried. Returns a descriptor (close-on-exec), or -1 with errno (EEXIST when a live
// block holds the name). On any failure nothing is left under the name.
int ybp_shm_create(const char* name, size_t size);
// Opens the existing block of that name read-write; -1 with errno.
int ybp_shm_attach(const char* name);
// Removes the name only while it still names the block of fd (not a newer block that took
// the name since); 0, or -1 with errno (ENOENT when the name is gone or names another block).
int ybp_shm_unlink_fd(const char* name, int fd);

// Maps the usable part of the block of fd read-write; its address and size, or NULL with errno.
void* ybp_shm_map(int fd, size_t* size);
// Unmaps a view from ybp_shm_map; 0, or -1 with errno (EINVAL for an address that is no view).
int ybp_shm_unmap(void* addr);

// Removes every block whose name starts with prefix and whose creator is gone; the count.
int ybp_shm_sweep(const char* prefix);
