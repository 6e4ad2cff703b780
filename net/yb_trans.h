// Transactions: named, versioned requests with typed arguments, carried on a session whose
// service is started, and answered by rows of typed values.
//
// Client: make the transaction (yb_trans_exec2, yb_trans_exec, yb_trans_exec_h or
// yb_trans_send), optionally write further request rows (yb_trans_write) when the request was
// sent with last 0, read rows with yb_trans_read until one comes with last 1 (releasing each
// row with yb_trans_free_args), then end with yb_trans_close (keep the session for the next
// transaction to the same peer and service) or yb_trans_free (release the session).
//
// Server: register handlers with yb_trans_add, then serve a session with yb_trans_wait. The
// handler owns the received values and answers with yb_trans_write / yb_trans_snd_msg.
//
// Row and request readers take the capacity of the caller's arrays (values and types):
// a row ended by "not last" holds at most capacity - 1 values (the marker takes the type slot
// behind them), a row ended by "last" at most capacity. A longer row fails the read.
//
// A password other than "unused" is sent only on a connection under TLS; a server serves a
// connection without TLS only after its login check accepted the session's login.
#pragma once
#include "yb_waits.h"
#include <cstdint>

#include "yb_sess.h"

#define YB_START_TRANS "start_trans"
#define YB_CHECK_TRANS "check_trans"

typedef struct _yb_trans {
    char* host;        // not set by this layer
    int port;          // not used
    char* trans_name;  // owned
    char* user;        // owned; "unused" when none was given
    char* passwd;      // owned; "unused" when none was given; never logged
    uint16_t trans_version;
    PSESS psess;       // not owned
    int options;       // a serving handler sets it non-zero to keep the record
    char* serv_funct;  // not used
    // Serving side: 1 when the request's first row came with the last flag, so a handler
    // knows whether further request rows follow (set by the serving loop before the handler).
    int req_last;
} yb_trans, *PTRANS;

// Answer codes: the first value (YB_INT4) of error answers, and the version check's answer.
enum {
    TRANS_OK = 0,
    TRANS_BAD_NB = 1,
    TRANS_BAD_TYP = 2,
    TRANS_UNKNOWN = 3,
    TRANS_BAD_LOGIN = 4,
    TRANS_ERROR = 5,
};

enum {
    // Slots of the serving loop's request arrays.
    YB_TRANS_MAX_ARGS = 12,
    YB_TRANS_TABLE_SIZE = 1024,
    // Longest user, password, keyword and transaction name a server accepts.
    YB_TRANS_TEXT_MAX = 1024,
    // Default bounds of yb_trans_wait, in seconds: once a request has begun each further value
    // must arrive within YB_TRANS_VALUE_WAIT, else the session is dropped; between
    // transactions a session may stay silent for YB_TRANS_IDLE_WAIT (0: no bound).
    YB_TRANS_VALUE_WAIT = YB_WAIT_VALUE,
    YB_TRANS_IDLE_WAIT = 0,
};

typedef int (*trans_funcp)(PTRANS ptrans, int count, void** values, int* types);
typedef int (*passwd_funcp)(const char* user, const char* passwd);

typedef struct _yb_trans_fct {
    char* trans_name;
    int32_t trans_version;
    trans_funcp trans_funct;
} yb_trans_fct, TRANSFCT, *PTRANSFCT;

// ---- Client side -------------------------------------------------------------------------

PTRANS yb_trans_exec2(uint32_t hostid_r, const char* host, const char* hostip, int port,
                      const char* service, const char* user, const char* passwd, int options,
                      const char* name, uint16_t version, int count, void** values,
                      const int* types, int last);
// yb_trans_exec2 with no host name and options YB_CONN_SSL.
PTRANS yb_trans_exec(uint32_t hostid_r, const char* hostip, int port, const char* service,
                     const char* user, const char* passwd, const char* name, uint16_t version,
                     int count, void** values, const int* types, int last);
// yb_trans_exec2 with no host address and options YB_CONN_SSL.
PTRANS yb_trans_exec_h(uint32_t hostid_r, const char* host, int port, const char* service,
                       const char* user, const char* passwd, const char* name, uint16_t version,
                       int count, void** values, const int* types, int last);
PTRANS yb_trans_send(PSESS psess, const char* name, uint16_t version, int count, void** values,
                     const int* types, int last);
// Sends the whole request; releases the session on every failure.
int yb_trans_start(PSESS psess, const char* name, uint16_t version, int count, void** values,
                   const int* types, int last);
