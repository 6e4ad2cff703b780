// The stand-in server itself, seen from its clients over TLS on loopback: each session of the
// main daemon role is served on its own thread, a service the role does not offer is refused,
// a peer's host id is the one its certificate proves, failed logins are slowed down, and
// stalled peers are dropped at their deadline while others are served. One PKI, one client
// host (501) and a main daemon (900) per test, killed when the test ends; the daemon's peer
// deadlines are shortened to kPeerWait seconds.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pki.h"
#include "netsupport.h"
#include "testsupport.h"
#include "yb_conn.h"
#include "yb_env.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_net.h"
#include "yb_sess.h"
#include "yb_trans.h"
#include "yb_xerror.h"

namespace {

using kt::drop;
using Clock = std::chrono::steady_clock;

constexpr int kPeerWait = 4;
const char* const kUser = "alice@example.com";
const char* const kPassword = "wonderland";

int64_t ms_since(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// The PKI, the client host 501 (this process) and the main daemon's state folder (groups 7
// and 8, the user alice), made once for the program.
class World {
public:
    World() {
        mkdir((root_ / "pki").c_str(), 0700);
        pki_ = std::make_unique<kt::Pki>(root_ / "pki");
        client_ = root_ / "client";
        state_ = root_ / "main";
        pki_->install_host(client_, "501");
        pki_->install_host(state_, "900");
        yb_list* groups = yb_list_newlist();
        for (const char* id : {"7", "8"}) {
            PELEM e = yb_list_newelem();
            yb_list_addprop(e, "GROUPID", id);
            yb_list_addprop(e, "GRPDAEMON_HOSTNAME", (std::string("gd") + id).c_str());
            yb_list_insertelem(groups, e);
        }
        ok_ = yb_list_write((state_ + "/groups").c_str(), groups) == 1;
        yb_list_del(groups);
        kt::RunResult added =
            kt::run({"/bin/sh", "-c", "printf '%s\\n' \"$3\" | \"$0\" --state \"$1\" --add-user \"$2\"",
                     kt::program("standin"), state_, kUser, kPassword});
        ok_ = ok_ && added.status == 0;

        const char* level = getenv("YB_TEST_LEVEL");
        yb_log_init(client_.c_str(), "test_standin", level ? atoi(level) : 0, 1);
        init_xerror();
        set_app_dir(client_.c_str());
        ok_ = ok_ && init_network_with_ssl(501, 7, nullptr, "client.pem", "ca_list.pem",
                                           "dhparam.pem") == 1;
    }
    bool ok() const { return ok_; }
    const std::string& state() const { return state_; }

private:
    kt::TempDir root_;
    std::unique_ptr<kt::Pki> pki_;
    std::string client_, state_;
    bool ok_ = false;
};

World& world() {
    static World w;
    return w;
}

// A main daemon of its own for one test.
struct Server {
    kt::Child child;
    int port = 0;
    Server()
        : child({kt::program("standin"), "--state", world().state(), "--port", "0", "--hostid",
                 "900", "--security", world().state() + "/security", "--role", "main",
                 "--lifetime", "120", "--peer-wait", std::to_string(kPeerWait)}) {
        std::string line = child.read_line();
        if (line.rfind("READY ", 0) == 0) port = atoi(line.c_str() + 6);
    }
    int threads() { return kt::proc_entries(child.pid(), "task"); }
};

// A TLS session to the main daemon with its service started: presenting this host's
// certificate, or with user and password given and no certificate. Null on failure.
PSESS open_session(int port, const char* service = "serv_transcore", const char* user = nullptr,
                   const char* password = nullptr) {
    int options = YB_CONN_SSL | YB_CONN_SSL_CLIENT | (user ? YB_CONN_SSL_NO_HOSTKEY : 0);
    PSESS s = yb_session_open(0, 900, nullptr, "127.0.0.1", port, user, password, options);
    if (!s) return nullptr;
    s->pconn->timer = 10;
    if (!yb_session_start_service(s, service)) drop(s);
    return s;
}

// CORE_GRPDAEMON_GETINFO on the session: the answer's code (-1 without an answer) and the
// GRPDAEMON_HOSTNAME of an accepted one.
int32_t getinfo(PSESS s, uint32_t groupid, std::string* hostname = nullptr) {
    void* values[1] = {&groupid};
    int types[1] = {YB_UINT4};
    PTRANS t = yb_trans_send(s, "CORE_GRPDAEMON_GETINFO", 1, 1, values, types, 1);
    if (!t) return -1;
    int last = 0;
    int32_t code = -1;
    yb_trans_args row;
    if (row.read(t, &last, 4) && last && row.count >= 1 && row.types[0] == YB_INT4) {
        code = *static_cast<int32_t*>(row.values[0]);
        if (hostname && code == TRANS_OK && row.count == 3 && row.types[1] == YB_LIST) {
            yb_list* l = static_cast<yb_list*>(row.values[1]);
            const char* h = l->phead ? yb_list_getprop(l->phead, "GRPDAEMON_HOSTNAME") : nullptr;
            *hostname = h ? h : "(absent)";
        }
    }
    yb_trans_close(t);
    return code;
}

std::string hostname_of(PSESS s, uint32_t groupid) {
    std::string h = "(refused)";
    getinfo(s, groupid, &h);
    return h;
}

// The PEER_HOSTID of every request the daemon recorded.
std::vector<std::string> recorded_peer_hostids() {
    std::vector<std::string> out;
    yb_list* l = yb_list_newlist();
    if (yb_list_read((world().state() + "/requests").c_str(), l)) {
        for (PELEM e = l->phead; e; e = e->pnext) {
            const char* h = yb_list_getprop(e, "PEER_HOSTID");
            out.push_back(h ? h : "(absent)");
        }
    }
    yb_list_del(l);
    return out;
}

// True while the server has neither closed nor reset the socket.
bool still_open(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 0;
}

// Reads and drops whatever comes until the server ends the connection; true when it did so
// within timeout_ms.
bool ended_by_server(int fd, int timeout_ms) {
    const Clock::time_point start = Clock::now();
    char buf[4096];
    for (;;) {
        int left = timeout_ms - static_cast<int>(ms_since(start));
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, left) != 1) return false;
        ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
    }
}

