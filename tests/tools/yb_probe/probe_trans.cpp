// Transaction probes: a server of two test transactions and a client that runs one.
//
//   yb_probe trans-serve PORT HOSTID GROUPID [--tls SECURITYDIR [--cert-optional]]
//                        [--login USER:PASS] [--concurrent | --fork [--logdir DIR]]
//     Accepts connections on 127.0.0.1:PORT (prints "ready PORT"), opens a session on each,
//     takes the service "serv_probe" and serves its transactions until the session closes:
//       PING version 1: one last row holding its arguments in order;
//       ROWS version 1: takes a UINT4 n and answers n rows, row i being INT4 i and "row i";
//       WIDE version 1: takes a UINT4 n (at most 1000) and answers one last row of INT4 1..n;
//       CUT version 1: takes a UINT4 k, answers k rows (INT4 i, not last), then drops the
//         connection without ending the reply;
//       SLEEP version 1: takes a UINT4 ms (at most 60000), waits that long, then answers one
//         last row holding ms.
//     Connections are served one after another; --concurrent serves each on its own thread.
//     --fork runs the request listener instead, which hands each session over to a child
//     "yb_probe trans-child" started with the same options (its PING answers end with the
//     child's pid as a UINT4; see probe_fork.cpp, where the log goes to DIR/log with --logdir).
//     --tls: TLS server role with the host files of SECURITYDIR (the application directory is
//     its parent). --login: the login check accepts exactly USER and PASS; without it only
//     TLS peers with a verified certificate are served. --cert-optional: TLS clients without a
//     certificate are accepted too and served through the login check (a certificate that is
//     presented must still verify).
//   yb_probe trans-call HOST PORT SERVICE NAME VERSION [--tls SECURITYDIR --peer-hostid N]
//                       [--login USER:PASS] [--no-cert] [--hostid N] [--lists] ARG...
//     Runs one transaction and prints each answer row on one line, the values separated by a
//     tab as TYPE:VALUE (u4:7 i4:-5 u2: i2: u1: i1: s:text b:hex l:COUNT e:COUNT). An ARG is
//     written the same way (u4, i4, u2, i2, u1, i1, s, b), or as a list
//     l:NAME=VALUE,...;NAME=VALUE,... (list-level properties, then one group per element;
//     ",;\" escaped by "\"). With --lists, answer lists are printed in that form too;
//     --hostid gives the host id of the packet headers (by default, under TLS, that of the
//     certificate). --no-cert: under TLS, the host certificate of SECURITYDIR is not presented
//     (only its CA list is used), as a user's login does; the header host id is then 0 unless
//     --hostid names one.
//
// YB_PROBE_LEVEL sets the log level (lines go to standard error).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "probe.h"
#include "probe_net.h"
#include "probe_fork.h"
#include "probe_values.h"
#include "yb_conn.h"
#include "yb_env.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_net.h"
#include "yb_sess.h"
#include "yb_ssl.h"
#include "yb_trans.h"
#include "yb_xerror.h"

