#include "yb_worker.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "dv_common.h"
#include "dv_net.h"
#include "yb_cmdopt.h"
#include "yb_conn.h"
#include "yb_conn_life.h"
#include "yb_env.h"
#include "yb_fork.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_net.h"
#include "yb_process.h"
#include "yb_sig.h"
#include "yb_xerror.h"
#include "ybp_net.h"
#include "ybp_process.h"

PSESS ppeer_sess = nullptr;
PSESS pmaster_sess = nullptr;

namespace {

uint32_t g_groupid = 0;
uint32_t g_mode = 0;

// The sockets that signal 15 shuts down, and whether it came. The signal thread only shuts
// the sockets down: the main thread, whose service loop or handler then fails, cleans up.
std::mutex g_term_lock;
int g_term_fds[2] = {-1, -1};
bool g_term = false;
// YB_WORKER_TERM_LOOP: cleared by signal 15, read by the serving loop between transactions.
std::atomic<bool> g_loop{true};
// YB_WORKER_TERM_LOOP: whether the handler of the transaction just served ended before signal
// 15 came (set by serve_handler on the main thread). A signal that comes after the answer went
// out, while the worker is still on its way back to the wait, must not cost the peer the
// transaction it sends next.
bool g_answered_before_term = false;
// YB_WORKER_TERM_LOOP: whether signal 15 had not come yet when the answer of the transaction
// being served was about to go out (yb_worker_answer_begins; -1: it has not gone out that
// way). Read after the handler returns, the flag alone would take a signal that came once the
// peer had its answer, before the handler returned, for one that came before the answer.
int g_loop_at_answer = -1;
const yb_worker_def* g_def = nullptr;
// The machine-wide semaphore held, -1 when none.
int g_semaphore = -1;

// Descriptor n moved to a close-on-exec descriptor above the standard ones, /dev/null in its
// place: nothing the process writes to its standard streams (the log's fall-back included)
// can reach a peer. -1 when n was not open.
int move_off_standard(int n) {
    int moved = fcntl(n, F_DUPFD_CLOEXEC, 10);
    // By path: /dev/null is the system's, no user can change it.
    int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0 && devnull != n) {
        dup2(devnull, n);
        close(devnull);
    }
    return moved;
}

void watch_socket(PSESS s, int slot) {
    std::lock_guard<std::mutex> lock(g_term_lock);
    g_term_fds[slot] = s && s->pconn ? s->pconn->sockfd : -1;
}

bool terminated() {
    std::lock_guard<std::mutex> lock(g_term_lock);
    return g_term;
}

void myhandler(int) {
    YB_LOG(5, "Enterring");
    yb_conn_thread_init();
    std::lock_guard<std::mutex> lock(g_term_lock);
    g_term = true;
    for (int fd : g_term_fds)
        if (fd >= 0) shutdown(fd, SHUT_RDWR);
}

void loop_handler(int) {
    YB_LOG(5, "Enterring");
    g_loop = false;
}

// YB_WORKER_TERM_LOOP: every transaction of the table is served through here, which records
// whether the answer was complete before signal 15 came.
int serve_handler(PTRANS t, int count, void** values, int* types) {
    const yb_worker_trans* e =
        g_def && t ? yb_worker_find(g_def->table, g_def->table_size, t->trans_name, t->trans_version)
                   : nullptr;
    trans_funcp handler = e ? e->handler : nullptr;
    if (!handler) {
        // By hand, not by an owner: on the other road the values pass on to the handler.
        yb_trans_free_args(count, values, types);
        return 0;
    }
    g_loop_at_answer = -1;
    int r = handler(t, count, values, types);
    g_answered_before_term = g_loop_at_answer >= 0 ? g_loop_at_answer == 1 : g_loop.load();
    return r;
}

void drop(PSESS& s) {
    if (!s) return;
    yb_session_free(s);
    yb_free(s);
    s = nullptr;
}

[[noreturn]] void stop() {
    YB_LOG(1, "Bad of service trans");
    yb_worker_cleanall(1);
}

void apply_speed(PSESS s) {
    if (!s || !s->pconn) return;
    if (const char* up = getpref("KELNO_UPLOAD_SPEED")) yb_conn_set_average_uspeed(s->pconn, atoi(up));
    if (const char* down = getpref("KELNO_DOWNLOAD_SPEED"))
        yb_conn_set_average_dspeed(s->pconn, atoi(down));
}

