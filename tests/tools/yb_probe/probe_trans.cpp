// Transaction probes: a server of two test transactions and a client that runs one.
//
//   yb_probe trans-serve PORT HOSTID GROUPID [--tls SECURITYDIR] [--login USER:PASS]
//                        [--concurrent | --fork [--logdir DIR]]
//     Accepts connections on 127.0.0.1:PORT (prints "ready PORT"), opens a session on each,
//     takes the service "serv_probe" and serves its transactions until the session closes:
//       PING version 1: one last row holding its arguments in order;
//       ROWS version 1: takes a UINT4 n and answers n rows, row i being INT4 i and "row i".
//     Connections are served one after another; --concurrent serves each on its own thread.
//     --fork runs the request listener instead, which hands each session over to a child
//     "yb_probe trans-child" started with the same options (its PING answers end with the
//     child's pid as a UINT4; see probe_fork.cpp, where the log goes to DIR/log with --logdir).
//     --tls: TLS server role with the host files of SECURITYDIR (the application directory is
//     its parent). --login: the login check accepts exactly USER and PASS; without it only
//     TLS peers with a verified certificate are served.
//   yb_probe trans-call HOST PORT SERVICE NAME VERSION [--tls SECURITYDIR --peer-hostid N]
//                       [--login USER:PASS] [--hostid N] [--lists] ARG...
//     Runs one transaction and prints each answer row on one line, the values separated by a
//     tab as TYPE:VALUE (u4:7 i4:-5 u2: i2: u1: i1: s:text b:hex l:COUNT e:COUNT). An ARG is
//     written the same way (u4, i4, u2, i2, u1, i1, s, b), or as a list
//     l:NAME=VALUE,...;NAME=VALUE,... (list-level properties, then one group per element;
//     ",;\" escaped by "\"). With --lists, answer lists are printed in that form too;
//     --hostid gives the host id of the packet headers (that of the certificate).
//
// YB_PROBE_LEVEL sets the log level (lines go to standard error).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "probe.h"
#include "probe_net.h"
#include "probe_fork.h"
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
    bool lists = false;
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
        else if (a == "--concurrent" && !free_args)
            o->concurrent = true;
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
    int ok = yb_trans_write(t, count, values, types, 1);
    yb_trans_free_args(count, values, types);
    return ok;
}

int rows(PTRANS t, int count, void** values, int* types) {
    if (count != 1 || types[0] != YB_UINT4) {
        yb_trans_free_args(count, values, types);
        return _yb_trans_senderror(t, TRANS_BAD_NB, "ROWS takes one UINT4");
    }
    uint32_t n = *static_cast<uint32_t*>(values[0]);
    yb_trans_free_args(count, values, types);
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

void thread_close() {
    yb_conn_thread_close();
    yb_ssl_thread_close();
}

// Serves one accepted socket in this process: session opening, the service, transactions
// until the session ends. A hand-over to a child would replace this step.
void serve_socket(int fd, int port, const Options& o) {
    int options = o.secdir.empty() ? 0 : (YB_CONN_SSL | YB_CONN_SSL_SERVER);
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

// Splits text at the separator where it is not escaped by '\'; the parts keep their escapes.
std::vector<std::string> split_escaped(const std::string& text, char sep) {
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            parts.back() += text.substr(i, 2);
            ++i;
        } else if (text[i] == sep) {
            parts.emplace_back();
        } else {
            parts.back() += text[i];
        }
    }
    return parts;
}

std::string unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        out += text[i];
    }
    return out;
}

std::string escape(const char* text) {
    std::string out;
    for (; text && *text; ++text) {
        if (strchr(",;\\\t", *text)) out += '\\';
        out += *text;
    }
    return out;
}