TEST(Standin, EachSessionOnItsOwnThreadAndOtherServicesRefused) {
    ASSERT_TRUE(world().ok());
    Server srv;
    ASSERT_GT(srv.port, 0);
    const int idle_threads = srv.threads();
    std::vector<PSESS> sessions;
    for (int i = 0; i < 3; ++i) {
        sessions.push_back(open_session(srv.port));
        ASSERT_NE(nullptr, sessions.back()) << i;
    }
    EXPECT_EQ(idle_threads + 3, srv.threads());
    // Transactions in turn on sessions that all stay open.
    for (int round = 0; round < 2; ++round) {
        for (size_t i = 0; i < sessions.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(i % 2 ? "gd8" : "gd7", hostname_of(sessions[i], i % 2 ? 8 : 7));
        }
    }
    EXPECT_EQ(nullptr, open_session(srv.port, "serv_transmaster"));
    // A closed session leaves the others served.
    drop(sessions[1]);
    EXPECT_EQ("gd7", hostname_of(sessions[0], 7));
    EXPECT_EQ("gd8", hostname_of(sessions[2], 8));
    for (PSESS& s : sessions) drop(s);
}

TEST(Standin, ThePeersHostIdIsTheOneItsCertificateProves) {
    ASSERT_TRUE(world().ok());
    Server srv;
    ASSERT_GT(srv.port, 0);
    // Host 501's certificate with 3007 in the headers: the connection is refused.
    ASSERT_EQ(1, yb_conn_set_hostid(3007));
    PSESS forged = open_session(srv.port);
    ASSERT_EQ(1, yb_conn_set_hostid(501));
    EXPECT_EQ(nullptr, forged);
    drop(forged);

    PSESS s = open_session(srv.port);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ("gd7", hostname_of(s, 7));
    drop(s);
    for (const std::string& h : recorded_peer_hostids()) EXPECT_EQ("501", h);
    EXPECT_FALSE(recorded_peer_hostids().empty());
}

