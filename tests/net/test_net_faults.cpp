// The network layers under the faults a network gives them, injected through the socket-call
// table (ybp_net_calls) on loopback sessions, with no namespace or cut link: interrupted calls
// and short sends change nothing of what arrives, a reset fails the transfer at once, an
// interrupted connect still connects, a connection gone before its accept leaves the listener
// waiting for the next one, and the platform's accept never returns EINTR. Each call of the
// table, armed by its name as a scene arms it (KELNO_FAULT), fires once at the call it names.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "test_sess_fixture.h"
#include "testsupport.h"
#include "yb_conn.h"
#include "yb_fault.h"
#include "yb_log.h"
#include "ybp_net.h"

namespace {

enum Call { RECV, SENDMSG, CONNECT, ACCEPT };

// The calls first..last (from 1) of one kind on one socket (-1: any) fail with err; err 0 is a
// short send (half the bytes, at least one).
struct Fault {
    Call call;
    int fd;
    int first, last;
    int err;
};
Fault g_fault;
std::atomic<int> g_seen{0};
std::atomic<int> g_hit{0};

bool hit(Call call, int fd) {
    if (g_fault.call != call || (g_fault.fd >= 0 && g_fault.fd != fd)) return false;
    const int n = ++g_seen;
    if (n < g_fault.first || n > g_fault.last) return false;
    ++g_hit;
    return true;
}

ssize_t fault_recv(int fd, void* buf, size_t len, int flags) {
    if (hit(RECV, fd)) {
        errno = g_fault.err;
        return -1;
    }
    return ::recv(fd, buf, len, flags);
}

ssize_t fault_sendmsg(int fd, const msghdr* msg, int flags) {
    if (!hit(SENDMSG, fd)) return ::sendmsg(fd, msg, flags);
    if (g_fault.err) {
        errno = g_fault.err;
        return -1;
    }
    size_t total = 0;
    for (size_t i = 0; i < msg->msg_iovlen; ++i) total += msg->msg_iov[i].iov_len;
    size_t room = total > 1 ? total / 2 : total;
    std::vector<iovec> part;
    for (size_t i = 0; i < msg->msg_iovlen && room > 0; ++i) {
        iovec v = msg->msg_iov[i];
        v.iov_len = std::min(v.iov_len, room);
        room -= v.iov_len;
        part.push_back(v);
    }
    msghdr m = *msg;
    m.msg_iov = part.data();
    m.msg_iovlen = part.size();
    return ::sendmsg(fd, &m, flags);
}

// An interrupted connect of a non-blocking socket: the system goes on connecting in the
// background, the call says EINTR.
int fault_connect(int fd, const sockaddr* addr, socklen_t len) {
    const int r = ::connect(fd, addr, len);
    if (!hit(CONNECT, fd) || (r != 0 && errno != EINPROGRESS)) return r;
    errno = g_fault.err;
    return -1;
}

int fault_accept4(int fd, sockaddr* addr, socklen_t* len, int flags) {
    if (hit(ACCEPT, fd)) {
        errno = g_fault.err;
        return -1;
    }
    return ::accept4(fd, addr, len, flags);
}

struct Armed {
    explicit Armed(const Fault& f) {
        g_fault = f;
        g_seen = 0;
        g_hit = 0;
        ybp_net_calls.recv = fault_recv;
        ybp_net_calls.sendmsg = fault_sendmsg;
        ybp_net_calls.connect = fault_connect;
        ybp_net_calls.accept4 = fault_accept4;
    }
    ~Armed() { ybp_net_calls_reset(); }
};

std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 131 + i / 7);
    return s;
}