// A help or version request ends with status 0; a command line that is short ends as a
// failed start-up.
bool asked_for_help(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] == '-') return true;
    return false;
}

// How long a peer host may stay silent between two requests (its keep-alives do not count): the
// preference WORKER_PEER_IDLE_WAIT in seconds (3 to 3600), else YB_WAIT_PEER_IDLE.
int peer_idle_wait() {
    const char* text = getpref("WORKER_PEER_IDLE_WAIT");
    if (!text || !*text) return YB_WAIT_PEER_IDLE;
    char* end = nullptr;
    errno = 0;
    const long v = strtol(text, &end, 10);
    if (errno || *end || v < 3 || v > 3600) {
        YB_LOG(1, "WORKER_PEER_IDLE_WAIT %s is not a number of seconds from 3 to 3600: %d s kept",
               text, static_cast<int>(YB_WAIT_PEER_IDLE));
        return YB_WAIT_PEER_IDLE;
    }
    return static_cast<int>(v);
}

// Serves the session: one request with loop 0, else until serving ends. A peer host (server)
// may stay silent between two requests for idle seconds at most, and idle within its share
// over the whole session (yb_trans_wait_peer).
int serve(PSESS s, int loop, bool server, int idle) {
    return server ? yb_trans_wait_peer(s, loop, nullptr, YB_TRANS_VALUE_WAIT, idle)
                  : yb_trans_wait(s, loop, nullptr);
}

void enable_privileges() {
    SetProcessPrivileges("SeBackupPrivilege");
    SetProcessPrivileges("SeRestorePrivilege");
}

}  // namespace

bool yb_worker_parse_u32(const char* text, uint32_t* out) {
    if (!text || !*text) return false;
    uint64_t v = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + static_cast<uint64_t>(*p - '0');
        if (v > UINT32_MAX) return false;
    }
    *out = static_cast<uint32_t>(v);
    return true;
}

size_t yb_worker_register(const yb_worker_trans* table, size_t size, bool peer_host,
                          trans_funcp through) {
    size_t added = 0;
    for (size_t i = 0; i < size; ++i) {
        const yb_worker_trans& t = table[i];
        if (!t.desc || !t.handler || (peer_host && t.reach != YB_WORKER_PEERS_TOO)) continue;
        added += yb_trans_add(t.desc->name, t.desc->version, through ? through : t.handler) ? 1 : 0;
    }
    return added;
}

const yb_worker_trans* yb_worker_find(const yb_worker_trans* table, size_t size, const char* name,
                                      int version) {
    // The last entry of a name and version wins, as a second registration replaces the first.
    const yb_worker_trans* found = nullptr;
    for (size_t i = 0; name && i < size; ++i)
        if (table[i].desc && strcmp(table[i].desc->name, name) == 0 &&
            table[i].desc->version == version)
            found = &table[i];
    return found;
}

uint32_t yb_worker_groupid(void) {
    return g_groupid;
}

uint32_t yb_worker_mode(void) {
    return g_mode;
}

void yb_worker_set_ids(uint32_t groupid, uint32_t mode) {
    g_groupid = groupid;
    g_mode = mode;
}

namespace {
std::atomic<void (*)(void)> g_at_end{nullptr};
}  // namespace

void yb_worker_at_end(void (*fn)(void)) {
    g_at_end = fn;
}

void yb_worker_cleanall(int status) {
    static std::atomic<bool> once{false};
    if (once.exchange(true)) {
        // Another thread is ending the process: this one waits for the end, asleep. Nothing
        // wakes the wait (a spurious wake-up sleeps again).
        static std::mutex never_mutex;
        static std::condition_variable never;
        std::unique_lock<std::mutex> lock(never_mutex);
        for (;;) never.wait(lock);
    }
    if (void (*fn)(void) = g_at_end.exchange(nullptr)) fn();
    {
        // The signal thread must not shut down a descriptor that is being released.
        std::lock_guard<std::mutex> lock(g_term_lock);
        g_term_fds[0] = g_term_fds[1] = -1;
    }
    drop(pmaster_sess);
    drop(ppeer_sess);
    if (g_semaphore >= 0) yb_process_release_semaphore(g_semaphore);
    g_semaphore = -1;
    yb_trans_freeall();
    free_env();
    free_xerror();
    YB_LOG(1, "Normal end");
    exit(status);
}