namespace {

constexpr const char* kService = "serv_probe";

std::string g_user, g_pass;

struct Options {
    std::string secdir;
    std::string user, pass;
    bool login = false;
    bool concurrent = false;
    bool cert_optional = false;
    bool lists = false;
    bool no_cert = false;
    uint32_t hostid = 0;
    uint32_t peer_hostid = 0;
    std::vector<std::string> args;
};

bool split_login(const char* s, Options* o) {
    const char* colon = strchr(s, ':');
    if (!colon) return false;
    o->user.assign(s, colon);
    o->pass = colon + 1;
    o->login = true;
    return true;
}

bool parse(int argc, char** argv, int first, bool free_args, Options* o) {
    for (int i = first; i < argc; ++i) {
        std::string a = argv[i];
        bool has = i + 1 < argc;
        if (a == "--tls" && has)
            o->secdir = argv[++i];
        else if (a == "--login" && has) {
            if (!split_login(argv[++i], o)) return false;
        } else if (a == "--peer-hostid" && has)
            o->peer_hostid = static_cast<uint32_t>(strtoul(argv[++i], nullptr, 10));
        else if (a == "--hostid" && has && free_args)
            o->hostid = static_cast<uint32_t>(strtoul(argv[++i], nullptr, 10));
        else if (a == "--lists" && free_args)
            o->lists = true;
        else if (a == "--no-cert" && free_args)
            o->no_cert = true;
        else if (a == "--concurrent" && !free_args)
            o->concurrent = true;
        else if (a == "--cert-optional" && !free_args)
            o->cert_optional = true;
        else if (free_args && a.rfind("--", 0) != 0)
            o->args.push_back(a);
        else
            return false;
    }
    return true;
}

bool start(const Options& o, uint32_t hostid, uint32_t groupid) {
    const char* level = getenv("YB_PROBE_LEVEL");
    yb_log_init(".", "yb_probe", level ? atoi(level) : 1, 0);
    init_xerror();
    return probe_init_network(o.secdir, hostid, groupid);
}

int check_login(const char* user, const char* pass) {
    return user && pass && g_user == user && g_pass == pass;
}

int ping(PTRANS t, int count, void** values, int* types) {
    yb_trans_args args{count, values, types};
    int ok = yb_trans_write(t, count, values, types, 1);
    return ok;
}

int rows(PTRANS t, int count, void** values, int* types) {
    yb_trans_args args{count, values, types};
    if (count != 1 || types[0] != YB_UINT4)
        return _yb_trans_senderror(t, TRANS_BAD_NB, "ROWS takes one UINT4");
    uint32_t n = *static_cast<uint32_t*>(values[0]);
    if (n == 0) return yb_trans_write(t, 0, nullptr, nullptr, 1);
    for (uint32_t i = 1; i <= n; ++i) {
        int32_t v = static_cast<int32_t>(i);
        std::string text = "row " + std::to_string(i);
        void* vals[2] = {&v, text.data()};
        int tys[2] = {YB_INT4, YB_PCHAR};
        if (!yb_trans_write(t, 2, vals, tys, i == n)) return 0;
    }
    return 1;
}

// The one UINT4 argument of WIDE, CUT and SLEEP, at most max; false after answering an error.
bool one_count(PTRANS t, int count, void** values, int* types, uint32_t max, uint32_t* n) {
    yb_trans_args args{count, values, types};
    bool good = count == 1 && types[0] == YB_UINT4 && *static_cast<uint32_t*>(values[0]) <= max;
    if (good) *n = *static_cast<uint32_t*>(values[0]);
    if (!good) _yb_trans_senderror(t, TRANS_BAD_NB, "takes one UINT4 within its bound");
    return good;
}

int wide(PTRANS t, int count, void** values, int* types) {
    uint32_t n = 0;
    if (!one_count(t, count, values, types, 1000, &n)) return 1;
    std::vector<int32_t> numbers(n);
    std::vector<void*> vals(n);
    std::vector<int> tys(n, YB_INT4);
    for (uint32_t i = 0; i < n; ++i) {
        numbers[i] = static_cast<int32_t>(i + 1);
        vals[i] = &numbers[i];
    }
    return yb_trans_write(t, static_cast<int>(n), vals.data(), tys.data(), 1);
}

int cut(PTRANS t, int count, void** values, int* types) {
    uint32_t k = 0;
    if (!one_count(t, count, values, types, 1000, &k)) return 1;
    for (uint32_t i = 1; i <= k; ++i) {
        int32_t v = static_cast<int32_t>(i);
        void* vals[1] = {&v};
        int tys[1] = {YB_INT4};
        if (!yb_trans_write(t, 1, vals, tys, 0)) return 0;
    }
    // Returning 0 ends serving: the session goes without a closing exchange, and the
    // client's next read fails.
    return 0;
}

int sleep_ms(PTRANS t, int count, void** values, int* types) {
    uint32_t ms = 0;
    if (!one_count(t, count, values, types, 60000, &ms)) return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    void* vals[1] = {&ms};
    int tys[1] = {YB_UINT4};
    return yb_trans_write(t, 1, vals, tys, 1);
}

void thread_close() {
    yb_conn_thread_close();
    yb_ssl_thread_close();
}

// Serves one accepted socket in this process: session opening, the service, transactions
// until the session ends. A hand-over to a child would replace this step.
void serve_socket(int fd, int port, const Options& o) {
    int options = o.secdir.empty() ? 0 : (YB_CONN_SSL | YB_CONN_SSL_SERVER);
    if (!o.secdir.empty() && o.cert_optional) options |= YB_CONN_SSL_CERT_NO_REQUIRED;
    PSESS s = yb_session_open_passive(0, fd, port, 30, options);
    if (!s) return;
    char name[YB_SESS_SERVICE_BUFSZ] = {};
    if (yb_session_provide_service(s, name) && strcmp(name, kService) == 0 &&
        yb_session_final_service_ack(s)) {
        yb_trans_wait(s, 1, o.login ? check_login : nullptr);
    }
    yb_session_free(s);
    yb_free(s);
}

}  // namespace

