// Session hand-over to a child process.
//
// A program that received a service request on a session can start a worker and give it the
// live session, so that the worker talks to the peer directly on the same TCP connection. The
// hand-over has three channels:
//   - the socket of the first session becomes the child's descriptor 0, that of the second
//     session its descriptor 2;
//   - the complete state of each session and its connection, buffers included, is copied into
//     a shared-memory block (sess_block, YB_FORK_BLOCK_SIZE bytes, mode 0600);
//   - the block's key reaches the child in its environment, as PSESS_SHMID for the first
//     session and PSESS2_SHMID for the second.
// TLS is shut down before the copy; the child's first write on the connection starts a new
// handshake in the client role, which the peer (that answered the shutdown) accepts as server.
// After the child started, the parent's connections carry YB_CONN_NO_CLOSE and
// YB_CONN_HANDED_OVER, so that releasing the parent's records sends nothing.
//
// The parent goes on as soon as the child has taken every session handed to it: the child's
// word comes through a local socket pair whose other end only the child holds (its number in
// PSESS_READY_FD), one byte per session taken ('1', '2'). Without that word the parent waits
// as before, until the child ends or for YB_FORK_WAIT_MS at most, so a child that ends at once
// is still seen and a child that does not know the channel still takes its sessions.
//
// A plain start (no session) goes on as soon as the child runs its program: the start reports
// a program that cannot be run as a failure, and the child's end, however soon, is seen by the
// child list (emulated signal 17). A caller that paces its starts (taskwright and its
// connectors) may ask for the child's own word that it runs: the child finds its end of a
// local socket pair in KELNO_RUNNING_FD and says it runs with yb_fork_say_running.
//
// A block holds the session's user and password: the child removes its name as soon as it
// opens it, every failure path of the parent removes it, and blocks of children that ended
// without taking them are removed by the parent's next hand-over.
//
// Functions return 1 for success and 0 for failure (or a pointer and null, or a pid and 0).
#pragma once
#include <cstdint>

#include "yb_sess.h"
#include "yb_waits.h"

// Layout of the block. Numbers are in this machine's byte order; texts are zero-terminated
// in fixed 1024-byte fields (a missing text leaves its field zero); a pointer slot is 4 bytes
// whose value the reader ignores (written as zero).
enum {
    YB_FORK_TEXT_SIZE = 1024,
    YB_FORK_SESS_IMAGE_SIZE = 100,
    YB_FORK_CONN_IMAGE_SIZE = 156,

    YB_FORK_OFF_SESS_IMAGE = 0,
    YB_FORK_OFF_SESS_HOST = 100,
    YB_FORK_OFF_SESS_HOSTIP = 1124,
    YB_FORK_OFF_SESS_SERVICE = 2148,
    YB_FORK_OFF_SESS_USER = 3172,
    YB_FORK_OFF_SESS_PASSWD = 4196,
    YB_FORK_OFF_CONN_IMAGE = 5220,
    YB_FORK_OFF_CONN_HOSTNAME = 5376,
    YB_FORK_OFF_CONN_HOSTIP = 6400,
    YB_FORK_OFF_CONN_IN_IPADDR = 7424,
    YB_FORK_OFF_CONN_SSL_SESSION_ID = 8448,  // 33 bytes
    YB_FORK_OFF_CONN_HEADER = 8481,          // 36 bytes
    YB_FORK_OFF_CONN_BUF_O = 8517,
    YB_FORK_OFF_CONN_BUF_I = 139589,
    YB_FORK_OFF_SESS_HEADER = 270661,  // 28 bytes, then 8 reserved
    YB_FORK_OFF_SESS_BUF_O = 270697,
    YB_FORK_OFF_SESS_BUF_I = 401769,
    YB_FORK_BLOCK_SIZE = 532841,
};

// The fields of the two images, as offsets from the image's start; the writer and the reader
// both place them by these names. Numbers are 32 bits unless said; the gaps are pointer slots,
// written as zero.
enum {
    YB_FORK_SESS_PORT = 8,
    YB_FORK_SESS_V_PASSWD = 24,
    YB_FORK_SESS_TIMER = 28,
    YB_FORK_SESS_OPTIONS = 32,
    YB_FORK_SESS_STATUS = 40,
    YB_FORK_SESS_SESSNUM = 44,
    YB_FORK_SESS_CREATED = 48,
    YB_FORK_SESS_LASTUSED = 52,
    YB_FORK_SESS_MAGIC = 56,    // 16 bits
    YB_FORK_SESS_VERSION = 58,  // one byte
    YB_FORK_SESS_HDRSZ = 60,    // 16 bits
    YB_FORK_SESS_HOSTID = 64,
    YB_FORK_SESS_GROUPID = 68,
    YB_FORK_SESS_SESSIONID = 72,  // 16 bits
    YB_FORK_SESS_BUF_O_LEN = 84,
    YB_FORK_SESS_BUF_I_LEN = 92,
    YB_FORK_SESS_BUF_I_AVAIL = 96,
};
enum {
    YB_FORK_CONN_SOCKFD = 0,
    YB_FORK_CONN_PORTNUM = 12,
    YB_FORK_CONN_BINDING_PORT = 16,
    YB_FORK_CONN_IN_PORTNUM = 24,
    YB_FORK_CONN_OPTIONS = 44,
    YB_FORK_CONN_NOP_TI = 48,  // 16 bits
    YB_FORK_CONN_LAST_OPT = 52,
    YB_FORK_CONN_V_CERT = 56,
    YB_FORK_CONN_TIMER = 60,
    YB_FORK_CONN_STATUS = 64,   // one byte
    YB_FORK_CONN_MAGIC = 66,    // 16 bits
    YB_FORK_CONN_VERSION = 68,  // one byte
    YB_FORK_CONN_HDRSZ = 70,    // 16 bits
    YB_FORK_CONN_SEQ_NUM = 72,
    YB_FORK_CONN_ACK_NUM = 76,
    YB_FORK_CONN_LAST_ACK = 80,
    YB_FORK_CONN_HOSTID = 84,
    YB_FORK_CONN_GROUPID = 88,
    YB_FORK_CONN_HOSTID_R = 92,
    YB_FORK_CONN_GROUPID_R = 96,
    YB_FORK_CONN_WNDSZ = 100,
    YB_FORK_CONN_WNDSZ_R = 104,
    YB_FORK_CONN_BUF_O_LEN = 116,
    YB_FORK_CONN_BUF_I_LEN = 124,
    YB_FORK_CONN_BUF_I_AVAIL = 128,
    YB_FORK_CONN_UAVERAGE = 132,
    YB_FORK_CONN_UVOLUME = 136,
    YB_FORK_CONN_ULAST = 140,
    YB_FORK_CONN_DAVERAGE = 144,
    YB_FORK_CONN_DVOLUME = 148,
    YB_FORK_CONN_DLAST = 152,
};