// 1 MiB written on the client's connection and read on the server's, each on its thread, with
// the fault armed on the side the case names: what arrived, and whether each side succeeded.
TEST(NetFaults, TransferThroughInterruptionsShortSendsAndResets) {
    const struct {
        const char* what;
        Call call;
        bool on_server;
        int first, last, err;
        bool delivered;
    } cases[] = {
        {"interrupted receives", RECV, true, 1, 6, EINTR, true},
        {"interrupted sends", SENDMSG, false, 1, 6, EINTR, true},
        {"short sends", SENDMSG, false, 1, 40, 0, true},
        {"a reset on receive", RECV, true, 3, 1 << 30, ECONNRESET, false},
        {"a reset on send", SENDMSG, false, 2, 1 << 30, ECONNRESET, false},
    };
    const std::string data = pattern(1 << 20);
    for (const auto& c : cases) {
        kt::Pair p;
        ASSERT_TRUE(p.client && p.server) << c.what;
        PCONN wc = p.client->pconn, rc = p.server->pconn;
        // A side whose peer fails gives up within its own bound, not the default one.
        wc->timer = rc->timer = 3;
        Armed armed({c.call, c.on_server ? rc->sockfd : wc->sockfd, c.first, c.last, c.err});
        const auto start = std::chrono::steady_clock::now();
        int wrote = 0;
        std::thread writer([&] {
            wrote = yb_conn_write(wc, data.data(), static_cast<int>(data.size())) &&
                    yb_conn_write_flush(wc);
        });
        std::string got(data.size(), '\0');
        const int read = yb_conn_read(rc, got.data(), static_cast<int>(got.size()),
                                      static_cast<int>(got.size()));
        writer.join();
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_GT(g_hit.load(), 0) << c.what << ": the fault was met";
        if (c.delivered) {
            EXPECT_EQ(read, static_cast<int>(data.size())) << c.what;
            EXPECT_TRUE(wrote) << c.what;
            EXPECT_TRUE(got == data) << c.what << ": the bytes arrived whole and in order";
        } else {
            EXPECT_FALSE(read > 0 && wrote) << c.what << ": the transfer fails";
            EXPECT_LT(took, std::chrono::seconds(10)) << c.what << ": within the bound";
        }
    }
}

// An interrupted connect goes on in the background: the open waits for it and connects.
TEST(NetFaults, AnInterruptedConnectStillConnects) {
    Armed armed({CONNECT, -1, 1, 1, EINTR});
    kt::Pair p;
    EXPECT_EQ(g_hit.load(), 1);
    ASSERT_TRUE(p.client && p.server);
    EXPECT_TRUE(p.serve("serv_fault"));
}

// A connection that goes away between the listener's wakeup and its accept (or an interrupted
// accept) is none: the passive open goes on waiting and takes the next one.
TEST(NetFaults, AFailedAcceptLeavesThePassiveOpenWaiting) {
    for (int err : {ECONNABORTED, EINTR}) {
        kt::HeldPort held(0, true);
        const int port = held.port();
        Armed armed({ACCEPT, -1, 1, 1, err});
        PCONN server = nullptr;
        std::thread t([&] { server = yb_conn_open_passive(0, port, 10, 0); });
        PCONN client = yb_conn_open(0, 0, nullptr, "127.0.0.1", port, YB_CONN_USE_TIMER);
        t.join();
        EXPECT_EQ(g_hit.load(), 1) << strerror(err);
        EXPECT_TRUE(client && server) << strerror(err);
        for (PCONN c : {client, server}) {
            if (!c) continue;
            c->options |= YB_CONN_NO_CLOSE;
            conn_close(c);
            yb_conn_free(c);
        }
    }
}

// The platform's accept retries an interruption itself: its callers never see EINTR.
TEST(NetFaults, ThePlatformAcceptRetriesAnInterruption) {
    kt::Listener l;
    const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(l.port));
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    Armed armed({ACCEPT, l.fd, 1, 2, EINTR});
    const int s = ybp_net_accept(l.fd, nullptr, nullptr);
    EXPECT_GE(s, 0) << strerror(errno);
    EXPECT_EQ(g_hit.load(), 2);
    if (s >= 0) close(s);
    close(client);
}

