// TLS probes: a server and a client that put a TCP connection under the library's TLS layer,
// exchange lines, shut TLS down and start it again (also in a child that inherits the
// socket), and a reader of the session cache on disk.
//
//   yb_probe tls-serve APPDIR PORT COUNT [--expect ID] [--opts N] [--log L]
//     Accepts COUNT connections on 127.0.0.1:PORT one after another in the TLS server role with
//     the host files of APPDIR/security. Prints "ready PORT", then per connection
//     "handshake ok=.. v_cert=.. peer=.. resumed=.. session=HEX"; echoes every line back until
//     the client sends "bye"; a TLS shut-down by the client is answered and TLS restarted
//     ("restart ok=.. peer=.. resumed=.."). After COUNT connections it waits for each to end,
//     closes them and prints "done".
//   yb_probe tls-connect APPDIR PORT [--expect ID] [--opts N] [--session HEX] [--hold FILE]
//                        [--handover] [--fd FD] [--log L]
//     Client role. --session offers that session (64 hex digits) from the disk cache; --hold
//     keeps the connection open until FILE exists; --handover shuts TLS down after the first
//     echo and hands the socket to a child (tls-connect --fd) that starts TLS again.
//   yb_probe tls-cache-get APPDIR HEX
//     Reads a session from the disk cache: "session id=HEX master=HEX" or exit 1.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
#include "yb_conn.h"
#include "yb_env.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_net.h"
#include "yb_ssl.h"
#include "yb_time.h"

extern char** environ;

namespace {

constexpr int kIoSeconds = 30;
// Every probe ends by itself even when its peer never shows up.
constexpr unsigned kLifetimeSeconds = 120;

struct Opts {
    uint32_t expect = 0;
    int opts = 0;
    int log = 3;
    std::string session;
    std::string hold;
    bool handover = false;
    int fd = -1;
};

bool parse_opts(int argc, char** argv, int first, Opts* o) {
    for (int i = first; i < argc; ++i) {
        std::string a = argv[i];
        bool has = i + 1 < argc;
        if (a == "--expect" && has)
            o->expect = static_cast<uint32_t>(strtoul(argv[++i], nullptr, 10));
        else if (a == "--opts" && has)
            o->opts = static_cast<int>(strtol(argv[++i], nullptr, 0));
        else if (a == "--log" && has)
            o->log = atoi(argv[++i]);
        else if (a == "--session" && has)
            o->session = argv[++i];
        else if (a == "--hold" && has)
            o->hold = argv[++i];
        else if (a == "--fd" && has)
            o->fd = atoi(argv[++i]);
        else if (a == "--handover")
            o->handover = true;
        else
            return false;
    }
    return true;
}

bool unhex(const std::string& s, unsigned char* out, size_t n) {
    if (s.size() != 2 * n) return false;
    for (size_t i = 0; i < n; ++i) {
        unsigned v = 0;
        if (sscanf(s.c_str() + 2 * i, "%2x", &v) != 1) return false;
        out[i] = static_cast<unsigned char>(v);
    }
    return true;
}

// Log on standard error, the application directory recorded, the network started with this
// installation's key files.
bool start(const std::string& appdir, int level) {
    alarm(kLifetimeSeconds);
    yb_log_init(appdir.c_str(), "yb_probe", level, 0);
    set_app_dir(appdir.c_str());
    return init_network_with_ssl(0, 0, nullptr, "client.pem", "ca_list.pem", "dhparam.pem");
}

void print_handshake(const char* what, int ok, PCONN c) {
    std::string sid = c->ssl_session_id ? probe_hex(c->ssl_session_id, YB_SSL_SESSION_ID_LEN) : "";
    printf("%s ok=%d v_cert=%d peer=%u resumed=%d session=%s\n", what, ok, c->v_cert, c->hostid_r,
           ok && c->ssl ? static_cast<int>(SSL_session_reused(c->ssl)) : 0, sid.c_str());
    fflush(stdout);
}

bool wait_fd(int fd, short ev, uint64_t deadline) {
    for (;;) {
        uint64_t now = yb_time_tickcount();
        if (now >= deadline) return false;
        pollfd p{fd, ev, 0};
        int r = poll(&p, 1, static_cast<int>(deadline - now));
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return false;
    }
}

enum class Got { Line, Shutdown, Closed };

// One line from the TLS stream; Shutdown when the peer sent its close-notify.
Got read_line(PCONN c, std::string* pending, std::string* line) {
    uint64_t deadline = yb_time_tickcount() + kIoSeconds * 1000;
    for (;;) {
        size_t nl = pending->find('\n');
        if (nl != std::string::npos) {
            *line = pending->substr(0, nl);
            pending->erase(0, nl + 1);
            return Got::Line;
        }
        char buf[4096];
        int r = SSL_read(c->ssl, buf, sizeof buf);
        if (r > 0) {
            pending->append(buf, static_cast<size_t>(r));
            continue;
        }
        int e = SSL_get_error(c->ssl, r);
        if (e == SSL_ERROR_ZERO_RETURN) return Got::Shutdown;
        if ((e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) &&
            wait_fd(c->sockfd, e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline))
            continue;
        return Got::Closed;
    }
}

bool write_line(PCONN c, const std::string& text) {
    std::string s = text + "\n";
    uint64_t deadline = yb_time_tickcount() + kIoSeconds * 1000;
    size_t done = 0;
    while (done < s.size()) {
        int r = SSL_write(c->ssl, s.data() + done, static_cast<int>(s.size() - done));
        if (r > 0) {
            done += static_cast<size_t>(r);
            continue;
        }
        int e = SSL_get_error(c->ssl, r);
        if ((e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) &&
            wait_fd(c->sockfd, e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline))
            continue;
        return false;
    }
    return true;
}

void release(PCONN c) {
    conn_close(c);
    if (c->ssl_session) {
        SSL_SESSION_free(c->ssl_session);
        c->ssl_session = nullptr;
    }
    yb_conn_free(c);
}

// Serves lines until "bye" (true) or the end of the connection (false). A close-notify from
// the client is answered and TLS started again in the server role on the same socket.
bool serve(PCONN c, std::string* pending) {
    for (;;) {
        std::string line;
        Got g = read_line(c, pending, &line);
        if (g == Got::Closed) return false;
        if (g == Got::Shutdown) {
            if (!yb_conn_ssl_shutdown(c, 1)) return false;
            int ok = yb_ssl_restart(c, 1);
            print_handshake("restart", ok, c);
            if (!ok) return false;
            continue;
        }
        if (line == "bye") return true;
        if (!write_line(c, "echo " + line)) return false;
    }
}

int connect_to(int port) {
    int s = socket(AF_INET, SOCK_STREAM, 0);  // inheritable: a child may take it over
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(s);
        return -1;
    }
    return s;
}

}  // namespace

