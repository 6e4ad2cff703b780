// stubwright: one program that stands in for the outside programs a daemon starts, acting by
// the name it was started under (argv[0]). Every run appends a line to
// $KELNO_STUB_DIR/<name>.runs (default <application folder>/temp): its pid, then its
// argument vector, tab-separated.
//
// - Started without a session (no PSESS_SHMID): it holds until the file release.<pid> or
//   release.all appears in that folder, KELNO_STUB_HOLD seconds pass (120) or signal 15
//   arrives; a signal 15 is recorded as "<pid>\t15" in <name>.signals.
// - Started as a worker: it rebuilds its sessions (standard input, and standard error for a
//   second one), acknowledges the service on the serving one (the second of two) and serves
//   it until it closes. STUB_INFO is answered (0, list ARG0=... of its arguments, pid as u4,
//   "stub"); every transaction of the workers' tables, and those named in KELNO_STUB_TRANS
//   (comma-separated), is recorded in <name>.trans as "<pid>\tNAME\tvalues" and answered
//   (0, its first list argument or an empty list, "stub"), in the shape of the transaction's
//   described answer where it starts with a result (carewright's: 0, "stub"), but a
//   DORV_BKP_EXEC of a symbolic
//   link as filewright answers it (5, 27, "... is a symbolic link ..."). With two sessions it first starts
//   KELNO_STUB_PEER_SERVICE ("serv_sn") on the peer session, runs STUB_INFO there and records
//   the answer as "<pid>\tPEER_STUB_INFO\tvalues". The first session's remote address is
//   recorded in <name>.sockets, as "<pid>\tSOCKET1\tADDRESS:PORT".
//   With KELNO_STUB_WORKER_HOLD set, a worker whose sessions ended then holds as above.
//   KELNO_STUB_ANSWER_DELAY=NAME:SECONDS: the answer to the first NAME comes that long after
//   the request was recorded (a worker busy with a long block), or at once on signal 15.
// - gadgetwright acknowledges its service and closes. launchwright writes temp/launchwright.pid,
//   serves its control pipe "launchwright.pipe" and waits for signal 15; "launchwright stop" sends
//   it to the pid of that file. Every value a client writes on the pipe is appended to
//   <name>.pipe.log as one line (see pipe_lines.h); nothing is answered, and the pipe's file is
//   removed when it ends.
// Values are written u4:7, i4:-5, s:text, l:NAME=VALUE,...;... as in `standin admin requests`.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#include "pipe_lines.h"

#include "carewright.h"
#include "dv_common.h"
#include "dv_net.h"
#include "filewright.h"
#include "probewright.h"
#include "vaultwright.h"
#include "yb_env.h"
#include "yb_fork.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_net.h"
#include "yb_pipe.h"
#include "yb_netio.h"
#include "yb_sess.h"
#include "yb_trans.h"
#include "yb_xerror.h"
#include "ybp_pipe.h"

namespace {

volatile sig_atomic_t g_term = 0;
std::string g_dir, g_name;
std::vector<std::string> g_args;

void on_term(int) {
    g_term = 1;
}

std::string base_name(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Appends one line with a single write, so that concurrent runs never interleave.
void append(const std::string& file, const std::string& line) {
    std::string path = g_dir + "/" + file;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    std::string text = line + "\n";
    ssize_t n = write(fd, text.data(), text.size());
    (void)n;
    close(fd);
}

std::string pid_text() {
    return std::to_string(getpid());
}

bool exists(const std::string& name) {
    return access((g_dir + "/" + name).c_str(), F_OK) == 0;
}

std::string escaped(const char* s) {
    std::string out;
    for (; s && *s; ++s) {
        if (strchr(",;\\\t", *s)) out += '\\';
        out += *s;
    }
    return out;
}

std::string props_text(const yb_prop* p) {
    std::string out;
    for (bool first = true; p; p = p->pnext, first = false)
        out += (first ? "" : ",") + escaped(p->propnom) + "=" + escaped(p->propval);
    return out;
}

std::string values_text(int count, void** values, const int* types) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        if (i) out += '\t';
        void* v = values[i];
        if (!v) {
            out += "?:";
            continue;
        }
        switch (types[i]) {
            case YB_UINT4:
                out += "u4:" + std::to_string(*static_cast<uint32_t*>(v));
                break;
            case YB_INT4:
                out += "i4:" + std::to_string(*static_cast<int32_t*>(v));
                break;
            case YB_UINT2:
                out += "u2:" + std::to_string(*static_cast<uint16_t*>(v));
                break;
            case YB_INT2:
                out += "i2:" + std::to_string(*static_cast<int16_t*>(v));
                break;
            case YB_PCHAR:
                out += "s:" + escaped(static_cast<char*>(v));
                break;
            case YB_LIST: {
                const yb_list* l = static_cast<yb_list*>(v);
                out += "l:" + props_text(l->pprop);
                for (const yb_elem* e = l->phead; e; e = e->pnext)
                    out += ";" + props_text(e->pprop);
                break;
            }
            case YB_ELEM:
                out += "e:" + props_text(static_cast<yb_elem*>(v)->pprop);
                break;
            default:
                out += (types[i] < 0 ? "b:" : "t:") + std::to_string(types[i]);
        }
    }
    return out;
}

