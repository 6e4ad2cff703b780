// The process frame shared by the data workers (filewright, vaultwright, and those to come):
// start-up, the sessions handed over by the connector, the service acknowledgement, the
// service loop, signal 15 and the clean-up. Each worker gives its own identity and its
// transaction table in a yb_worker_def and calls yb_worker_main from its main().
//
// Command line (the default form): PROGRAM GROUPID MODE, both unsigned decimal, the mode a
// yb_task_mode. YB_TASK_INITIATOR: two sessions were handed over, the peer's on descriptor 0
// and the group daemon's on descriptor 2; the second is acknowledged and served, the first is
// left to the handlers that talk to the peer. Any other mode: one session, on descriptor 0,
// acknowledged and served. A mode that serves a peer host (yb_task_serves_peer) registers only
// the table entries marked YB_WORKER_PEERS_TOO. The single-session workers (probewright,
// carewright) are started with the group id alone, or nothing: they serve one session in
// YB_TASK_LOCAL; see yb_worker_args.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "yb_sess.h"
#include "yb_task_mode.h"
#include "yb_trans.h"
#include "yb_trans_desc.h"

// The command line a worker takes.
enum yb_worker_args {
    YB_WORKER_ARGS_GROUP_MODE = 0,  // GROUPID MODE (filewright, vaultwright)
    YB_WORKER_ARGS_NONE = 1,        // whatever is given is ignored; one session (YB_TASK_LOCAL)
    YB_WORKER_ARGS_GROUP = 2,       // GROUPID; one session (YB_TASK_LOCAL). Nothing: no_arg_run
};

// What signal 15 does.
enum yb_worker_term {
    // The sessions are shut down: the serving thread's read or write fails and the main thread
    // cleans up (the process ends with status 0).
    YB_WORKER_TERM_SHUTDOWN = 0,
    // No handler: the signal's default action ends the process.
    YB_WORKER_TERM_NONE = 1,
    // Only the serving loop's flag is cleared: the session is served one transaction per turn,
    // so the transaction in progress and the one awaited are still served, then it ends.
    YB_WORKER_TERM_LOOP = 2,
};

// Who a transaction of a worker's table is served to.
enum yb_worker_reach {
    // Only the local modes (YB_TASK_INITIATOR, YB_TASK_LOCAL): the host's own programs.
    YB_WORKER_LOCAL_ONLY = 0,
    // Also the modes that serve a peer host (yb_task_serves_peer).
    YB_WORKER_PEERS_TOO = 1,
};

// One transaction of a worker's table: its description (name, version, values), its handler
// and who it is served to.
struct yb_worker_trans {
    const yb_trans_desc* desc;
    trans_funcp handler;
    yb_worker_reach reach;
};

// Written with designated initializers, each field by its name; the ones left out keep their
// defaults.
struct yb_worker_def {
    const char* logname;       // log file name, also the program's name in traces
    const char* prefname;      // preference file conf/<prefname>.conf of the application "dorv"
    const char* loglevelname;  // prefix of the log-level preferences
    int prio_class, prio_level;
    int priority_after_network;  // 1: the priority is set after the network start
    const yb_worker_trans* table;
    size_t table_size;
    // Extra start-up work before the command line is read (filewright: the data key); its
    // result does not stop the start-up. May be null.
    void (*extra_init)(void) = nullptr;
    // Entered instead of the service when the command line has three arguments or more
    // (vaultwright's recount), after the command line was checked; returns the exit status.
    // Null: a third argument is refused.
    int (*third_arg_run)(uint32_t groupid, uint32_t arg3) = nullptr;
    // The message logged when the network cannot be started.
    const char* network_failed;
    int args = YB_WORKER_ARGS_GROUP_MODE;
    int term = YB_WORKER_TERM_SHUTDOWN;
    // A machine-wide semaphore taken (waited for) before the service is acknowledged and held
    // up to the end of the process. Null: none.
    const char* semaphore = nullptr;
    // YB_WORKER_ARGS_GROUP without any argument: run instead of the service, after the network
    // start; returns the exit status.
    int (*no_arg_run)(void) = nullptr;
};

// Registers the handlers of table with yb_trans_add, in order; with peer_host, only the entries
// marked server. through: when not null, registered for every entry in place of its handler.
// The number registered.
size_t yb_worker_register(const yb_worker_trans* table, size_t size, bool peer_host,
                          trans_funcp through = nullptr);
// The entry of table for a transaction's name and version; null when none.
const yb_worker_trans* yb_worker_find(const yb_worker_trans* table, size_t size, const char* name,
                                      int version);

// Sessions of the process: ppeer_sess is the session on descriptor 0 (the peer's in mode 0,
// else the served one), pmaster_sess the group daemon's session of mode 0, else null.
extern PSESS ppeer_sess;
extern PSESS pmaster_sess;