PROBE_COMMAND_NAMED(tls_serve, "tls-serve",
                    "APPDIR PORT COUNT [--expect ID] [--opts N] [--log L]") {
    Opts o;
    if (argc < 4 || !parse_opts(argc, argv, 4, &o)) return probe_usage(argv[0]);
    if (!start(argv[1], o.log)) return PROBE_FAILED;
    int ls = probe_listen_loopback(atoi(argv[2]), 16, SOCK_CLOEXEC);
    if (ls < 0) return PROBE_FAILED;
    sockaddr_in a{};
    socklen_t alen = sizeof a;
    getsockname(ls, reinterpret_cast<sockaddr*>(&a), &alen);
    printf("ready %d\n", ntohs(a.sin_port));
    fflush(stdout);

    struct Served {
        PCONN c;
        std::string pending;
    };
    std::vector<Served> open_conns;
    int count = atoi(argv[3]);
    for (int i = 0; i < count; ++i) {
        if (!wait_fd(ls, POLLIN, yb_time_tickcount() + 60000)) break;
        int fd = accept(ls, nullptr, nullptr);
        if (fd < 0) break;
        PCONN c = yb_conn_new();
        c->sockfd = fd;
        c->options = YB_CONN_SSL | YB_CONN_SSL_SERVER | o.opts;
        c->hostid_r = o.expect;
        int ok = yb_ssl_initialize(c);
        print_handshake("handshake", ok, c);
        Served s{c, ""};
        if (ok && serve(c, &s.pending)) {
            open_conns.push_back(std::move(s));
        } else {
            release(c);
        }
    }
    // The clients end their connections; each is closed here once its client has gone.
    for (Served& s : open_conns) {
        std::string line;
        while (read_line(s.c, &s.pending, &line) == Got::Line) {
        }
        release(s.c);
    }
    close(ls);
    printf("done\n");
    return PROBE_OK;
}