// Holds until released, timed out or stopped by signal 15.
int hold() {
    const char* env = getenv("KELNO_STUB_HOLD");
    const int seconds = env && atoi(env) > 0 ? atoi(env) : 120;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (g_term) {
            append(g_name + ".signals", pid_text() + "\t15");
            return 0;
        }
        if (exists("release." + pid_text()) || exists("release.all")) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return 0;
}

int stub_info(PTRANS t, int count, void** values, int* types) {
    yb_trans_args args{count, values, types};
    yb_list* l = yb_list_newlist();
    if (!l) return 0;
    for (size_t i = 0; i < g_args.size(); ++i)
        yb_list_addlprop(l, ("ARG" + std::to_string(i)).c_str(), g_args[i].c_str());
    int32_t code = TRANS_OK;
    uint32_t pid = static_cast<uint32_t>(getpid());
    const char* text = "stub";
    void* row[4] = {&code, l, &pid, const_cast<char*>(text)};
    int rt[4] = {YB_INT4, YB_LIST, YB_UINT4, YB_PCHAR};
    int ok = yb_trans_write(t, 4, row, rt, 1);
    yb_list_del(l);
    return ok;
}

// The delay of KELNO_STUB_ANSWER_DELAY before the first answer to name.
void answer_delay(const char* name) {
    static bool delayed = false;
    const char* env = getenv("KELNO_STUB_ANSWER_DELAY");
    const char* colon = env ? strchr(env, ':') : nullptr;
    if (delayed || !colon || !name || std::string(env, colon) != name) return;
    delayed = true;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(atoi(colon + 1));
    while (!g_term && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
}

// The description of the transaction t serves, from the workers' tables; null for another.
const yb_trans_desc* described(PTRANS t) {
    const std::pair<const yb_worker_trans*, size_t> tables[] = {
        {kFilewrightTable, std::size(kFilewrightTable)},
        {kVaultwrightTable, std::size(kVaultwrightTable)},
        {kProbewrightTable, std::size(kProbewrightTable)},
        {kCarewrightTable, std::size(kCarewrightTable)},
    };
    for (const auto& [table, size] : tables)
        if (const yb_worker_trans* w =
                yb_worker_find(table, size, t->trans_name ? t->trans_name : "", t->trans_version))
            return w->desc;
    return nullptr;
}

int record(PTRANS t, int count, void** values, int* types) {
    yb_trans_args args{count, values, types};
    append(g_name + ".trans", pid_text() + "\t" + (t->trans_name ? t->trans_name : "?") + "\t" +
                                  values_text(count, values, types));
    answer_delay(t->trans_name);
    // A backup of a symbolic link is answered as filewright answers it: skipped.
    if (t->trans_name && strcmp(t->trans_name, kDorvBkpExec.name) == 0 && count >= 2 &&
        types[1] == YB_PCHAR) {
        struct stat st {};
        const char* path = static_cast<char*>(values[1]);
        if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
            int32_t code = TRANS_ERROR, skipped = 27;
            const std::string text =
                std::string("The component '") + path + "' is a symbolic link: links are not "
                                                        "backed up";
            void* row[3] = {&code, &skipped, const_cast<char*>(text.c_str())};
            int rt[3] = {YB_INT4, YB_INT4, YB_PCHAR};
            return yb_trans_write(t, 3, row, rt, 1);
        }
    }
    yb_list* first = nullptr;
    for (int i = 0; i < count && !first; ++i)
        if (types[i] == YB_LIST) first = static_cast<yb_list*>(values[i]);
    yb_list* empty = first ? nullptr : yb_list_newlist();
    int32_t code = TRANS_OK;
    uint32_t zero = 0;
    const char* text = "stub";
    // The result, then a value of each kind the description gives: the list, the text, 0.
    yb_trans_kinds kinds{YB_INT4, YB_LIST, YB_PCHAR};
    const yb_trans_desc* d = described(t);
    if (d && d->answer.count > 0 && d->answer.kind[0] == YB_INT4) kinds = d->answer;
    void* row[YB_TRANS_MAX_ARGS] = {};
    int rt[YB_TRANS_MAX_ARGS] = {};
    for (int i = 0; i < kinds.count; ++i) {
        rt[i] = kinds.kind[i];
        row[i] = i == 0                     ? static_cast<void*>(&code)
                 : rt[i] == YB_LIST         ? static_cast<void*>(first ? first : empty)
                 : rt[i] == YB_PCHAR        ? const_cast<char*>(text)
                 : rt[i] == YB_KIND_BIN     ? nullptr
                                            : static_cast<void*>(&zero);
        if (rt[i] == YB_KIND_BIN) rt[i] = YB_BIN_EMPTY;
    }
    int ok = yb_trans_write(t, kinds.count, row, rt, 1);
    if (empty) yb_list_del(empty);
    return ok;
}

