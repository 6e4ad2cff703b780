// The connector's hand-over, played for the workers' tests.
//
//   yb_probe hand-worker PORT PROGRAM GROUPID MODE --tls SECDIR [--peer HOST:PORT:HOSTID]
//                        [--bin DIR]
//     Mode 0 first opens the peer session (TLS client to HOST:PORT, whose certificate must name
//     HOSTID; no service). Then listens on 127.0.0.1:PORT ("ready PORT"), takes one session and
//     its service request ("service NAME"); the service must be PROGRAM's and allowed to the
//     mode (modes 0 and 1: serv_fs, serv_sn; mode 3: every worker's), else exit 1. Starts
//     DIR/PROGRAM (DIR: this program's folder by default) with the connector's arguments and
//     sessions (mode 0: the peer on descriptor 0, the requester on descriptor 2; else the
//     requester on descriptor 0): "worker PID", then "exit STATUS" when it ends; exit 0 when
//     STATUS is 0. Signal 15 is passed on to the worker.
// YB_PROBE_LEVEL sets the log level (lines go to standard error).
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "probe.h"
#include "probe_net.h"
#include "yb_fork.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_net.h"
#include "yb_sess.h"
#include "yb_xerror.h"

namespace {

struct Service {
    const char* name;
    const char* program;
    bool with_mode;  // the mode follows the group id on the command line
};

// The connector's service table.
const Service kServices[] = {
    {"serv_scan", "probewright", false}, {"serv_fs", "filewright", true},
    {"serv_sn", "vaultwright", true},    {"serv_mt", "carewright", false},
    {"serv_dev", "gadgetwright", false},
};

bool allowed(unsigned mode, const std::string& service) {
    if (mode == 3) return true;
    if (mode == 0 || mode == 1) return service == "serv_fs" || service == "serv_sn";
    return false;
}

volatile sig_atomic_t g_worker = 0;

void pass_term(int) {
    if (g_worker > 0) kill(g_worker, SIGTERM);
}

void drop(PSESS& s) {
    if (!s) return;
    yb_session_free(s);
    yb_free(s);
    s = nullptr;
}

std::string own_folder() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    buf[n] = '\0';
    std::string p = buf;
    return p.substr(0, p.rfind('/'));
}

}  // namespace

PROBE_COMMAND_NAMED(hand_worker, "hand-worker",
                    "PORT PROGRAM GROUPID MODE --tls SECDIR [--peer HOST:PORT:HOSTID] [--bin DIR]") {
    if (argc < 5) return probe_usage("hand-worker");
    const int port = atoi(argv[1]);
    const std::string program = argv[2], groupid = argv[3], mode_text = argv[4];
    std::string secdir, peer, bin = own_folder();
    for (int i = 5; i < argc; ++i) {
        std::string a = argv[i];
        if (i + 1 >= argc) return probe_usage("hand-worker");
        if (a == "--tls")
            secdir = argv[++i];
        else if (a == "--peer")
            peer = argv[++i];
        else if (a == "--bin")
            bin = argv[++i];
        else
            return probe_usage("hand-worker");
    }
    const unsigned mode = static_cast<unsigned>(strtoul(mode_text.c_str(), nullptr, 10));
    if (secdir.empty() || (mode == 0 && peer.empty())) return probe_usage("hand-worker");
    const Service* svc = nullptr;
    for (const Service& s : kServices)
        if (program == s.program) svc = &s;
    if (!svc) {
        fprintf(stderr, "no service starts %s\n", program.c_str());
        return PROBE_USAGE;
    }
    const char* level = getenv("YB_PROBE_LEVEL");
    yb_log_init(".", "hand_worker", level ? atoi(level) : 1, 0);
    init_xerror();
    if (!probe_init_network(secdir, probe_cert_hostid(secdir), 0)) {
        fprintf(stderr, "network start failed\n");
        return PROBE_FAILED;
    }
    PSESS peer_sess = nullptr;
    if (mode == 0) {
        size_t c1 = peer.find(':'), c2 = peer.rfind(':');
        if (c1 == std::string::npos || c1 == c2) return probe_usage("hand-worker");
        std::string host = peer.substr(0, c1);
        int peer_port = atoi(peer.substr(c1 + 1, c2 - c1 - 1).c_str());
        uint32_t peer_id = static_cast<uint32_t>(strtoul(peer.substr(c2 + 1).c_str(), nullptr, 10));
        peer_sess = yb_session_open(0, peer_id, nullptr, host.c_str(), peer_port, nullptr, nullptr,
                                    YB_CONN_SSL);
        if (!peer_sess) {
            printf("error peer session\n");
            return PROBE_FAILED;
        }
    }
    int lfd = probe_listen_loopback(port, 4, SOCK_CLOEXEC);
    if (lfd < 0) {
        drop(peer_sess);
        printf("error cannot listen on %d\n", port);
        return PROBE_FAILED;
    }
    printf("ready %d\n", probe_bound_port(lfd));
    fflush(stdout);
    // The requester comes within a minute or not at all.
    pollfd p{lfd, POLLIN, 0};
    int fd = poll(&p, 1, 60000) == 1 ? accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC) : -1;
    close(lfd);
    if (fd < 0) {
        drop(peer_sess);
        printf("error no session\n");
        return PROBE_FAILED;
    }
    PSESS s = yb_session_open_passive(0, fd, port, 30, YB_CONN_SSL | YB_CONN_SSL_SERVER);
    char name[YB_SESS_SERVICE_BUFSZ] = {};
    if (!s || !yb_session_provide_service(s, name)) {
        if (s) drop(s);
        drop(peer_sess);
        printf("error no service request\n");
        return PROBE_FAILED;
    }
    printf("service %s\n", name);
    fflush(stdout);
    if (svc->name != std::string(name) || !allowed(mode, name)) {
        drop(s);
        drop(peer_sess);
        return PROBE_FAILED;
    }
    std::string path = bin + "/" + program;
    std::vector<std::string> args = {program, groupid};
    if (svc->with_mode) args.push_back(mode_text);
    std::vector<char*> av;
    for (auto& a : args) av.push_back(a.data());
    av.push_back(nullptr);
    struct sigaction sa {};
    sa.sa_handler = pass_term;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    int pid = mode == 0 ? forkserv2(peer_sess, s, path.c_str(), av.data(),
                                    static_cast<int>(av.size()), 0, 0)
                        : forkserv(s, path.c_str(), av.data(), static_cast<int>(av.size()), 0, 0);
    if (pid <= 0) {
        drop(s);
        drop(peer_sess);
        printf("error cannot start %s\n", path.c_str());
        return PROBE_FAILED;
    }
    g_worker = pid;
    printf("worker %d\n", pid);
    fflush(stdout);
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    g_worker = 0;
    int status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    printf("exit %d\n", status);
    fflush(stdout);
    drop(s);
    drop(peer_sess);
    return status == 0 ? PROBE_OK : PROBE_FAILED;
}
