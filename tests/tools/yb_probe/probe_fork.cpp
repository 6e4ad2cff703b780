// Request listener and session hand-over probes.
//
//   yb_probe trans-serve PORT HOSTID GROUPID --fork [--tls SECURITYDIR] [--login USER:PASS]
//                        [--logdir DIR]
//     (The option --fork of trans-serve, probe_trans.cpp, lands here.) The request listener on
//     127.0.0.1:PORT (prints "ready PORT"): every session that asks for the service
//     "serv_probe" is handed over to a child "yb_probe trans-child" started with the same
//     options, which acknowledges the service and serves it.
//   yb_probe listen-serve PORT HOSTID GROUPID [--max-sessions N] [--tls SECURITYDIR]
//                         [--login USER:PASS] [--logdir DIR]
//     The same listener in connected mode: it keeps each "serv_probe" session and serves its
//     transactions itself, each session on its own thread. --max-sessions N serves at most N
//     sessions at once (64 by default); it refuses further connections at once.
//   yb_probe trans-child HOSTID GROUPID [--tls SECURITYDIR] [--login USER:PASS] [--logdir DIR]
//                        [--two] [--stray]
//     The worker side: rebuilds the session handed over on its standard input (and with --two
//     the one on its standard error), acknowledges each service still waiting for it, and
//     serves transactions (the second session first) until each closes. --stray writes a line
//     to its standard error once the sessions are rebuilt: it must not reach any peer.
//   yb_probe fork-report FILE
//     Writes PSESS_SHMID, PSESS2_SHMID and what its descriptors 0 and 2 are to FILE.
//   yb_probe fork-running SECONDS
//     Tells its parent that it runs (yb_fork_say_running), then lives SECONDS more.
//
// Transactions served on "serv_probe" (by the listener and by children alike):
//   PING version 1: one last row holding its arguments in order, then the serving process's
//     pid as a UINT4;
//   FORK version 1 (connected mode only): answers [the listener's pid] and then hands the
//     session to a child, which serves the session's next transactions.
// YB_PROBE_LEVEL sets the log level; the log goes to DIR/log with --logdir, else (listener
// only) to standard error. A child never writes to its standard streams.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "probe.h"
#include "probe_net.h"
#include "probe_fork.h"
#include "yb_conn.h"
#include "yb_env.h"
#include "yb_fork.h"
#include "yb_listen.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_net.h"
#include "yb_sess.h"
#include "yb_trans.h"
#include "yb_xerror.h"