// "NAME=VALUE,..." into properties added by add; false on a part without '='.
template <typename Add>
bool parse_props(const std::string& group, Add add) {
    if (group.empty()) return true;
    for (const std::string& p : split_escaped(group, ',')) {
        size_t eq = p.find('=');
        if (eq == std::string::npos || eq == 0) return false;
        if (!add(unescape(p.substr(0, eq)).c_str(), unescape(p.substr(eq + 1)).c_str()))
            return false;
    }
    return true;
}

PLIST make_list(const std::string& text) {
    PLIST list = yb_list_newlist();
    if (!list) return nullptr;
    std::vector<std::string> groups = split_escaped(text, ';');
    bool ok = parse_props(
        groups[0], [&](const char* n, const char* v) { return yb_list_addlprop(list, n, v) != 0; });
    for (size_t i = 1; ok && i < groups.size(); ++i) {
        PELEM e = yb_list_newelem();
        if (!e || !yb_list_insertelem(list, e)) {
            if (e) yb_list_free_elem(e);
            ok = false;
            break;
        }
        ok = parse_props(
            groups[i], [&](const char* n, const char* v) { return yb_list_addprop(e, n, v) != 0; });
    }
    if (!ok) {
        yb_list_del(list);
        return nullptr;
    }
    return list;
}

// Properties in the order of their chain, which is the order the sender added them for a
// list received from the wire (the reader adds each in front of those before it).
std::string show_props(const yb_prop* p) {
    std::string out;
    for (bool first = true; p; p = p->pnext, first = false)
        out += (first ? "" : ",") + escape(p->propnom) + "=" + escape(p->propval);
    return out;
}

std::string show_list(const yb_list* l) {
    std::string out = "l:" + show_props(l->pprop);
    for (const yb_elem* e = l->phead; e; e = e->pnext) out += ";" + show_props(e->pprop);
    return out;
}

// One argument "TYPE:VALUE" into a new value; false when it is not one.
bool make_arg(const std::string& a, void** value, int* type) {
    size_t colon = a.find(':');
    if (colon == std::string::npos) return false;
    std::string t = a.substr(0, colon), v = a.substr(colon + 1);
    auto num = [&](auto x, int code) {
        auto* p = static_cast<decltype(x)*>(yb_malloc(sizeof x));
        *p = x;
        *value = p;
        *type = code;
        return true;
    };
    if (t == "u4") return num(static_cast<uint32_t>(strtoul(v.c_str(), nullptr, 10)), YB_UINT4);
    if (t == "i4") return num(static_cast<int32_t>(strtol(v.c_str(), nullptr, 10)), YB_INT4);
    if (t == "u2") return num(static_cast<uint16_t>(strtoul(v.c_str(), nullptr, 10)), YB_UINT2);
    if (t == "i2") return num(static_cast<int16_t>(strtol(v.c_str(), nullptr, 10)), YB_INT2);
    if (t == "u1") return num(static_cast<uint8_t>(strtoul(v.c_str(), nullptr, 10)), YB_UINT1);
    if (t == "i1") return num(static_cast<int8_t>(strtol(v.c_str(), nullptr, 10)), YB_INT1);
    if (t == "s") {
        *value = yb_mem_copy(v.c_str());
        *type = YB_PCHAR;
        return true;
    }
    if (t == "l") {
        PLIST l = make_list(v);
        if (!l) return false;
        *value = l;
        *type = YB_LIST;
        return true;
    }
    if (t == "b") {
        size_t n = v.size() / 2;
        if (n == 0 || v.size() % 2) return false;
        auto* p = static_cast<unsigned char*>(yb_malloc(n));
        for (size_t i = 0; i < n; ++i) {
            unsigned x = 0;
            sscanf(v.c_str() + 2 * i, "%2x", &x);
            p[i] = static_cast<unsigned char>(x);
        }
        *value = p;
        *type = -static_cast<int>(n);
        return true;
    }
    return false;
}