PROBE_COMMAND_NAMED(trans_serve, "trans-serve",
                    "PORT HOSTID GROUPID [--tls SECURITYDIR [--cert-optional]] [--login USER:PASS] "
                    "[--concurrent | --fork [--logdir DIR]]") {
    if (argc < 4) return probe_usage("trans-serve");
    for (int i = 4; i < argc; ++i) {
        if (strcmp(argv[i], "--fork") == 0)
            return probe_run_listener("trans-serve", argc, argv, true);
    }
    Options o;
    if (!parse(argc, argv, 4, false, &o)) return probe_usage("trans-serve");
    int port = atoi(argv[1]);
    if (!start(o, static_cast<uint32_t>(strtoul(argv[2], nullptr, 10)),
               static_cast<uint32_t>(strtoul(argv[3], nullptr, 10)))) {
        fprintf(stderr, "network start failed\n");
        return PROBE_FAILED;
    }
    g_user = o.user;
    g_pass = o.pass;
    yb_trans_add("PING", 1, ping);
    yb_trans_add("ROWS", 1, rows);
    yb_trans_add("WIDE", 1, wide);
    yb_trans_add("CUT", 1, cut);
    yb_trans_add("SLEEP", 1, sleep_ms);
    int lfd = probe_listen_loopback(port, 64, 0);
    if (lfd < 0) {
        fprintf(stderr, "cannot listen on %d\n", port);
        return PROBE_FAILED;
    }
    printf("ready %d\n", probe_bound_port(lfd));
    fflush(stdout);
    for (;;) {
        int fd = accept(lfd, nullptr, nullptr);
        if (fd < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (o.concurrent) {
            std::thread([fd, port, o] {
                serve_socket(fd, port, o);
                thread_close();
            }).detach();
        } else {
            serve_socket(fd, port, o);
        }
    }
    close(lfd);
    yb_trans_freeall();
    return PROBE_FAILED;
}

PROBE_COMMAND_NAMED(trans_call, "trans-call",
                    "HOST PORT SERVICE NAME VERSION [--tls SECURITYDIR --peer-hostid N] "
                    "[--login USER:PASS] [--no-cert] [--hostid N] [--lists] ARG...") {
    if (argc < 6) return probe_usage("trans-call");
    Options o;
    if (!parse(argc, argv, 6, true, &o)) return probe_usage("trans-call");
    // A server takes the certificate's host id for the peer's and refuses headers naming
    // another: under TLS the client's headers carry the id of its certificate unless --hostid
    // names one.
    uint32_t hostid = o.hostid                          ? o.hostid
                      : o.secdir.empty() || o.no_cert ? 0
                                                        : probe_cert_hostid(o.secdir);
    if (!start(o, hostid, 0)) {
        fprintf(stderr, "network start failed\n");
        return PROBE_FAILED;
    }
    // Room for every argument first, so that the owner's view of the arrays stays valid.
    std::vector<void*> values;
    std::vector<int> types;
    values.reserve(o.args.size());
    types.reserve(o.args.size());
    yb_trans_args owned{0, values.data(), types.data()};
    for (const auto& a : o.args) {
        void* v = nullptr;
        int t = 0;
        if (!probe_make_value(a, &v, &t)) {
            fprintf(stderr, "bad argument %s\n", a.c_str());
            return PROBE_USAGE;
        }
        values.push_back(v);
        types.push_back(t);
        owned.count = static_cast<int>(values.size());
    }
    int options = o.secdir.empty() ? 0 : YB_CONN_SSL | (o.no_cert ? YB_CONN_SSL_NO_HOSTKEY : 0);
    PTRANS t = yb_trans_exec2(
        o.peer_hostid, nullptr, argv[1], atoi(argv[2]), argv[3], o.login ? o.user.c_str() : nullptr,
        o.login ? o.pass.c_str() : nullptr, options, argv[4], static_cast<uint16_t>(atoi(argv[5])),
        static_cast<int>(values.size()), values.data(), types.data(), 1);
    owned.free();
    if (!t) {
        fprintf(stderr, "transaction failed\n");
        yb_trans_freeall();
        return PROBE_FAILED;
    }
    int ok = 1;
    for (int rows_read = 0; rows_read < 1000000; ++rows_read) {
        void* vals[64] = {};
        int tys[64] = {};
        yb_trans_args row{0, vals, tys};
        int last = 0;
        if (!yb_trans_read(t, &row.count, vals, tys, 64, &last)) {
            fprintf(stderr, "read failed\n");
            ok = 0;
            break;
        }
        std::string line;
        for (int i = 0; i < row.count; ++i)
            line += (i ? "\t" : "") + (o.lists && tys[i] == YB_LIST && vals[i]
                                           ? probe_show_list(static_cast<PLIST>(vals[i]))
                                           : probe_show_value(vals[i], tys[i]));
        printf("%s\n", line.c_str());
        if (last) break;
    }
    fflush(stdout);
    yb_trans_free(t);
    yb_trans_freeall();
    return ok ? PROBE_OK : PROBE_FAILED;
}