namespace {

constexpr const char* kService = "serv_probe";

struct Options {
    std::string hostid, groupid;
    std::string secdir, logdir, login;
    std::string user, pass;
    bool fork = false;
    bool two = false;
    bool stray = false;
    int max_sessions = YB_LISTEN_MAX_SESSIONS;
};

Options g_opt;
std::string g_self;

// Who parses: each accepts its own options only.
enum class Role { Connected, HandedOver, Child };

bool parse(int argc, char** argv, int first, Role role, Options* o) {
    for (int i = first; i < argc; ++i) {
        std::string a = argv[i];
        bool has = i + 1 < argc;
        if (a == "--tls" && has) {
            o->secdir = argv[++i];
        } else if (a == "--logdir" && has) {
            o->logdir = argv[++i];
        } else if (a == "--login" && has) {
            o->login = argv[++i];
            size_t colon = o->login.find(':');
            if (colon == std::string::npos) return false;
            o->user = o->login.substr(0, colon);
            o->pass = o->login.substr(colon + 1);
        } else if (a == "--max-sessions" && has && role == Role::Connected) {
            o->max_sessions = atoi(argv[++i]);
        } else if (a == "--fork" && role == Role::HandedOver) {
            o->fork = true;
        } else if (a == "--two" && role == Role::Child) {
            o->two = true;
        } else if (a == "--stray" && role == Role::Child) {
            o->stray = true;
        } else {
            return false;
        }
    }
    return true;
}

// Log, error stack and network. to_stderr: log lines may go to standard error when no log
// folder is given (never in a child, whose descriptor 2 may carry a session).
bool start(const Options& o, const char* logname, bool to_stderr) {
    const char* level = getenv("YB_PROBE_LEVEL");
    int lv = level ? atoi(level) : 1;
    if (!o.logdir.empty())
        yb_log_init(o.logdir.c_str(), logname, lv, 1);
    else if (to_stderr)
        yb_log_init(".", logname, lv, 0);
    init_xerror();
    uint32_t hostid = static_cast<uint32_t>(strtoul(o.hostid.c_str(), nullptr, 10));
    uint32_t groupid = static_cast<uint32_t>(strtoul(o.groupid.c_str(), nullptr, 10));
    return probe_init_network(o.secdir, hostid, groupid);
}

int check_login(const char* user, const char* pass) {
    return user && pass && g_opt.user == user && g_opt.pass == pass;
}

passwd_funcp login_check() {
    return g_opt.login.empty() ? nullptr : check_login;
}

int ping(PTRANS t, int count, void** values, int* types) {
    yb_trans_args args{count, values, types};
    std::vector<void*> vals(values, values + count);
    std::vector<int> tys(types, types + count);
    uint32_t pid = static_cast<uint32_t>(getpid());
    vals.push_back(&pid);
    tys.push_back(YB_UINT4);
    int ok = yb_trans_write(t, count + 1, vals.data(), tys.data(), 1);
    return ok;
}

// The child's argument vector: the same options as this process.
std::vector<std::string> child_args() {
    std::vector<std::string> a = {"yb_probe", "trans-child", g_opt.hostid, g_opt.groupid};
    if (!g_opt.secdir.empty()) a.insert(a.end(), {"--tls", g_opt.secdir});
    if (!g_opt.login.empty()) a.insert(a.end(), {"--login", g_opt.login});
    if (!g_opt.logdir.empty()) a.insert(a.end(), {"--logdir", g_opt.logdir});
    return a;
}

int hand_over(PSESS psess) {
    std::vector<std::string> a = child_args();
    std::vector<char*> argv;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    return forkserv(psess, g_self.c_str(), argv.data(), static_cast<int>(argv.size()), 0, 0);
}

int fork_trans(PTRANS t, int count, void** values, int* types) {
    yb_trans_args args{count, values, types};
    uint32_t pid = static_cast<uint32_t>(getpid());
    void* vals[1] = {&pid};
    int tys[1] = {YB_UINT4};
    if (!yb_trans_write(t, 1, vals, tys, 1)) return 0;
    hand_over(t->psess);
    return 1;
}

int service(PSESS psess, int* connected) {
    if (!psess->service || strcmp(psess->service, kService) != 0) return 0;
    if (g_opt.fork) return hand_over(psess) != 0;
    *connected = 1;
    return 1;
}

std::string self_path() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    buf[n] = '\0';
    return buf;
}

}  // namespace

int probe_run_listener(const char* name, int argc, char** argv, bool handed_over) {
    if (argc < 4) return probe_usage(name);
    g_opt.hostid = argv[2];
    g_opt.groupid = argv[3];
    if (!parse(argc, argv, 4, handed_over ? Role::HandedOver : Role::Connected, &g_opt))
        return probe_usage(name);
    g_opt.fork = handed_over;
    g_self = self_path();
    int port = atoi(argv[1]);
    if (!start(g_opt, "yb_probe", true)) {
        fprintf(stderr, "network start failed\n");
        return PROBE_FAILED;
    }
    yb_trans_add("PING", 1, ping);
    if (!g_opt.fork) yb_trans_add("FORK", 1, fork_trans);
    int lfd = probe_listen_loopback(port, 0, SOCK_CLOEXEC);
    if (lfd < 0) {
        fprintf(stderr, "cannot listen on %d\n", port);
        return PROBE_FAILED;
    }
    // listen() happens in the listener; the backlog queues connections made before it.
    if (listen(lfd, SOMAXCONN) != 0) return PROBE_FAILED;
    printf("ready %d\n", probe_bound_port(lfd));
    fflush(stdout);
    int options = g_opt.secdir.empty() ? 0 : YB_CONN_SSL;
    YB_LISTEN_LIMITS limits;
    yb_listen_default_limits(&limits);
    limits.max_sessions = g_opt.max_sessions;
    yb_session_wait_requests_serve(lfd, service, login_check(), options, &limits);
    close(lfd);
    yb_trans_freeall();
    return PROBE_FAILED;
}