// Each socket call of the table, armed by its name in the fault seam's one format, fails at
// its second call with the errno named, once: the calls before and after it go through.
TEST(NetFaults, EachSocketCallArmedByNameFires) {
    kt::Listener l;
    const sockaddr_in to = kt::loopback_addr(l.port);
    const auto* addr = reinterpret_cast<const sockaddr*>(&to);
    const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(connect(client, addr, sizeof to), 0);
    const int server = l.accept_fd();
    ASSERT_GE(server, 0);
    ASSERT_EQ(send(client, "abc", 3, 0), 3);
    // A datagram socket and its receiver on loopback, for sendto.
    const int dgram = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int sink = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in sink_at = kt::loopback_addr(0);
    ASSERT_EQ(bind(sink, reinterpret_cast<sockaddr*>(&sink_at), sizeof sink_at), 0);
    socklen_t sink_len = sizeof sink_at;
    getsockname(sink, reinterpret_cast<sockaddr*>(&sink_at), &sink_len);
    // Three connections waiting on the listener, for accept.
    std::vector<int> waiting;
    for (int i = 0; i < 3; ++i) {
        waiting.push_back(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        ASSERT_EQ(connect(waiting.back(), addr, sizeof to), 0);
    }
    std::vector<int> opened;
    char byte = 'x';
    iovec iov{&byte, 1};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    const struct {
        const char* call;
        std::function<long()> run;  // one call through the table: its result
    } cases[] = {
        {"recv", [&] { return long(ybp_net_calls.recv(server, &byte, 1, 0)); }},
        {"send", [&] { return long(ybp_net_calls.send(client, "x", 1, MSG_NOSIGNAL)); }},
        {"sendmsg", [&] { return long(ybp_net_calls.sendmsg(client, &msg, MSG_NOSIGNAL)); }},
        {"sendto",
         [&] {
             return long(ybp_net_calls.sendto(dgram, "x", 1, 0,
                                              reinterpret_cast<sockaddr*>(&sink_at),
                                              sizeof sink_at));
         }},
        {"accept",
         [&] {
             const int s = ybp_net_calls.accept4(l.fd, nullptr, nullptr, SOCK_CLOEXEC);
             if (s >= 0) opened.push_back(s);
             return long(s);
         }},
        {"connect",
         [&] {
             const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
             opened.push_back(s);
             return long(ybp_net_calls.connect(s, addr, sizeof to));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        ASSERT_EQ(yb_fault_arm_socket((std::string(c.call) + ":2:ECONNRESET").c_str()), 1);
        EXPECT_GE(c.run(), 0) << strerror(errno);
        errno = 0;
        EXPECT_EQ(c.run(), -1);
        EXPECT_EQ(errno, ECONNRESET);
        EXPECT_EQ(yb_fault_socket_fired(), 1);
        EXPECT_GE(c.run(), 0) << strerror(errno);
        EXPECT_EQ(yb_fault_socket_fired(), 1);
    }
    // n = 0 disarms: the table holds the system's calls again.
    ASSERT_EQ(yb_fault_arm_socket("recv:0:EIO"), 1);
    EXPECT_EQ(ybp_net_calls.recv, &::recv);
    EXPECT_EQ(ybp_net_calls.connect, &::connect);
    // What the format does not know arms nothing.
    for (const char* bad : {"recv:1:ENOTANERRNO", "recv:x:EIO", "write:1:EIO", "recv:1:short",
                            "bind:1:EIO"})
        EXPECT_EQ(yb_fault_arm_socket(bad), 0) << bad;
    for (int fd : opened) close(fd);
    for (int fd : waiting) close(fd);
    for (int fd : {client, server, dgram, sink}) close(fd);
}

// KELNO_FAULT arms a socket call for the program it names only, and the log says when the
// fault is armed and when it fires: the gateway discovery's datagram then fails as it says.
TEST(NetFaults, TheEnvironmentArmsASocketCallForTheProgramItNames) {
    for (const bool ours : {true, false}) {
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(out[0]);
            dup2(out[1], STDERR_FILENO);  // the log without a file writes there
            yb_log_init(".", "faultchild", 1, 0);
            yb_log_setlevel(1);
            const std::string spec = std::string("sendto:1:ENETUNREACH::") +
                                     (ours ? program_invocation_short_name : "another");
            setenv("KELNO_FAULT", spec.c_str(), 1);
            yb_fault_from_env();
            const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            const sockaddr_in at = kt::loopback_addr(9);
            const ssize_t n = ybp_net_calls.sendto(s, "x", 1, 0,
                                                   reinterpret_cast<const sockaddr*>(&at), sizeof at);
            _exit(n < 0 && errno == ENETUNREACH ? 1 : n == 1 ? 2 : 3);
        }
        close(out[1]);
        std::string log;
        char buf[4096];
        for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) log.append(buf, size_t(n));
        close(out[0]);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), ours ? 1 : 2) << "for this program: " << ours;
        const bool armed = log.find("Test hook armed: the 1-th sendto fails (ENETUNREACH)") !=
                           std::string::npos;
        const bool fired = log.find("Test hook: this sendto fails") != std::string::npos;
        EXPECT_EQ(armed, ours) << log;
        EXPECT_EQ(fired, ours) << log;
    }
}

}  // namespace
