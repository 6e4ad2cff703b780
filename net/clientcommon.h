// Client helpers shared by the task daemon, the per-task connectors and the workers: the
// storage list file (conf/storage.inf), the process-wide list of child records, the
// emergency port file (conf/ep) and the peer lookup at the rendezvous server.
//
// storage.inf is a plain sequence of 2088-byte records, little-endian, no header:
//   0 u16 version (2)   2 u16 zero   4 u32 storageid   8 u32 groupid   12 u32 zero
//   16 u64 totalspace   24 u64 usedspace   32 u16 available   34 u16 status   36 u16 full
//   38 u16 fs_full      40 char path[2048] (NUL-terminated, zero-filled)
// Every writer holds the storage lock (temp/storage.lck); readers of one record read without it.
#pragma once
#include <cstdint>

#include "yb_sess.h"

struct yb_list;
struct yb_elem;

enum {
    CLIENT_STORAGE_VERSION = 2,
    CLIENT_STORAGE_PATHSZ = 2048,
    CLIENT_STORAGE_RECSZ = 2088,
};

// The environment entry that hands a task's ticket from the task daemon to its connector
// (linkwright, bridgewright): a command line is readable by every local user, an environment
// only by the process's owner. The ticket's word on the command line is then 0.
#define CLIENT_TICKET_ENV "KELNO_TASK_TICKET"

enum { DORV_STORAGE_NOT_AVAILABLE = 0, DORV_STORAGE_AVAILABLE = 1 };
enum { DORV_STORAGE_IN_CREATION = 1, DORV_STORAGE_CREATED = 2, DORV_STORAGE_REMOVED = 3 };
enum { DORV_STORAGE_NOT_FULL = 0, DORV_STORAGE_FULL = 1 };
enum { DORV_STORAGE_NOT_FSFULL = 0, DORV_STORAGE_FSFULL = 1 };

// One storage record, in memory. The file form is written field by field (see above), so this
// structure's own layout does not matter to the file.
typedef struct client_storage_info {
    uint16_t version;
    uint16_t reserved1;
    uint32_t storageid;
    uint32_t groupid;
    uint32_t reserved2;
    uint64_t totalspace;
    uint64_t usedspace;
    uint16_t available;
    uint16_t status;
    uint16_t full;
    uint16_t fs_full;
    char path[CLIENT_STORAGE_PATHSZ];
} CLIENT_STORAGE_INFO;

// Builds a record from an item (USEDSPACE, TOTALSPACE, STORAGEID, GROUPID, AVAILABLE, FULL,
// STATUS, PATH required; FS_FULL 0 when absent) and saves it with client_save_storage_info.
int client_save_storage_elem(yb_elem* item, int touch);
// Replaces the record with the same storage id (or a record of another version, where the
// search stops) or appends it, under the storage lock; with touch, then touches the marker
// temp/storage.<groupid>, also when the save failed. 1/0.
int client_save_storage_info(const CLIENT_STORAGE_INFO* info, int touch);
// A new copy of the first record with that storage id (yb_free), or null. Reads without the lock.
CLIENT_STORAGE_INFO* client_load_storage_info(uint32_t storageid);
// Changes the record of storageid under the storage lock, held from the load to the save, so
// that concurrent changes of one record (workers of several tasks) are never lost. change
// edits the record and answers 0 to leave it unsaved, 1 to save it, 2 to save it and then
// touch the marker temp/storage.<groupid> (also when the save failed). 1 when the record was
// found, with *saved (may be null) 1 when it was saved; 0 when there is no such record.
// The state of the group's storage marker temp/storage.<groupid>: its modification time to
// the nanosecond and its size, which each touch changes. Two stamps differ whenever the
// marker was touched between them, even within one second. 1, or 0 (a zero stamp) when
// there is no marker.
typedef struct client_marker_stamp {
    int64_t sec;
    int64_t nsec;
    int64_t size;
} client_marker_stamp;
int client_storage_marker_stamp(uint32_t groupid, client_marker_stamp* stamp);
int client_marker_stamp_equal(const client_marker_stamp* a, const client_marker_stamp* b);
typedef int (*client_storage_change)(CLIENT_STORAGE_INFO* info, void* arg);
int client_update_storage_info(uint32_t storageid, client_storage_change change, void* arg,
                               int* saved);
// The free bytes a storage's file system must offer before a storage that filled it takes
// blocks again: the margin at which a storage reports itself full.
enum { CLIENT_STORAGE_FS_ROOM = 10 * 1024 * 1024 };
// Whether the file system holding the storage of a record's path (its root, dorv_storage_root)
// has CLIENT_STORAGE_FS_ROOM bytes free for a writer; 0 also when the path is refused or the
// file system cannot be asked.
int client_storage_fs_has_room(const char* record_path);
// For a change function: clears the record's fs_full when its file system has room again
// (logged). 1 when it was cleared.
int client_storage_fs_recheck(CLIENT_STORAGE_INFO* info);
// Clears storageid's fs_full when its file system has room again, under the storage lock, and
// touches the group's marker then. 1 when the flag is clear now (or was), 0 when the file
// system is still full or there is no such record.
int client_storage_fs_clear_if_room(uint32_t storageid);
// Appends one item per record of the group that is not removed, up to the first record of
// another version. A missing file gives 1 and nothing. On failure the list is emptied; 0.
int client_load_storage_list(uint32_t groupid, yb_list* list);
// Rewrites the whole file from the list's items, under the storage lock; the file is replaced
// only when every item could be written, so a failure leaves the previous file whole. 1/0.
int client_save_storage_list(yb_list* list);

// Child records: a singly linked list in append order. The list does not own its records: a
// record taken off it belongs to the caller (yb_free). The list has its own lock, so the main
// loop and the signal-17 handler may use it from two threads.
typedef struct pidunit {
    int pid;
    int type;
    int mode;
    pidunit* next;
} PIDUNIT;

pidunit* pidunit_new(void);
int pidunit_push(pidunit* unit);
int pidunit_pull(pidunit* unit);
pidunit* pidunit_get_bypid(int pid);
pidunit* pidunit_get_bytype(int type);
pidunit* pidunit_pull_first(void);

// Emergency port (conf/ep, decimal text without newline), guarded by temp/ep.lck.
// Load: the port; 0 when the file or its lock cannot be had; -1 when it holds no number.
int client_load_emergency_port(void);
// The port when written, -1 on failure.
int client_save_emergency_port(int port);

// The record of UPnP mappings this host made and could not remove (conf/upnpleft, guarded by
// temp/upnpleft.lck; see yb_upnpnat_remove_left). Note: appends one mapping (remote may be
// empty or null: any remote host); 1/0. Remove: removes those recorded for the gateway nat,
// keeping those it could not reach; the number removed.
struct nat_info;
int client_note_upnp_left(const char* gateway, const char* remote, int external_port,
                          const char* protocol, const char* client, int internal_port);
int client_remove_upnp_left(struct nat_info* nat);

// Asks the rendezvous server (service "serv_rdvs_connected", RDVS_PEER_INFO version 1) for the
// other side of a task. *localport: the local port to bind (0: any), then the port bound.
// On success *peer gets the peer's description (the caller deletes it) and the session to the
// server is returned open with its service started (the caller releases it); null on failure.
PSESS get_peer_info(int* localport, uint32_t rdvs_hostid, const char* rdvs_host, int rdvs_port,
                    uint32_t groupid, uint32_t hostid, uint32_t taskid, uint32_t mode,
                    yb_list** peer);