std::string show(void* v, int t) {
    if (t < 0) return "b:" + probe_hex(static_cast<unsigned char*>(v), static_cast<size_t>(-t));
    switch (t) {
        case YB_UINT4:
            return "u4:" + std::to_string(*static_cast<uint32_t*>(v));
        case YB_INT4:
            return "i4:" + std::to_string(*static_cast<int32_t*>(v));
        case YB_UINT2:
            return "u2:" + std::to_string(*static_cast<uint16_t*>(v));
        case YB_INT2:
            return "i2:" + std::to_string(*static_cast<int16_t*>(v));
        case YB_UINT1:
            return "u1:" + std::to_string(*static_cast<uint8_t*>(v));
        case YB_INT1:
            return "i1:" + std::to_string(*static_cast<int8_t*>(v));
        case YB_PCHAR:
            return std::string("s:") + static_cast<char*>(v);
        case YB_LIST:
            return "l:" + std::to_string(yb_list_count(static_cast<PLIST>(v)));
        case YB_ELEM: {
            int n = 0;
            for (yb_prop* p = static_cast<PELEM>(v)->pprop; p; p = p->pnext) ++n;
            return "e:" + std::to_string(n);
        }
        default:
            return "?:" + std::to_string(t);
    }
}

}  // namespace

PROBE_COMMAND_NAMED(trans_serve, "trans-serve",
                    "PORT HOSTID GROUPID [--tls SECURITYDIR] [--login USER:PASS] "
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
    int lfd = probe_listen_loopback(port, 64, 0);
    if (lfd < 0) {
        fprintf(stderr, "cannot listen on %d\n", port);
        return PROBE_FAILED;
    }
    printf("ready %d\n", port);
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
                    "[--login USER:PASS] [--hostid N] [--lists] ARG...") {
    if (argc < 6) return probe_usage("trans-call");
    Options o;
    if (!parse(argc, argv, 6, true, &o)) return probe_usage("trans-call");
    if (!start(o, o.hostid, 0)) {
        fprintf(stderr, "network start failed\n");
        return PROBE_FAILED;
    }
    std::vector<void*> values;
    std::vector<int> types;
    for (const auto& a : o.args) {
        void* v = nullptr;
        int t = 0;
        if (!make_arg(a, &v, &t)) {
            fprintf(stderr, "bad argument %s\n", a.c_str());
            yb_trans_free_args(static_cast<int>(values.size()), values.data(), types.data());
            return PROBE_USAGE;
        }
        values.push_back(v);
        types.push_back(t);
    }
    int options = o.secdir.empty() ? 0 : YB_CONN_SSL;
    PTRANS t = yb_trans_exec2(
        o.peer_hostid, nullptr, argv[1], atoi(argv[2]), argv[3], o.login ? o.user.c_str() : nullptr,
        o.login ? o.pass.c_str() : nullptr, options, argv[4], static_cast<uint16_t>(atoi(argv[5])),
        static_cast<int>(values.size()), values.data(), types.data(), 1);
    yb_trans_free_args(static_cast<int>(values.size()), values.data(), types.data());
    if (!t) {
        fprintf(stderr, "transaction failed\n");
        yb_trans_freeall();
        return PROBE_FAILED;
    }
    int ok = 1;
    for (int rows_read = 0; rows_read < 1000000; ++rows_read) {
        void* vals[64] = {};
        int tys[64] = {};
        int count = 0, last = 0;
        if (!yb_trans_read(t, &count, vals, tys, 64, &last)) {
            yb_trans_free_args(count, vals, tys);
            fprintf(stderr, "read failed\n");
            ok = 0;
            break;
        }
        std::string line;
        for (int i = 0; i < count; ++i)
            line += (i ? "\t" : "") + (o.lists && tys[i] == YB_LIST && vals[i]
                                           ? show_list(static_cast<PLIST>(vals[i]))
                                           : show(vals[i], tys[i]));
        printf("%s\n", line.c_str());
        yb_trans_free_args(count, vals, tys);
        if (last) break;
    }
    fflush(stdout);
    yb_trans_free(t);
    yb_trans_freeall();
    return ok ? PROBE_OK : PROBE_FAILED;
}