PROBE_COMMAND_NAMED(tls_connect, "tls-connect",
                    "APPDIR PORT [--expect ID] [--opts N] [--session HEX] [--hold FILE] "
                    "[--handover] [--fd FD] [--log L]") {
    Opts o;
    if (argc < 3 || !parse_opts(argc, argv, 3, &o)) return probe_usage(argv[0]);
    if (!start(argv[1], o.log)) return PROBE_FAILED;
    int fd = o.fd >= 0 ? o.fd : connect_to(atoi(argv[2]));
    if (fd < 0) return PROBE_FAILED;
    PCONN c = yb_conn_new();
    c->sockfd = fd;
    c->options = YB_CONN_SSL | YB_CONN_SSL_CLIENT | o.opts;
    // The server's id is known to the test when it passes --expect; 0 accepts any host.
    c->hostid_r = o.expect;
    if (!o.session.empty()) {
        c->ssl_session_id = static_cast<uint8_t*>(yb_malloc(YB_SSL_SESSION_ID_BLOCK));
        memset(c->ssl_session_id, 0, YB_SSL_SESSION_ID_BLOCK);
        if (!unhex(o.session, c->ssl_session_id, YB_SSL_SESSION_ID_LEN)) {
            release(c);
            return probe_usage(argv[0]);
        }
    }
    // A child that inherited the socket starts TLS again as a client, as a handed-over
    // connection's first write does.
    int ok = o.fd >= 0 ? yb_ssl_restart(c, 0) : yb_ssl_initialize(c);
    print_handshake("handshake", ok, c);
    if (!ok) {
        release(c);
        return PROBE_FAILED;
    }
    std::string pending, line;
    bool good = write_line(c, "ping " + std::to_string(getpid())) &&
                read_line(c, &pending, &line) == Got::Line;
    printf("%s\n", good ? line.c_str() : "no echo");
    fflush(stdout);

    int rc = good ? PROBE_OK : PROBE_FAILED;
    if (good && o.handover) {
        if (!yb_conn_ssl_shutdown(c, 1) || !yb_conn_ssl_close(c, 0)) {
            printf("shutdown failed\n");
            release(c);
            return PROBE_FAILED;
        }
        printf("shutdown ok\n");
        fflush(stdout);
        std::string sid = probe_hex(c->ssl_session_id, YB_SSL_SESSION_ID_LEN);
        std::string fds = std::to_string(fd), ex = std::to_string(c->hostid_r);
        std::vector<std::string> args = {
            "/proc/self/exe", "tls-connect", argv[1],    "0", "--fd",  fds,
            "--session",      sid,           "--expect", ex,  "--log", std::to_string(o.log)};
        std::vector<char*> av;
        for (auto& s : args) av.push_back(s.data());
        av.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawn(&pid, av[0], nullptr, nullptr, av.data(), environ) != 0) {
            release(c);
            return PROBE_FAILED;
        }
        int st = 0;
        waitpid(pid, &st, 0);
        rc = WIFEXITED(st) ? WEXITSTATUS(st) : PROBE_FAILED;
        printf("child status %d\n", rc);
        // The child owns the connection now; closing here releases this process's
        // descriptor, context and kept session only.
    } else if (good) {
        good = write_line(c, "bye");
        if (!o.hold.empty()) {
            for (int i = 0; i < 600 && access(o.hold.c_str(), F_OK) != 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    release(c);
    return rc;
}

PROBE_COMMAND_NAMED(tls_cache_get, "tls-cache-get", "APPDIR HEX") {
    unsigned char id[YB_SSL_SESSION_ID_LEN];
    if (argc != 3 || !unhex(argv[2], id, sizeof id)) return probe_usage(argv[0]);
    if (!start(argv[1], 3)) return PROBE_FAILED;
    SSL_SESSION* s = yb_ssl_get_session(id);
    if (!s) return PROBE_FAILED;
    unsigned int len = 0;
    const unsigned char* sid = SSL_SESSION_get_id(s, &len);
    unsigned char master[SSL_MAX_MASTER_KEY_LENGTH];
    size_t mlen = SSL_SESSION_get_master_key(s, master, sizeof master);
    printf("session id=%s master=%s\n", probe_hex(sid, len).c_str(),
           probe_hex(master, mlen).c_str());
    SSL_SESSION_free(s);
    return PROBE_OK;
}

// conn-echo --tls SECURITYDIR: the installation whose security folder is SECURITYDIR becomes
// this process's, and the echo server takes the TLS server role requiring a client
// certificate from that folder's CA. It accepts any host id: an echo server serves whatever
// installation a test brings and knows no id to expect. Connection options to use, or -1.
int probe_tls_echo_options(const char* securitydir) {
    std::string dir = securitydir ? securitydir : "";
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    size_t slash = dir.rfind('/');
    std::string base = slash == std::string::npos ? dir : dir.substr(slash + 1);
    std::string app = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
    if (base != "security") return -1;
    if (!set_app_dir(app.c_str()) || !init_ssl(nullptr, "client.pem", "ca_list.pem", "dhparam.pem"))
        return -1;
    return YB_CONN_SSL | YB_CONN_SSL_SERVER;
}
