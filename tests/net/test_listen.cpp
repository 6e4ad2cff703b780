// Request listener and session pipe: binding with port stepping, a listener process
// (yb_probe listen-serve) serving several loopback clients in connected mode, each on its own
// thread, its refusals beyond its bound of sessions, a hand-over during a transaction, and the
// raw pipe.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "netsupport.h"
#include "testsupport.h"
#include "yb_conn.h"
#include "yb_listen.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_sess.h"
#include "yb_trans.h"
#include "yb_xerror.h"

namespace {

void start_library() {
    kt::start_library("test_listen");
}
using kt::drop;
using kt::ping;

// A socket bound to port on every local address and listening; -1 when the port is taken. It
// sets SO_REUSEADDR so that it may bind beside a shared hold of the test's own.
int occupy(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 1) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

struct Occupied {
    std::vector<int> fds;
    ~Occupied() { release(); }
    void release() {
        for (int fd : fds) close(fd);
        fds.clear();
    }
};

// Ports base .. base + YB_LISTEN_BIND_TRIES, each under a shared hold for the life of the
// object: the listener's bind (with SO_REUSEADDR) and occupy() may take one beside its hold,
// no other program can. base is -1 when no such range was found.
struct HeldRange {
    int base = -1;
    std::vector<std::unique_ptr<kt::HeldPort>> ports;
};

HeldRange held_range() {
    HeldRange r;
    for (int attempt = 0; attempt < 50 && r.base < 0; ++attempt) {
        r.ports.clear();
        r.ports.push_back(std::make_unique<kt::HeldPort>(0, true));
        const int p = r.ports[0]->port();
        if (p + YB_LISTEN_BIND_TRIES > YB_LISTEN_MAX_PORT) continue;
        bool all = true;
        for (int i = 1; i <= YB_LISTEN_BIND_TRIES && all; ++i) {
            r.ports.push_back(std::make_unique<kt::HeldPort>(p + i, true));
            all = r.ports.back()->held();
        }
        if (all) r.base = p;
    }
    return r;
}

TEST(ListenBind, StepsOverPortsInUse) {
    start_library();
    HeldRange range = held_range();
    const int base = range.base;
    ASSERT_GT(base, 0);
    Occupied taken;
    for (int i = 0; i < 4; ++i) taken.fds.push_back(occupy(base + i));
    int port = base;
    int fd = yb_session_wait_requests_bind(&port);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(port, base + 4);
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    close(fd);

    for (int i = 4; i <= YB_LISTEN_BIND_TRIES; ++i) taken.fds.push_back(occupy(base + i));
    port = base;
    EXPECT_EQ(yb_session_wait_requests_bind(&port), -1);
    EXPECT_EQ(port, base);
    EXPECT_EQ(yb_session_wait_requests_bind(nullptr), -1);
}

TEST(ListenBind, NeverAboveTheLastPort) {
    start_library();
    Occupied taken;
    int fd = occupy(YB_LISTEN_MAX_PORT);
    if (fd < 0) GTEST_SKIP() << "port 65533 is in use on this machine";
    taken.fds.push_back(fd);
    int port = YB_LISTEN_MAX_PORT;
    EXPECT_EQ(yb_session_wait_requests_bind(&port), -1);
}

// ---- A listener process and its clients
// ----------------------------------------------------------

// The listener listens on a port it picks and reports.
struct Server {
    kt::Child child;
    int port = -1;
    explicit Server(std::vector<std::string> extra) : child(args(std::move(extra))) {
        start_library();
        port = kt::ready_port(child.read_line());
        ready = port > 0;
    }
    static std::vector<std::string> args(std::vector<std::string> extra) {
        std::vector<std::string> a = {
            kt::program("yb_probe"), "listen-serve", "0", "31", "41", "--login",
            "unused:unused"};
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }
    bool alive() { return kill(child.pid(), 0) == 0; }
    bool ready = false;
};

// A client session outside the table with the service started, or null.
PSESS client(int port, const char* service = "serv_probe") {
    PSESS s = yb_session_open(0, 0, nullptr, "127.0.0.1", port, nullptr, nullptr, 0);
    if (!s) return nullptr;
    s->pconn->timer = 10;
    if (!yb_session_start_service(s, service)) {
        drop(s);
        return nullptr;
    }
    return s;
}

uint32_t call_fork(PSESS s) {
    PTRANS t = yb_trans_send(s, "FORK", 1, 0, nullptr, nullptr, 1);
    if (!t) return 0;
    uint32_t pid = 0;
    {
        yb_trans_args got;
        int last = 0;
        if (got.read(t, &last, 4) && got.count == 1 && got.types[0] == YB_UINT4)
            pid = *static_cast<uint32_t*>(got.values[0]);
    }
    yb_trans_close(t);
    return pid;
}

std::vector<uint32_t> answer(uint32_t arg, int pid) {
    return {arg, static_cast<uint32_t>(pid)};
}

TEST(Listener, ServesSeveralClientsInConnectedMode) {
    Server srv({});
    ASSERT_TRUE(srv.ready);
    const int pid = srv.child.pid();
    PSESS a = client(srv.port), b = client(srv.port), c = client(srv.port);
    ASSERT_TRUE(a && b && c);
    // Transactions in turn on sessions that all stay open.
    EXPECT_EQ(ping(a, 1), answer(1, pid));
    EXPECT_EQ(ping(b, 2), answer(2, pid));
    EXPECT_EQ(ping(c, 3), answer(3, pid));
    EXPECT_EQ(ping(b, 4), answer(4, pid));
    EXPECT_EQ(ping(a, 5), answer(5, pid));
    // A closed session leaves the others served, and a new client is taken on.
    drop(b);
    EXPECT_EQ(ping(c, 6), answer(6, pid));
    PSESS d = client(srv.port);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(ping(d, 7), answer(7, pid));
    EXPECT_EQ(ping(a, 8), answer(8, pid));
    drop(a);
    drop(c);
    drop(d);
    EXPECT_TRUE(srv.alive());
}

TEST(Listener, RefusesAServiceItDoesNotOffer) {
    Server srv({});
    ASSERT_TRUE(srv.ready);
    EXPECT_EQ(client(srv.port, "serv_other"), nullptr);
    PSESS a = client(srv.port);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(ping(a, 1), answer(1, srv.child.pid()));
    drop(a);
}

TEST(Listener, HandsASessionOverDuringATransaction) {
    Server srv({});
    ASSERT_TRUE(srv.ready);
    const int pid = srv.child.pid();
    PSESS a = client(srv.port), b = client(srv.port);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(call_fork(b), static_cast<uint32_t>(pid));
    // The listener dropped b's session without a packet: b's next transactions reach the child.
    std::vector<uint32_t> r = ping(b, 9);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0], 9u);
    EXPECT_NE(r[1], static_cast<uint32_t>(pid));
    EXPECT_EQ(ping(b, 10), answer(10, static_cast<int>(r[1])));
    EXPECT_EQ(ping(a, 11), answer(11, pid));
    drop(b);
    EXPECT_EQ(ping(a, 12), answer(12, pid));
    drop(a);
}