int yb_worker_start_peer_service(const char* service) {
    // The session carries one service: the one an earlier handler started serves them all.
    if (pmaster_sess && ppeer_sess && ppeer_sess->service &&
        strcmp(ppeer_sess->service, service) == 0)
        return 1;
    if (!pmaster_sess || !ppeer_sess || !yb_session_start_service(ppeer_sess, service)) {
        YB_LOG(1, "Can't start service %s", service);
        return 0;
    }
    return 1;
}

std::string yb_worker_peer_service_failure(const char* peer) {
    // A transport that failed leaves the session broken and its connection released.
    if (!ppeer_sess || ppeer_sess->status == SESS_BROKEN || !ppeer_sess->pconn)
        return std::string("The connection with ") + peer +
               " ended: the host went away or the network between the hosts broke";
    return std::string("The connection with ") + peer + " is up but the host refused the transfer";
}

int yb_worker_main(int argc, char** argv, const yb_worker_def* def) {
    g_def = def;
    const int parent = ybp_parent_pid();
    // Before anything can write to them: descriptor 0 and 2 carry the sessions.
    int fd0 = move_off_standard(0);
    int fd2 = move_off_standard(2);
    // The log, the preferences and the keys are reached by path under the application folder,
    // which is root's and the administering group's (its log/, conf/ and security/ 2770, see
    // dv_applayout.h): no user outside that group can change them.
    const char* appdir = dorv_app_dir();
    yb_log_init(appdir, def->logname, 1, 1);
    const int minimum = def->args == YB_WORKER_ARGS_GROUP_MODE ? 3 : 1;
    if (!init_cmdopt(argc, argv, minimum)) {
        bool help = asked_for_help(argc, argv);
        YB_LOG(1, help ? "Normal end of service trans" : "Bad of service trans");
        yb_worker_cleanall(help ? 0 : 1);
    }
    if (!init_xerror()) stop();
    if (!init_pref(appdir, "dorv", def->prefname)) YB_LOG(3, "Failed to load Pref File");
    if (!init_myenviron() || !init_loglevel(def->loglevelname) || !init_sig()) stop();
    enable_privileges();
    if (def->term == YB_WORKER_TERM_SHUTDOWN) NTsignal(15, myhandler);
    if (def->term == YB_WORKER_TERM_LOOP) NTsignal(15, loop_handler);
    if (!def->priority_after_network) yb_setpriority(def->prio_class, def->prio_level);
    if (def->extra_init) def->extra_init();

    const bool no_arg = def->args == YB_WORKER_ARGS_GROUP && argc < 2 && def->no_arg_run;
    if (def->args != YB_WORKER_ARGS_GROUP_MODE) {
        if (fd2 >= 0) close(fd2);
        fd2 = -1;
        g_mode = YB_TASK_LOCAL;
    }
    if (def->args == YB_WORKER_ARGS_NONE || no_arg) {
        // Nothing read: a group id given anyway is ignored.
    } else if (!yb_worker_parse_u32(argv[1], &g_groupid)) {
        YB_LOG(1, "Bad group id '%s': a decimal number is expected", argv[1]);
        stop();
    }
    if (argc >= 4 && def->third_arg_run) {
        uint32_t arg3 = 0;
        if (strcmp(argv[2], "0") != 0 || !yb_worker_parse_u32(argv[3], &arg3)) {
            YB_LOG(1, "Bad command line: GROUPID 0 STORAGEID is expected");
            stop();
        }
        if (fd0 >= 0) close(fd0);
        if (fd2 >= 0) close(fd2);
        yb_worker_cleanall(def->third_arg_run(g_groupid, arg3));
    }
    if (def->args == YB_WORKER_ARGS_GROUP_MODE && !yb_worker_parse_u32(argv[2], &g_mode)) {
        YB_LOG(1, "Bad mode '%s': a decimal number is expected", argv[2]);
        stop();
    }
    YB_LOG(1, "mode is %d", static_cast<int>(g_mode));

    if (!init_network_with_ssl(dorv_get_hostid(), dorv_get_groupid_default(), nullptr,
                               dorv_get_hostkey(), dorv_get_authkey(), dorv_get_dhkey())) {
        YB_LOG(1, "%s", def->network_failed);
        stop();
    }
    if (def->priority_after_network) yb_setpriority(def->prio_class, def->prio_level);
    if (no_arg) {
        if (fd0 >= 0) close(fd0);
        yb_worker_cleanall(def->no_arg_run());
    }
    if (def->semaphore) {
        // Held up to the end of the process; the requester waits for the acknowledgement.
        g_semaphore = yb_process_wait_semaphore(def->semaphore);
        if (g_semaphore < 0) stop();
    }
    // A peer host is served only the transactions meant for it.
    const bool server = yb_task_serves_peer(g_mode);
    yb_worker_register(def->table, def->table_size, server,
                       def->term == YB_WORKER_TERM_LOOP ? serve_handler : nullptr);
    YB_LOG(1, "Got added all transactions");
    enable_privileges();

    // The sessions came from the connector: when it dies (killed, even by signal 9) the task
    // is over, and signal 15 ends this worker as it would end it itself, never as a success.
    if (def->term == YB_WORKER_TERM_SHUTDOWN &&
        ybp_signal_on_parent_death(15, parent) == 1) {
        YB_LOG(1, "The process that handed the sessions is gone");
        yb_worker_cleanall(1);
    }
    ppeer_sess = yb_session_create_fromsockfd(fd0, 1);
    if (!ppeer_sess) {
        YB_LOG(1, "Can't create session from sockfd 3");
        if (fd2 >= 0) close(fd2);
        stop();
    }
    watch_socket(ppeer_sess, 0);
    apply_speed(ppeer_sess);
    PSESS served = ppeer_sess;
    if (g_mode == YB_TASK_INITIATOR) {
        pmaster_sess = yb_session_create_fromsockfd(fd2, 2);
        if (!pmaster_sess) {
            YB_LOG(1, "Can't create session from sockfd 4");
            stop();
        }
        watch_socket(pmaster_sess, 1);
        served = pmaster_sess;
    } else if (fd2 >= 0) {
        close(fd2);
    }
    if (terminated()) {
        YB_LOG(1, "Normal end of service trans");
        yb_worker_cleanall(0);
    }
    // A peer host served here may hold the worker, and the host's task place with it, only
    // while it sends requests (serve). It is still asked for a keep-alive every third of the
    // idle bound before the acknowledgement, which its connection layer reads on its way to
    // the acknowledgement and honours from then on: they keep the path (a router's mapping)
    // open while its program works between two requests, and never restart the bound. A relay
    // between the two answers the request itself and keeps its own idle bound, which matches
    // the no-progress bound below.
    const int idle = server ? peer_idle_wait() : 0;
    if (server && !yb_conn_ask_keepalives(ppeer_sess->pconn, std::max(1, idle / 3)))
        YB_LOG(3, "Can't ask the peer host for keep-alives");
    if (!yb_session_final_service_ack(served)) {
        YB_LOG(1, g_mode == YB_TASK_INITIATOR ? "Can't send back final acknowledge pkt to pmaster"
                              : "Can't send back final acknowledge pkt to ppeer");
        stop();
    }
    // A peer that stops moving ends the task within the no-progress bound: in mode 0 each
    // value of the peer's answers (a handler that expects a longer silence sets its own bound
    // for it), and then the writes to it as well; served, each value of its requests, and its
    // silence between two requests (serve). The peer's socket itself fails once the peer host
    // can no longer be reached, whatever the worker waits for.
    if (g_mode == YB_TASK_INITIATOR) ppeer_sess->value_wait = YB_TRANS_VALUE_WAIT;
    if (g_mode != YB_TASK_LOCAL && ppeer_sess->pconn &&
        !ybp_net_peer_bound(ppeer_sess->pconn->sockfd, YB_TRANS_VALUE_WAIT))
        YB_LOG(3, "Can't bound the wait on the peer host: %s", strerror(errno));
    if (def->term == YB_WORKER_TERM_LOOP) {
        // One transaction per turn. Signal 15 ends the loop after the transaction being awaited
        // or served when it comes; when it comes after that transaction's answer went out, the
        // peer may already be sending the next one, which is served before the loop ends.
        for (;;) {
            g_answered_before_term = false;
            if (!serve(served, 0, server, idle)) break;
            if (g_loop) continue;
            if (g_answered_before_term) serve(served, 0, server, idle);
            break;
        }
    } else {
        serve(served, 1, server, idle);
    }
    YB_LOG(1, "Normal end of service trans");
    yb_worker_cleanall(0);
}