// Every transaction of the workers' tables is recorded, whichever worker the stub plays.
void add_worker_trans() {
    yb_worker_register(kFilewrightTable, std::size(kFilewrightTable), false, record);
    yb_worker_register(kVaultwrightTable, std::size(kVaultwrightTable), false, record);
    yb_worker_register(kProbewrightTable, std::size(kProbewrightTable), false, record);
    yb_worker_register(kCarewrightTable, std::size(kCarewrightTable), false, record);
}

void drop(PSESS& s) {
    if (!s) return;
    yb_session_free(s);
    yb_free(s);
    s = nullptr;
}

// STUB_INFO on the peer session, under the peer service; the answer is recorded.
void ask_peer(PSESS peer) {
    const char* svc = getenv("KELNO_STUB_PEER_SERVICE");
    if (!yb_session_start_service(peer, svc && *svc ? svc : "serv_sn")) {
        append(g_name + ".trans", pid_text() + "\tPEER_STUB_INFO\t(service refused)");
        return;
    }
    PTRANS t = yb_trans_send(peer, "STUB_INFO", 1, 0, nullptr, nullptr, 1);
    if (!t) return;
    int last = 0;
    yb_trans_args row;
    if (row.read(t, &last, 8))
        append(g_name + ".trans",
               pid_text() + "\tPEER_STUB_INFO\t" + values_text(row.count, row.values, row.types));
    yb_trans_close(t);
    yb_session_close_service(peer);
}