// A plain TCP connection to 127.0.0.1:port that sends nothing; true when the server closes it
// within 5 s.
bool closed_by_server(int port) {
    int fd = kt::connect_loopback(port);
    if (fd < 0) return false;
    bool closed = false;
    pollfd p{fd, POLLIN, 0};
    char c;
    if (poll(&p, 1, 5000) == 1) {
        ssize_t n = recv(fd, &c, 1, 0);
        closed = n == 0 || (n < 0 && errno == ECONNRESET);
    }
    close(fd);
    return closed;
}

TEST(Listener, ServesEachSessionOnAThreadOfItsOwnUpToItsBound) {
    Server srv({"--max-sessions", "2"});
    ASSERT_TRUE(srv.ready);
    const int pid = srv.child.pid();
    const int idle_threads = kt::proc_entries(pid, "task");
    PSESS a = client(srv.port), b = client(srv.port);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(idle_threads + 2, kt::proc_entries(pid, "task"));
    // A third connection is closed at once, and the two sessions are still served.
    EXPECT_TRUE(closed_by_server(srv.port));
    EXPECT_EQ(client(srv.port), nullptr);
    EXPECT_EQ(ping(a, 1), answer(1, pid));
    EXPECT_EQ(ping(b, 2), answer(2, pid));
    // A session that ends frees its place (its thread ends just after the closing exchange).
    drop(a);
    PSESS c = nullptr;
    for (int i = 0; i < 50 && !c; ++i) {
        c = client(srv.port);
        if (!c) usleep(100 * 1000);
    }
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(ping(c, 3), answer(3, pid));
    EXPECT_EQ(ping(b, 4), answer(4, pid));
    drop(b);
    drop(c);
    EXPECT_TRUE(srv.alive());
}