void yb_worker_answer_begins(void) {
    g_loop_at_answer = g_loop.load() ? 1 : 0;
}

int yb_worker_answer_sent(int sent) {
    if (!sent) {
        YB_LOG(1, "Can't send the transaction result");
        return 0;
    }
    return 1;
}

int yb_worker_fail(PTRANS t, int32_t result, int32_t code, const char* message) {
    yb_worker_answer_begins();
    return yb_worker_answer_sent(yb_trans_answer_desc<kTransFailure>(t, result, code, message));
}

int yb_worker_fail(PTRANS t, int32_t result, const char* message) {
    yb_worker_answer_begins();
    return yb_worker_answer_sent(yb_trans_answer_desc<kTransFailureUncoded>(t, result, message));
}

int yb_worker_refuse(PTRANS t, const yb_trans_desc& desc, int check) {
    if (check != TRANS_BAD_NB) check = TRANS_BAD_TYP;
    char buf[64];
    const char* text = yb_trans_refusal_text(&desc, check, buf, sizeof buf);
    const int32_t result = check;
    switch (desc.refusal.form) {
        case YB_REFUSE_BY_CHECK:
            return yb_worker_fail(t, result, text);
        case YB_REFUSE_BY_CHECK_CODED:
            return yb_worker_fail(t, result, check == TRANS_BAD_NB ? 0 : 3, text);
        case YB_REFUSE_IN_ANSWER_SHAPE: {
            // The result, no value in each middle slot, the text last.
            const int n = desc.answer.count;
            void* v[YB_TRANS_MAX_ARGS] = {};
            int ty[YB_TRANS_MAX_ARGS] = {};
            for (int i = 0; i < n; ++i) ty[i] = desc.answer.kind[i];
            int32_t r = result;
            v[0] = &r;
            v[n - 1] = const_cast<char*>(text);
            yb_worker_answer_begins();
            return yb_worker_answer_sent(yb_trans_write(t, n, v, ty, 1));
        }
        case YB_REFUSE_AS_ERROR:
            break;
    }
    return yb_worker_fail(t, TRANS_ERROR, 3, text);
}