// The remote address of the first session's socket, as "<pid>\tSOCKET1\tADDRESS:PORT" in
// <name>.sockets, so that a test sees whom the worker talks to (a relay's port, or the peer's).
void record_socket(PSESS s) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (!s->pconn || getpeername(s->pconn->sockfd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return;
    char ip[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a.sin_addr, ip, sizeof ip);
    append(g_name + ".sockets",
           pid_text() + "\tSOCKET1\t" + ip + ":" + std::to_string(ntohs(a.sin_port)));
}

int worker() {
    init_xerror();
    init_myenviron();
    PSESS s1 = yb_session_create_fromsockfd(0, 1);
    PSESS s2 = getenv("PSESS2_SHMID") ? yb_session_create_fromsockfd(2, 2) : nullptr;
    const char* app = dorv_app_dir();
    std::string log = std::string(app ? app : ".") + "/log";
    yb_log_init(log.c_str(), g_name.c_str(), 5, 1);
    uint32_t hostid = dorv_get_hostid();
    if (!s1 ||
        !init_network_with_ssl(hostid, 0, nullptr, "client.pem", "ca_list.pem", "dhparam.pem")) {
        drop(s2);
        drop(s1);
        return 1;
    }
    record_socket(s1);
    PSESS serving = s2 ? s2 : s1;
    PSESS peer = s2 ? s1 : nullptr;
    if (peer) ask_peer(peer);
    if (serving->status == SESS_SERVRECV && !yb_session_final_service_ack(serving)) {
        drop(s2);
        drop(s1);
        return 1;
    }
    if (g_name != "gadgetwright") {
        yb_trans_add("STUB_INFO", 1, stub_info);
        add_worker_trans();
        if (const char* more = getenv("KELNO_STUB_TRANS")) {
            std::string list = more;
            size_t start = 0;
            while (start < list.size()) {
                size_t comma = list.find(',', start);
                std::string one =
                    list.substr(start, comma == std::string::npos ? comma : comma - start);
                if (!one.empty()) yb_trans_add(one.c_str(), 1, record);
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
        }
        yb_trans_wait(serving, 1, nullptr);
    }
    drop(s2);
    drop(s1);
    yb_trans_freeall();
    // KELNO_STUB_WORKER_HOLD: the worker then holds like a run without a session, so that a
    // test can stop it while its parent waits for it.
    if (getenv("KELNO_STUB_WORKER_HOLD")) return hold();
    return 0;
}

// One client of the control pipe: its values, one line each, until it closes or the stop.
void pipe_client(int fd) {
    while (!g_term) {
        std::string line;
        int r = pipe_value_line(fd, 1, &line);
        if (!line.empty()) append(g_name + ".pipe.log", line);
        if (r == 0) break;
    }
    close(fd);
}

// Takes any number of clients, each on its own thread, until the stop.
void pipe_server(int listen_fd) {
    std::vector<std::thread> clients;
    while (!g_term) {
        int fd = ybp_pipe_accept(listen_fd, 100);
        if (fd >= 0) clients.emplace_back(pipe_client, fd);
    }
    for (auto& t : clients) t.join();
}

int launchwright(int argc, char** argv) {
    const char* app = dorv_app_dir();
    std::string pidfile = std::string(app ? app : ".") + "/temp/launchwright.pid";
    if (argc > 1 && strcmp(argv[1], "stop") == 0) {
        FILE* f = fopen(pidfile.c_str(), "r");
        long pid = 0;
        if (!f) return 1;
        bool ok = fscanf(f, "%ld", &pid) == 1;
        fclose(f);
        // Never a pid of 0 or below: kill would address a process group.
        if (!ok || pid <= 0) return 1;
        return kill(static_cast<pid_t>(pid), SIGTERM) == 0 ? 0 : 1;
    }
    std::string tmp = pidfile + ".tmp";
    FILE* f = fopen(tmp.c_str(), "w");
    if (!f) return 1;
    fprintf(f, "%d\n", getpid());
    if (fclose(f) != 0 || rename(tmp.c_str(), pidfile.c_str()) != 0) return 1;
    // Without its pipe (another launchwright of the folder serves it) it still holds and stops.
    char* pipe_name = dorv_launchwright_namedpipe();
    int listen_fd = -1;
    if (pipe_name && yb_npipe_create(pipe_name, &listen_fd) != 0) listen_fd = -1;
    std::thread server;
    if (listen_fd >= 0) server = std::thread(pipe_server, listen_fd);
    while (!g_term) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    if (listen_fd >= 0) {
        server.join();
        close(listen_fd);
        yb_npipe_delete(pipe_name);
    }
    yb_free(pipe_name);
    append(g_name + ".signals", pid_text() + "\t15");
    unlink(pidfile.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The main program answers SIGUSR1 by bringing its windows forward; its stand-in must
    // outlive the signal as it does.
    signal(SIGUSR1, SIG_IGN);
    struct sigaction sa {};
    sa.sa_handler = on_term;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    g_name = base_name(argv[0]);
    g_args.assign(argv, argv + argc);
    const char* dir = getenv("KELNO_STUB_DIR");
    const char* app = dorv_app_dir();
    g_dir = dir && *dir ? dir : std::string(app ? app : ".") + "/temp";
    mkdir(g_dir.c_str(), 0700);
    std::string line = pid_text();
    for (int i = 0; i < argc; ++i) line += std::string("\t") + argv[i];
    append(g_name + ".runs", line);
    if (g_name == "launchwright") return launchwright(argc, argv);
    if (getenv("PSESS_SHMID")) return worker();
    return hold();
}