TEST(Listener, RefusedConnectionsLeaveNoDescriptorBehind) {
    Server srv({"--max-sessions", "0"});
    ASSERT_TRUE(srv.ready);
    // A first refusal before the count: what the server opens once, on its first refusal or
    // late in its start (its log file), is not counted as left behind.
    ASSERT_TRUE(closed_by_server(srv.port));
    const int before = kt::proc_entries(srv.child.pid(), "fd");
    ASSERT_GT(before, 0);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(closed_by_server(srv.port)) << i;
    EXPECT_EQ(kt::proc_entries(srv.child.pid(), "fd"), before);
    EXPECT_TRUE(srv.alive());
}

// ---- Pipe --------------------------------------------------------------------------------------

// A session record on one end of a socket pair; the test holds the other end.
struct Piped {
    PSESS s = nullptr;
    int peer = -1;
    Piped() {
        start_library();
        int sv[2];
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
        s = yb_session_new(nullptr, nullptr, 0, nullptr, nullptr, 0);
        s->pconn = yb_conn_new();
        s->pconn->sockfd = sv[0];
        s->pconn->status = CONN_CONNECTED;
        // Released from SESS_CREATED: the connection goes with the record.
        s->status = SESS_CREATED;
        peer = sv[1];
    }
    ~Piped() {
        if (s && s->pconn) s->pconn->options |= YB_CONN_NO_CLOSE;
        drop(s);
        if (peer >= 0) close(peer);
    }
};

std::string random_bytes(size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        s[i] = static_cast<char>(seed >> 16);
    }
    return s;
}

// Writes data on one end while reading as much from the other; what was read.
std::string through(int from, int to, const std::string& data) {
    std::thread w([&] {
        size_t done = 0;
        while (done < data.size()) {
            ssize_t n = send(from, data.data() + done, data.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return;
            done += static_cast<size_t>(n);
        }
    });
    std::string got;
    char buf[8192];
    while (got.size() < data.size()) {
        pollfd p{to, POLLIN, 0};
        if (poll(&p, 1, 5000) != 1) break;
        ssize_t n = recv(to, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    w.join();
    return got;
}

bool at_eof(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 5000) != 1) return false;
    char c;
    return recv(fd, &c, 1, 0) == 0;
}

TEST(SessionPipe, CopiesBothWaysUntilEitherSideCloses) {
    for (int closer = 0; closer < 2; ++closer) {
        Piped owner, provider;
        int result = -1;
        std::thread t([&] { result = yb_session_pipe_sessions(owner.s, provider.s); });
        std::string up = random_bytes(300000, 1), down = random_bytes(70000, 2);
        EXPECT_EQ(through(owner.peer, provider.peer, up), up);
        EXPECT_EQ(through(provider.peer, owner.peer, down), down);
        Piped& gone = closer == 0 ? owner : provider;
        Piped& other = closer == 0 ? provider : owner;
        close(gone.peer);
        gone.peer = -1;
        t.join();
        EXPECT_EQ(result, 1) << closer;
        EXPECT_EQ(owner.s->pconn, nullptr);
        EXPECT_EQ(provider.s->pconn, nullptr);
        EXPECT_TRUE(at_eof(other.peer)) << closer;
    }
}

TEST(SessionPipe, RefusesMissingConnections) {
    Piped a;
    PSESS bare = yb_session_new(nullptr, nullptr, 0, nullptr, nullptr, 0);
    EXPECT_EQ(yb_session_pipe_sessions(a.s, bare), 0);
    EXPECT_EQ(yb_session_pipe_sessions(a.s, a.s), 0);
    EXPECT_EQ(yb_session_pipe_sessions(nullptr, a.s), 0);
    EXPECT_NE(a.s->pconn, nullptr);
    drop(bare);
}

}  // namespace