PTRANS __yb_trans_create(PSESS psess, const char* user, const char* passwd, const char* name,
                         uint16_t version);
// Reads one answer row into arrays of capacity slots. A failed read leaves the session
// SESS_BROKEN (its stream cannot be trusted), so it is never used for another transaction.
int yb_trans_read(PTRANS ptrans, int* count, void** values, int* types, int capacity, int* last);
int yb_trans_close(PTRANS ptrans);
int yb_trans_free(PTRANS ptrans);
void yb_trans_free_args(int count, void** values, int* types);
// Owns the values of one row or of a handler's arguments: they are freed with
// yb_trans_free_args when the owner goes out of scope (once; free() releases them earlier).
// An owner made empty can read an answer row itself, into value and type slots of its own.
struct yb_trans_args {
    int count = 0;
    void** values = nullptr;
    int* types = nullptr;
    yb_trans_args() = default;
    yb_trans_args(int n, void** v, int* t) : count(n), values(v), types(t) {}
    ~yb_trans_args() { free(); }
    yb_trans_args(const yb_trans_args&) = delete;
    yb_trans_args& operator=(const yb_trans_args&) = delete;
    void free() {
        if (values) yb_trans_free_args(count, values, types);
        values = nullptr;
        count = 0;
    }
    // Frees what the owner holds, then reads one answer row with yb_trans_read into the
    // owner's slots (capacity of them, at most YB_TRANS_MAX_ARGS). The values of a failed read
    // are owned too, so they are freed all the same. Result and *last as yb_trans_read.
    int read(PTRANS ptrans, int* last, int capacity = YB_TRANS_MAX_ARGS);

private:
    void* slot_values_[YB_TRANS_MAX_ARGS] = {};
    int slot_types_[YB_TRANS_MAX_ARGS] = {};
};
int yb_trans_check(PSESS psess, const char* name, uint16_t version);
void yb_trans_display(const char* name, int version, int count, void** values, const int* types,
                      int last);

// ---- Server side -------------------------------------------------------------------------

int yb_trans_add(const char* name, int version, trans_funcp handler);
int yb_trans_remove(const char* name, int version);
trans_funcp __yb_trans_getfct(const char* name, uint16_t version);
// Serves requests on the session: one with loop 0, else until serving ends. 1 on a normal
// end, 0 on failure. A handler that returns 0 ends serving: the session is then released
// without a closing exchange (SESS_FREE). The reservation of a table session stays with the
// caller in every case (yb_session_set_idle ends it).
int yb_trans_wait(PSESS psess, int loop, passwd_funcp check);
// yb_trans_wait with its bounds given, in seconds (0: none): value_wait for each value once a
// request has begun (its keyword came), the further request rows a handler reads included;
// idle_wait for the first byte of each request. A peer that misses either fails the wait.
int yb_trans_wait_bounded(PSESS psess, int loop, passwd_funcp check, int value_wait,
                          int idle_wait);
// yb_trans_wait_bounded for a peer host that holds a place of this host (a worker's task
// place): idle_wait bounds its silence before each request, and only a request ends that
// silence (its keep-alives prove the host is there, not that it uses the place). Past a first
// idle_wait in all, the session idles at most 31 times as long as its requests kept this side
// busy (from a request's keyword to the end of its serving), so that a trickle of requests that
// cost nothing cannot hold the place either. The figures are kept in the session: they count
// over every call on it.
int yb_trans_wait_peer(PSESS psess, int loop, passwd_funcp check, int value_wait, int idle_wait);
// Reads one request (after any number of version checks) into arrays of capacity slots.
// 1 with *name set when a request was read; 1 with *name null when the first text was no
// keyword of this protocol; 0 on failure, also for a request with more values than the arrays
// hold (the request is then read to its end and dropped). The texts are new copies.
int yb_trans_wait_trans(PSESS psess, char** user, char** passwd, char** name, uint16_t* version,
                        int* count, void** values, int* types, int capacity, int* last);
int _yb_trans_senderror(PTRANS ptrans, int code, const char* message);
int yb_trans_write(PTRANS ptrans, int count, void** values, const int* types, int last);
int yb_trans_snd_msg(PTRANS ptrans, const char* text);
// A new copy of the peer address of the transaction's connection (caller frees) and its port.
int yb_trans_get_inaddr(PTRANS ptrans, char** addr, uint32_t* port);
int yb_trans_freeall(void);