namespace {

void drop(PSESS& s) {
    if (!s) return;
    yb_session_free(s);
    yb_free(s);
    s = nullptr;
}

const char* fd_kind(int fd) {
    struct stat st, nul;
    if (fstat(fd, &st) != 0) return "closed";
    if (S_ISSOCK(st.st_mode)) return "socket";
    if (S_ISCHR(st.st_mode) && stat("/dev/null", &nul) == 0 && st.st_rdev == nul.st_rdev)
        return "null";
    return "other";
}

}  // namespace

PROBE_COMMAND_NAMED(listen_serve, "listen-serve",
                    "PORT HOSTID GROUPID [--max-sessions N] [--tls SECURITYDIR] [--login USER:PASS] "
                    "[--logdir DIR]") {
    return probe_run_listener("listen-serve", argc, argv, false);
}

PROBE_COMMAND_NAMED(trans_child, "trans-child",
                    "HOSTID GROUPID [--tls SECURITYDIR] [--login USER:PASS] [--logdir DIR] "
                    "[--two] [--stray]") {
    // Nothing may be written to the standard streams before the sessions are rebuilt:
    // descriptor 2 may be the second session's socket until then.
    if (argc < 3) return PROBE_USAGE;
    g_opt.hostid = argv[1];
    g_opt.groupid = argv[2];
    if (!parse(argc, argv, 3, Role::Child, &g_opt)) return PROBE_USAGE;
    init_xerror();
    init_myenviron();
    PSESS s1 = yb_session_create_fromsockfd(0, 1);
    PSESS s2 = g_opt.two ? yb_session_create_fromsockfd(2, 2) : nullptr;
    if (g_opt.stray) {
        fputs("trans-child: a diagnostic on standard error\n", stderr);
        fflush(stderr);
    }
    int rc = PROBE_FAILED;
    if (s1 && (s2 || !g_opt.two) && start(g_opt, "trans_child", false)) {
        yb_trans_add("PING", 1, ping);
        bool acked = true;
        for (PSESS s : {s2, s1}) {
            if (s && s->status == SESS_SERVRECV && !yb_session_final_service_ack(s)) acked = false;
        }
        if (acked) {
            // Each session is released as soon as its serving ends, so that its peer's
            // closing exchange is answered before the next session is served.
            if (s2) yb_trans_wait(s2, 1, login_check());
            drop(s2);
            yb_trans_wait(s1, 1, login_check());
            rc = PROBE_OK;
        }
    }
    drop(s2);
    drop(s1);
    yb_trans_freeall();
    return rc;
}

PROBE_COMMAND_NAMED(fork_report, "fork-report", "FILE") {
    if (argc != 2) return PROBE_USAGE;
    FILE* f = fopen(argv[1], "w");
    if (!f) return PROBE_FAILED;
    for (const char* name : {"PSESS_SHMID", "PSESS2_SHMID"}) {
        const char* v = getenv(name);
        fprintf(f, "%s=%s\n", name, v ? v : "(none)");
    }
    fprintf(f, "fd0=%s\nfd2=%s\n", fd_kind(0), fd_kind(2));
    fclose(f);
    return PROBE_OK;
}

PROBE_COMMAND_NAMED(fork_running, "fork-running", "SECONDS") {
    if (argc != 2) return PROBE_USAGE;
    yb_fork_say_running();
    // The entry is gone once said: a program started from here would not find it.
    if (getenv("KELNO_RUNNING_FD")) return PROBE_FAILED;
    usleep(static_cast<useconds_t>(atof(argv[1]) * 1e6));
    return PROBE_OK;
}
