// System V style shared memory (get, attach, detach, control) over named blocks.
//
// A block is named by a 32-bit key chosen by the caller ("MP<key>"). The creator makes it with
// YB_IPC_CREAT, fills it and passes the key to the consumer (the session hand-over puts it in
// the child's environment); the consumer opens it by the key, which takes the name away (a
// key names one handed-over block once), reads it and removes its id. The memory goes when
// the last id and view are gone. Blocks whose creator died before they were consumed are
// swept when a block is created.
#pragma once
#include <cstddef>

enum { YB_IPC_CREAT = 0x200 };
enum { YB_IPC_RMID = 1, YB_IPC_STAT = 3 };

// With YB_IPC_CREAT: creates a new block of size bytes (mode 0600; -1 when a live block has
// the key). Without: opens the existing block of the key (-1 when there is none). Other flag
// bits (permissions, exclusive) are not read. Returns the id, or -1.
int yb_shmget(int key, size_t size, int flags);
// Maps the whole block read-write; its address, or (void*)-1 with errno set.
void* yb_shmat(int shmid, const void* shmaddr = nullptr, int shmflg = 0);
// Unmaps a view; 0, or -1 for an address that is not a view.
int yb_shmdt(const void* addr);
// YB_IPC_RMID: removes the block's name and gives up this id; 0. Others: -1, nothing done.
int yb_shmctl(int shmid, int cmd, void* buf = nullptr);