// The block as one object (its bytes at the offsets above).
typedef struct sess_block {
    uint8_t bytes[YB_FORK_BLOCK_SIZE];
} sess_block;

enum {
    // Keys tried for a new block: own pid + 0 .. + YB_FORK_KEYS - 1.
    YB_FORK_KEYS = 12,
    // How long the parent waits at most for a new child to take its sessions.
    YB_FORK_WAIT_MS = YB_WAIT_FORK_HANDOVER * 1000,
};

// Starts pathname with the argument vector argv (numargs entries, the last one null; argv[0]
// is the program's name) and hands it the sessions given (either may be null). No shell ever
// sees the vector. A missing session leaves /dev/null on the child's descriptor 0 or 2.
// Returns the child's pid (the child is recorded in the child list), or 0: then the blocks
// made are removed and the sessions stay with the caller (a session whose TLS shutdown failed
// is SESS_BROKEN; one whose TLS was shut down starts it again at its next write). uid and gid
// are not used.
int forkserv2(PSESS psess, PSESS psess2, const char* pathname, char* const argv[], int numargs,
              int uid, int gid);
// forkserv2 with psess as the first session and no second one; without a session the program
// is started plainly.
int forkserv(PSESS psess, const char* pathname, char* const argv[], int numargs, int uid, int gid);

// What a paced start keeps to hear from its child: the parent's end of the channel and a
// process descriptor of the child (-1 each when missing).
typedef struct yb_fork_running {
    int word;
    int handle;
} yb_fork_running;

// Starts a program without a session, with extra "NAME=value" entries (null-terminated list)
// added to its environment: the road for a secret that must not appear in the child's command
// line, which every local user reads; the entries are never logged. The child gets the channel
// of its word that it runs. On success *running holds the channel (release it with
// forkserv_await_running); on failure both are -1.
int forkserv_env_paced(const char* pathname, char* const argv[], int numargs,
                       const char* const extra_env[], yb_fork_running* running);
// Waits until the child of running has said that it runs, has ended, or timeout_ms have
// passed, then closes both descriptors: 1 it said so, 0 it ended first, -1 neither within the
// bound (or nothing to wait for).
int forkserv_await_running(yb_fork_running* running, int timeout_ms);
// Child side: tells the parent that this program runs, once; the descriptor of
// KELNO_RUNNING_FD is closed and the entry removed. Nothing without the entry.
void yb_fork_say_running(void);

// Creates a block under the first free key, writes the session into it and leaves it for the
// child; the key in *key.
int forkserv_psess2shm(PSESS psess, int* key);
// Writes the session and its connection into the block at the offsets above. Texts of 1024
// bytes or more are cut to 1023, in the session's own record as well.
int forkserv_psess2block(sess_block* block, PSESS psess);
// Opens the block of key (which removes its name), rebuilds the session into psess and
// removes the block.
int forkserv_shm2psess(int key, PSESS psess);
// Rebuilds the session and a new connection record from the block into psess, replacing what
// the record held. The block's numbers are checked (states, buffer counters) before use.
// sessnum becomes -1; the connection has no TLS object and no socket yet.
int forkserv_block2psess(PSESS psess, const sess_block* block);
// Removes the block of key, whether or not a child opened it. 1; 0 when there was none.
int forkserv_removeshm(int key);

// Child side: rebuilds the session of PSESS_SHMID (sockid 1, the caller passing its standard
// input) or PSESS2_SHMID (sockid 2, its standard error) on the socket sockfd. A socket on
// descriptor 0, 1 or 2 is first moved to a new descriptor and /dev/null takes its place, so
// that nothing written to the standard streams can reach the peer. The preference and the
// environment entry are removed after use. Returns a session outside the table (sessnum -1)
// that the caller releases with yb_session_free and frees with yb_free; null on failure, with
// the socket closed. Once the session is rebuilt the parent is told so (PSESS_READY_FD); the
// descriptor is closed and the entry removed after the last session handed.
PSESS yb_session_create_fromsockfd(int sockfd, int sockid);