TEST(Standin, RepeatedFailedLoginsOfAnAddressAreSlowedDown) {
    ASSERT_TRUE(world().ok());
    Server srv;
    ASSERT_GT(srv.port, 0);
    // An unknown address and a wrong password get the same refusal.
    PSESS wrong = open_session(srv.port, "serv_transcore", kUser, "wrong");
    ASSERT_NE(nullptr, wrong);
    EXPECT_EQ(TRANS_BAD_LOGIN, getinfo(wrong, 7));
    drop(wrong);

    PSESS unknown = open_session(srv.port, "serv_transcore", "mallory@example.com", kPassword);
    ASSERT_NE(nullptr, unknown);
    int64_t last_ms = 0;
    for (int attempt = 1; attempt <= 5; ++attempt) {
        SCOPED_TRACE(attempt);
        Clock::time_point t = Clock::now();
        EXPECT_EQ(TRANS_BAD_LOGIN, getinfo(unknown, 7));
        last_ms = ms_since(t);
    }
    // Four failures before it: the fifth waited at least 500 ms before its check.
    EXPECT_GE(last_ms, 500);
    drop(unknown);

    // The count is per address: alice, with one failure, is let in and served.
    PSESS good = open_session(srv.port, "serv_transcore", kUser, kPassword);
    ASSERT_NE(nullptr, good);
    EXPECT_EQ("gd8", hostname_of(good, 8));
    drop(good);
}

TEST(Standin, StalledPeersAreDroppedAtTheirDeadlineWhileOthersAreServed) {
    ASSERT_TRUE(world().ok());
    Server srv;
    ASSERT_GT(srv.port, 0);
    const Clock::time_point start = Clock::now();

    // A bare TCP connection that sends nothing.
    int stalled = kt::connect_loopback(srv.port);
    ASSERT_GE(stalled, 0);
    // A connection that sends the start of a TLS record, one byte a second.
    int drip = kt::connect_loopback(srv.port);
    ASSERT_GE(drip, 0);
    std::atomic<bool> drip_ended{false};
    std::atomic<int64_t> drip_ms{0};
    std::thread dripper([&] {
        const unsigned char record[] = {0x16, 0x03, 0x01, 0x00, 0x40, 0x01, 0x00, 0x00, 0x3c,
                                        0x03, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
        for (unsigned char byte : record) {
            if (send(drip, &byte, 1, MSG_NOSIGNAL) != 1 || ended_by_server(drip, 1000)) {
                drip_ms = ms_since(start);
                drip_ended = true;
                return;
            }
        }
    });
    // Half a request on an open session: the keyword and the user, never the password.
    PSESS half = open_session(srv.port);
    ASSERT_NE(nullptr, half);
    half->status = SESS_USED;
    ASSERT_EQ(1, yb_session_snd_text(half, YB_START_TRANS));
    ASSERT_EQ(1, yb_session_snd_text(half, "unused"));
    ASSERT_EQ(1, yb_session_write_flush(half));
    const Clock::time_point half_sent = Clock::now();

    // A good client is served while all three wait.
    PSESS good = open_session(srv.port);
    ASSERT_NE(nullptr, good);
    EXPECT_EQ("gd7", hostname_of(good, 7));
    drop(good);
    EXPECT_TRUE(still_open(stalled));
    EXPECT_TRUE(still_open(half->pconn->sockfd));
    EXPECT_FALSE(drip_ended.load());

    // Then each is dropped once its deadline is over, not before.
    EXPECT_TRUE(ended_by_server(stalled, (kPeerWait + 10) * 1000));
    EXPECT_GE(ms_since(start), kPeerWait * 1000 - 100);
    EXPECT_TRUE(ended_by_server(half->pconn->sockfd, (kPeerWait + 10) * 1000));
    EXPECT_GE(ms_since(half_sent), kPeerWait * 1000 - 100);
    dripper.join();
    EXPECT_TRUE(drip_ended.load());
    EXPECT_GE(drip_ms.load(), kPeerWait * 1000 - 100);
    close(stalled);
    close(drip);
    half->pconn->options |= YB_CONN_NO_CLOSE;
    drop(half);

    // The daemon serves on.
    PSESS after = open_session(srv.port);
    ASSERT_NE(nullptr, after);
    EXPECT_EQ("gd8", hostname_of(after, 8));
    drop(after);
}

}  // namespace