void yb_worker_drain(PTRANS t, bool last_seen) {
    yb_worker_pace pace;
    while (!last_seen) {
        yb_trans_args row;
        int last = 0;
        if (!row.read(t, &last)) return;
        last_seen = last != 0;
        uint64_t n = 0;
        // A binary value's kind is its size, negated; any other counts as a byte.
        for (int i = 0; i < row.count; ++i)
            n += row.types[i] < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(row.types[i])) : 1;
        if (!pace.moved(n)) {
            yb_worker_pace::end(t);
            return;
        }
    }
}

yb_worker_pace::yb_worker_pace() : from(yb_conn_now_ms()) {}

uint64_t yb_worker_pace::by(uint64_t n) const {
    return from + static_cast<uint64_t>(YB_WORKER_PACE_GRACE) * 1000 +
           (bytes + n) * 1000 / YB_WORKER_PACE_BYTES;
}

bool yb_worker_pace::moved(uint64_t n) {
    const uint64_t limit = by(n);
    bytes += n;
    const uint64_t now = yb_conn_now_ms(), spent = now - from;
    if (now <= limit) return true;
    YB_LOG(1, "The peer's rows came slower than %d bytes a second (%llu bytes in %llu ms): "
              "session ended",
           YB_WORKER_PACE_BYTES, static_cast<unsigned long long>(bytes),
           static_cast<unsigned long long>(spent));
    return false;
}

void yb_worker_pace::end(PTRANS t) {
    if (t && t->psess) t->psess->status = SESS_BROKEN;
}