// Runs the worker; never returns (the process ends through yb_worker_cleanall).
[[noreturn]] int yb_worker_main(int argc, char** argv, const yb_worker_def* def);

// The group id and mode of the command line.
uint32_t yb_worker_groupid(void);
uint32_t yb_worker_mode(void);
// Sets them without a command line: for a harness that serves the handlers itself.
void yb_worker_set_ids(uint32_t groupid, uint32_t mode);

// Releases the sessions, the transaction table, the preferences and the error table, and
// ends the process with status. Runs once: a second caller waits for the first one's exit.
[[noreturn]] void yb_worker_cleanall(int status);
// Registers work that yb_worker_cleanall runs first, while the worker's state is still whole
// (vaultwright: the used space not yet saved). One function; null removes it.
void yb_worker_at_end(void (*fn)(void));

// Starts the service on the peer session (ppeer_sess of mode 0) unless it already carries it:
// the session holds one service, started by whichever handler asks first; later calls answer at
// once. Only mode 0 has a peer session of its own. 1/0.
int yb_worker_start_peer_service(const char* service);
// Why the service could not be started on the peer session, in the words a user reads: the
// connection with peer (e.g. "the storage host") ended, or the peer refused the service.
std::string yb_worker_peer_service_failure(const char* peer);

// Reads an unsigned 32-bit decimal number: digits only, no sign, no blank, no overflow.
bool yb_worker_parse_u32(const char* text, uint32_t* out);

// The final answers of a handler, with the last flag; each 1, or 0 when it could not be sent
// (logged). A success of D whose answer is its result and a message goes through D's
// description (another answer is written with yb_trans_answer_desc); a failure through
// kTransFailure (result, error code, message) or, without a code, kTransFailureUncoded.
template <const yb_trans_desc& D>
int yb_worker_ok(PTRANS t, const char* message);
int yb_worker_fail(PTRANS t, int32_t result, int32_t code, const char* message);
int yb_worker_fail(PTRANS t, int32_t result, const char* message);
// What every final answer of a handler does around its write: notes that the answer goes out
// (before), and logs a write that failed (after, taking and giving back the write's result).
void yb_worker_answer_begins(void);
int yb_worker_answer_sent(int sent);

template <const yb_trans_desc& D>
int yb_worker_ok(PTRANS t, const char* message) {
    yb_worker_answer_begins();
    return yb_worker_answer_sent(yb_trans_answer_desc<D>(t, int32_t{TRANS_OK}, message));
}
// The answer to a request that desc does not admit, check being yb_trans_check_args's code
// (or TRANS_BAD_TYP for a handler's own rule of kinds): in the form and with the text the
// description's refusal gives. 1/0 as yb_worker_fail.
int yb_worker_refuse(PTRANS t, const yb_trans_desc& desc, int check);
// Reads and drops the sender's rows up to its last one (or a failed read), so that the session
// stays in step after a refusal. Nothing to read when last_seen (the request itself came last).
// Rows that come slower than yb_worker_pace allows end the session (it is marked broken).
void yb_worker_drain(PTRANS t, bool last_seen);

// The pace that the rows of one request (or of one answer that the peer reads) must keep: past
// a first YB_WORKER_PACE_GRACE seconds, at least YB_WORKER_PACE_BYTES bytes a second on
// average, counted by the caller. Each value of a row has its own wait; without this a peer
// that sends (or takes) a byte just within that wait, row after row, would hold the worker,
// and the storage host's task slot, for as long as it likes.
enum { YB_WORKER_PACE_GRACE = 30, YB_WORKER_PACE_BYTES = 512 };
struct yb_worker_pace {
    uint64_t from;  // yb_conn_now_ms of the request's start
    uint64_t bytes = 0;
    yb_worker_pace();
    // Adds n bytes moved; false (logged once) when the rows have fallen behind the pace.
    bool moved(uint64_t n);
    // The time (yb_conn_now_ms) by which n more bytes must have moved to keep the pace.
    uint64_t by(uint64_t n) const;
    // Marks the session of t broken, so that its handler ends serving.
    static void end(PTRANS t);
    // Sends n more bytes of an answer with write(), which the connection of t may take no
    // longer to send than the pace allows (a peer that reads a few bytes at a time is cut at
    // that time). false when write failed or the pace is lost (the session then marked broken).
    template <class Write>
    bool send(PTRANS t, uint64_t n, Write write) {
        PCONN c = t && t->psess ? t->psess->pconn : nullptr;
        if (c) c->write_by_ms = by(n);
        // A failed write may have closed and freed the connection: it is not touched then (its
        // session is broken and sends nothing more).
        if (!write()) return false;
        if (c) c->write_by_ms = 0;
        if (moved(n)) return true;
        end(t);
        return false;
    }
};
