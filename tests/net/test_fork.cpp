// Session hand-over: the block layout and its checks, the shared-memory keys and their
// clean-up, the child side's failures, and real hand-overs to yb_probe children over loopback.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "netsupport.h"
#include "testsupport.h"
#include "yb_conn.h"
#include "yb_env.h"
#include "yb_fork.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_process.h"
#include "yb_sess.h"
#include "yb_shm.h"
#include "yb_sig.h"
#include "yb_ssl.h"
#include "yb_trans.h"
#include "yb_xerror.h"

namespace {

void start_library() {
    kt::start_library("test_fork");
}
using kt::drop;
using kt::Listener;
using kt::ping;

// The maker recorded in a block's last 8 bytes (the shared-memory layer's trailer); 0 when the
// file is gone or too short.
int64_t maker_of(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    struct stat st;
    int64_t creator = 0;
    if (fstat(fd, &st) != 0 || st.st_size < 8 ||
        pread(fd, &creator, sizeof creator, st.st_size - 8) != 8)
        creator = 0;
    close(fd);
    return creator;
}

// Names under /dev/shm of the hand-over blocks that process pid made and that still exist.
// Several test programs run at once and their keys (pid + 0 .. 11) may overlap, so a block is
// told by its maker, which the shared-memory layer records in the block's last 8 bytes.
std::vector<std::string> blocks_of(int pid) {
    std::vector<std::string> found;
    DIR* d = opendir("/dev/shm");
    if (!d) return found;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n.find("MP") != std::string::npos && maker_of("/dev/shm/" + n) == pid)
            found.push_back(n);
    }
    closedir(d);
    return found;
}

// This process's descriptors of hand-over blocks (a block opened by its child has lost its
// name, so its descriptor reads "... (deleted)").
int held_block_descriptors() {
    int held = 0;
    DIR* d = opendir("/proc/self/fd");
    if (!d) return -1;
    while (dirent* e = readdir(d)) {
        char target[512];
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n > 0 &&
            std::string(target, static_cast<size_t>(n)).find("/kelno.MP") != std::string::npos)
            ++held;
    }
    closedir(d);
    return held;
}

// Keys follow process ids, so a program running beside this one with an id within twelve of
// ours may take a key that a case frees for its own hand-overs, and hold it while its child
// starts. Watches those keys while the case runs: stop() tells whether a block of another
// maker was under one of them. A case whose hand-over failed so runs again (at most
// kKeyAttempts times): its premise, that the keys it frees are this process's alone, did not
// hold. A case that fails without a stranger's block fails at once.
constexpr int kKeyAttempts = 3;

// Runs one_run(may_retry, &again) while it asks to run again, kKeyAttempts times at most.
void run_with_key_attempts(const std::function<void(bool, bool*)>& one_run) {
    bool again = true;
    for (int attempt = 1; again; ++attempt) {
        again = false;
        ASSERT_NO_FATAL_FAILURE(one_run(attempt < kKeyAttempts, &again));
    }
}

class ForeignKeyWatch {
public:
    explicit ForeignKeyWatch(std::vector<int> keys)
        : keys_(std::move(keys)), thread_([this] { run(); }) {}
    ~ForeignKeyWatch() { stop(); }
    ForeignKeyWatch(const ForeignKeyWatch&) = delete;
    ForeignKeyWatch& operator=(const ForeignKeyWatch&) = delete;
    // Ends the watch; whether a stranger's block was seen.
    bool stop() {
        if (thread_.joinable()) {
            done_ = true;
            thread_.join();
        }
        return seen_;
    }

private:
    void run() {
        const int64_t self = getpid();
        while (!done_) {
            for (int k : keys_) {
                const int64_t maker = maker_of("/dev/shm/kelno.MP" + std::to_string(k));
                if (maker != 0 && maker != self) seen_ = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    std::vector<int> keys_;
    std::atomic<bool> done_{false};
    std::atomic<bool> seen_{false};
    std::thread thread_;
};

int32_t i32_at(const sess_block& b, size_t off) {
    int32_t v;
    memcpy(&v, b.bytes + off, sizeof v);
    return v;
}

std::string text_at(const sess_block& b, size_t off) {
    return std::string(reinterpret_cast<const char*>(b.bytes + off),
                       strnlen(reinterpret_cast<const char*>(b.bytes + off), YB_FORK_TEXT_SIZE));
}

uint8_t* pattern(size_t n, uint8_t seed) {
    auto* p = static_cast<uint8_t*>(yb_malloc(n));
    for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(seed + i * 7);
    return p;
}

// A session record with every field of the block set, on a connection record without socket.
PSESS full_session() {
    start_library();
    PSESS s = yb_session_new("peerhost", "10.0.0.2", 4242, "alice", "s3cret", YB_CONN_SSL);
    s->service = yb_mem_copy("serv_fs");
    s->status = SESS_SERVRECV;
    s->v_passwd = 1;
    s->timer = 77;
    s->sessionid = 0x1234;
    s->pkt_dflt_h = pattern(YB_SESS_HDRSZ, 3);
    for (int i = 0; i < YB_SESS_BUFSZ; ++i) {
        s->ct_buf_o[i] = static_cast<uint8_t>(i);
        s->ct_buf_i[i] = static_cast<uint8_t>(i * 3);
    }
    s->ct_buf_o_len = 100;
    s->ct_buf_i_len = 10;
    s->ct_buf_i_avail = 20;
    PCONN c = yb_conn_new();
    c->sockfd = 9;
    c->hostname = yb_mem_copy("peerhost");
    c->hostip = yb_mem_copy("10.0.0.2");
    c->in_ipaddr = yb_mem_copy("10.0.0.3");
    c->in_portnum = 5555;
    c->portnum = 20000;
    c->options = YB_CONN_SSL | YB_CONN_SSL_SERVER | YB_CONN_SSL_KEEP_SESSION;
    c->option_nop_ti = 30;
    c->v_cert = 1;
    c->timer = -1;
    c->status = CONN_CONNECTED;
    c->seq_num = 1000;
    c->ack_num = 2000;
    c->hostid_r = 77;
    c->ssl_session_id = pattern(YB_SSL_SESSION_ID_BLOCK, 5);
    c->pkt_dflt_h = pattern(YB_CONN_HDRSZ, 9);
    for (int i = 0; i < YB_CONN_BUFSZ; ++i) {
        c->ct_buf_o[i] = static_cast<uint8_t>(i * 5);
        c->ct_buf_i[i] = static_cast<uint8_t>(i * 11);
    }
    c->ct_buf_o_len = 7;
    c->ct_buf_i_len = 1;
    c->ct_buf_i_avail = 2;
    c->uaverage = 12800;
    s->pconn = c;
    return s;
}

// Releases a record built above (its connection has no socket to close).
void discard(PSESS& s) {
    if (!s) return;
    if (s->pconn) {
        s->pconn->sockfd = -1;
        s->pconn->options |= YB_CONN_NO_CLOSE;
    }
    s->status = SESS_FREE;
    if (s->pconn) {
        yb_conn_free(s->pconn);
        s->pconn = nullptr;
    }
    yb_session_free(s);
    yb_free(s);
    s = nullptr;
}

std::unique_ptr<sess_block> new_block() {
    return std::unique_ptr<sess_block>(new sess_block());
}

TEST(ForkBlock, FieldsAtTheirOffsetsAndBack) {
    PSESS s = full_session();
    auto b = new_block();
    ASSERT_EQ(forkserv_psess2block(b.get(), s), 1);

    struct Field {
        size_t off;
        int32_t value;
    };
    const size_t S = YB_FORK_OFF_SESS_IMAGE, C = YB_FORK_OFF_CONN_IMAGE;
    const Field fields[] = {
        {S + 8, 4242},
        {S + 24, 1},
        {S + 28, 77},
        {S + 32, YB_CONN_SSL},
        {S + 40, 6},
        {S + 44, -1},
        {S + 64, 31},
        {S + 68, 41},
        {S + 84, 100},
        {S + 92, 10},
        {S + 96, 20},
        {C + 0, 9},
        {C + 12, 20000},
        {C + 24, 5555},
        {C + 56, 1},
        {C + 60, -1},
        {C + 72, 1000},
        {C + 76, 2000},
        {C + 92, 77},
        {C + 116, 7},
        {C + 124, 1},
        {C + 128, 2},
        {C + 132, 12800},
        // Pointer slots carry no address.
        {S + 0, 0},
        {S + 4, 0},
        {S + 12, 0},
        {S + 16, 0},
        {S + 20, 0},
        {S + 36, 0},
        {S + 76, 0},
        {S + 80, 0},
        {S + 88, 0},
        {C + 4, 0},
        {C + 8, 0},
        {C + 20, 0},
        {C + 28, 0},
        {C + 32, 0},
        {C + 36, 0},
        {C + 40, 0},
        {C + 108, 0},
        {C + 112, 0},
        {C + 120, 0},
    };
    for (const Field& f : fields) EXPECT_EQ(i32_at(*b, f.off), f.value) << "offset " << f.off;
    EXPECT_EQ(i32_at(*b, C + 44), YB_CONN_SSL | YB_CONN_SSL_SERVER | YB_CONN_SSL_KEEP_SESSION);
    uint16_t sid;
    memcpy(&sid, b->bytes + S + 72, 2);
    EXPECT_EQ(sid, 0x1234);
    EXPECT_EQ(b->bytes[C + 64], CONN_CONNECTED);

    EXPECT_EQ(text_at(*b, YB_FORK_OFF_SESS_HOST), "peerhost");
    EXPECT_EQ(text_at(*b, YB_FORK_OFF_SESS_HOSTIP), "10.0.0.2");
    EXPECT_EQ(text_at(*b, YB_FORK_OFF_SESS_SERVICE), "serv_fs");
    EXPECT_EQ(text_at(*b, YB_FORK_OFF_SESS_USER), "alice");
    EXPECT_EQ(text_at(*b, YB_FORK_OFF_SESS_PASSWD), "s3cret");
    EXPECT_EQ(text_at(*b, YB_FORK_OFF_CONN_HOSTNAME), "peerhost");
    EXPECT_EQ(text_at(*b, YB_FORK_OFF_CONN_IN_IPADDR), "10.0.0.3");
    EXPECT_EQ(memcmp(b->bytes + YB_FORK_OFF_CONN_SSL_SESSION_ID, s->pconn->ssl_session_id, 33), 0);
    EXPECT_EQ(memcmp(b->bytes + YB_FORK_OFF_CONN_HEADER, s->pconn->pkt_dflt_h, 36), 0);
    EXPECT_EQ(memcmp(b->bytes + YB_FORK_OFF_SESS_HEADER, s->pkt_dflt_h, 28), 0);
    EXPECT_EQ(memcmp(b->bytes + YB_FORK_OFF_CONN_BUF_O, s->pconn->ct_buf_o, YB_CONN_BUFSZ), 0);
    EXPECT_EQ(memcmp(b->bytes + YB_FORK_OFF_CONN_BUF_I, s->pconn->ct_buf_i, YB_CONN_BUFSZ), 0);
    EXPECT_EQ(memcmp(b->bytes + YB_FORK_OFF_SESS_BUF_O, s->ct_buf_o, YB_SESS_BUFSZ), 0);
    EXPECT_EQ(memcmp(b->bytes + YB_FORK_OFF_SESS_BUF_I, s->ct_buf_i, YB_SESS_BUFSZ), 0);
    EXPECT_EQ(static_cast<int>(YB_FORK_OFF_SESS_BUF_I) + YB_SESS_BUFSZ,
              static_cast<int>(YB_FORK_BLOCK_SIZE));

    PSESS r = yb_session_new(nullptr, nullptr, 0, nullptr, nullptr, 0);
    ASSERT_EQ(forkserv_block2psess(r, b.get()), 1);
    EXPECT_EQ(r->sessnum, -1);
    EXPECT_EQ(r->status, SESS_SERVRECV);
    EXPECT_STREQ(r->host, "peerhost");
    EXPECT_STREQ(r->service, "serv_fs");
    EXPECT_STREQ(r->user, "alice");
    EXPECT_STREQ(r->passwd, "s3cret");
    EXPECT_EQ(r->port, 4242);
    EXPECT_EQ(r->timer, 77);
    EXPECT_EQ(r->v_passwd, 1);
    EXPECT_EQ(r->sessionid, 0x1234);
    EXPECT_EQ(r->hostid, 31u);
    EXPECT_EQ(r->ct_buf_o_len, 100);
    EXPECT_EQ(r->ct_buf_i_avail, 20);
    EXPECT_EQ(memcmp(r->ct_buf_i, s->ct_buf_i, YB_SESS_BUFSZ), 0);
    EXPECT_EQ(memcmp(r->pkt_dflt_h, s->pkt_dflt_h, 28), 0);
    PCONN c = r->pconn;
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->sockfd, -1);
    EXPECT_EQ(c->options, YB_CONN_SSL | YB_CONN_SSL_SERVER);  // the keep-session bit goes
    EXPECT_EQ(c->ssl, nullptr);
    EXPECT_EQ(c->ssl_ctx, nullptr);
    EXPECT_EQ(c->ssl_session, nullptr);
    EXPECT_STREQ(c->in_ipaddr, "10.0.0.3");
    EXPECT_EQ(c->in_portnum, 5555u);
    EXPECT_EQ(c->seq_num, 1000u);
    EXPECT_EQ(c->ack_num, 2000u);
    EXPECT_EQ(c->hostid_r, 77u);
    EXPECT_EQ(c->v_cert, 1);
    EXPECT_EQ(c->option_nop_ti, 30);
    EXPECT_EQ(c->uaverage, 12800);
    EXPECT_EQ(c->ct_buf_i_avail, 2);
    EXPECT_EQ(memcmp(c->ssl_session_id, s->pconn->ssl_session_id, 33), 0);
    EXPECT_EQ(memcmp(c->ct_buf_o, s->pconn->ct_buf_o, YB_CONN_BUFSZ), 0);
    discard(r);
    discard(s);
}

TEST(ForkBlock, LongTextsAreCutInBothRecords) {
    PSESS s = full_session();
    yb_free(s->user);
    s->user = yb_mem_copy(std::string(1500, 'u').c_str());
    yb_free(s->passwd);
    s->passwd = yb_mem_copy(std::string(1024, 'p').c_str());
    yb_free(s->pconn->in_ipaddr);
    s->pconn->in_ipaddr = yb_mem_copy(std::string(1023, 'i').c_str());
    auto b = new_block();
    ASSERT_EQ(forkserv_psess2block(b.get(), s), 1);
    EXPECT_EQ(strlen(s->user), 1023u);
    EXPECT_EQ(strlen(s->passwd), 1023u);
    EXPECT_EQ(text_at(*b, YB_FORK_OFF_SESS_USER), std::string(1023, 'u'));
    EXPECT_EQ(text_at(*b, YB_FORK_OFF_SESS_PASSWD), std::string(1023, 'p'));
    EXPECT_EQ(text_at(*b, YB_FORK_OFF_CONN_IN_IPADDR), std::string(1023, 'i'));
    PSESS r = yb_session_new(nullptr, nullptr, 0, nullptr, nullptr, 0);
    ASSERT_EQ(forkserv_block2psess(r, b.get()), 1);
    EXPECT_EQ(std::string(r->user), std::string(1023, 'u'));
    discard(r);
    discard(s);
}

TEST(ForkBlock, MissingConnectionAndCorruptNumbersAreRefused) {
    PSESS s = full_session();
    auto good = new_block();
    ASSERT_EQ(forkserv_psess2block(good.get(), s), 1);
    PCONN c = s->pconn;
    s->pconn = nullptr;
    auto b = new_block();
    EXPECT_EQ(forkserv_psess2block(b.get(), s), 0);
    s->pconn = c;

    struct Corruption {
        size_t off;
        int32_t value;
    };
    const size_t S = YB_FORK_OFF_SESS_IMAGE, C = YB_FORK_OFF_CONN_IMAGE;
    const Corruption cases[] = {
        {S + 40, 16},           // state outside the enumeration
        {S + 40, -1},           //
        {S + 84, 131073},       // more waiting output than the buffer holds
        {S + 84, -5},           //
        {S + 96, 131063},       // read position + unread beyond the buffer
        {S + 92, -1},           //
        {C + 116, 131073},      // the connection's counters alike
        {C + 128, 131072},      //
        {C + 124, 0x7fffffff},  // no overflow in the sum
    };
    for (const Corruption& k : cases) {
        memcpy(b.get(), good.get(), sizeof(sess_block));
        memcpy(b->bytes + k.off, &k.value, 4);
        PSESS r = yb_session_new(nullptr, nullptr, 0, nullptr, nullptr, 0);
        EXPECT_EQ(forkserv_block2psess(r, b.get()), 0) << "offset " << k.off;
        EXPECT_EQ(r->pconn, nullptr);
        EXPECT_STREQ(r->user, "unused");
        discard(r);
    }
    discard(s);
}

TEST(ForkShm, KeysFollowThePidAndBlocksGoWhenRead) {
    PSESS s = full_session();
    const int pid = getpid();
    // Keys follow process ids: a test program running alongside with a pid just below ours
    // may hold most of our twelve keys for a moment (the twelve-taken test holds all of its
    // own), so a full set is waited out rather than read as a failure.
    auto store = [&](int* key) {
        for (int tries = 0; tries < 1000; ++tries) {
            if (forkserv_psess2shm(s, key) == 1) return true;
            usleep(10 * 1000);
        }
        return false;
    };
    int k1 = 0, k2 = 0;
    ASSERT_TRUE(store(&k1));
    ASSERT_TRUE(store(&k2));
    // pid and pid + 1, unless a program running alongside holds one of them for a moment
    // (then any two of the twelve keys, in either order).
    EXPECT_NE(k1, k2);
    for (int k : {k1, k2}) {
        EXPECT_GE(k, pid);
        EXPECT_LT(k, pid + YB_FORK_KEYS);
    }
    EXPECT_EQ(blocks_of(pid).size(), 2u);

    PSESS r = yb_session_new(nullptr, nullptr, 0, nullptr, nullptr, 0);
    ASSERT_EQ(forkserv_shm2psess(k1, r), 1);
    EXPECT_STREQ(r->passwd, "s3cret");
    EXPECT_EQ(blocks_of(pid).size(), 1u);  // opened means gone
    PSESS again = yb_session_new(nullptr, nullptr, 0, nullptr, nullptr, 0);
    EXPECT_EQ(forkserv_shm2psess(k1, again), 0);
    EXPECT_EQ(forkserv_shm2psess(0, again), 0);

    EXPECT_EQ(forkserv_removeshm(k2), 1);
    EXPECT_TRUE(blocks_of(pid).empty());
    discard(again);
    discard(r);
    discard(s);
}

// Takes all twelve keys of this process under blocks of its own, outside the hand-over's
// records, as another program would. Keys follow process ids, so a program running alongside
// may hold one of ours for a moment (until its child reads it): it waits for that one to go,
// so that the caller holds all twelve and none can come free under its call.
void hold_own_keys(std::vector<int>* ids) {
    const int pid = getpid();
    for (int i = 0; i < YB_FORK_KEYS; ++i) {
        int id = -1;
        for (int tries = 0; id < 0 && tries < 1000; ++tries) {
            id = yb_shmget(pid + i, 16, YB_IPC_CREAT);
            if (id < 0) usleep(10 * 1000);
        }
        ASSERT_GE(id, 0) << "key " << pid + i << " stayed taken by another program for 10 s";
        ids->push_back(id);
    }
}

TEST(ForkShm, TwelveTakenKeysFailAndLeaveNothing) {
    PSESS s = full_session();
    const int pid = getpid();
    std::vector<int> ids;
    ASSERT_NO_FATAL_FAILURE(hold_own_keys(&ids));
    int key = -1;
    EXPECT_EQ(forkserv_psess2shm(s, &key), 0);
    EXPECT_EQ(key, -1);
    for (int id : ids)
        if (id >= 0) yb_shmctl(id, YB_IPC_RMID);
    EXPECT_TRUE(blocks_of(pid).empty());
    discard(s);
}

// Whether the other end of a socket pair sees the end of the stream within a second.
bool peer_closed(int other) {
    pollfd p{other, POLLIN, 0};
    if (poll(&p, 1, 1000) != 1) return false;
    char c;
    return recv(other, &c, 1, MSG_DONTWAIT) == 0;
}

TEST(ForkChild, FailuresCloseTheSocket) {
    start_library();
    unsetpref("PSESS_SHMID");
    unsetpref("PSESS2_SHMID");
    EXPECT_EQ(yb_session_create_fromsockfd(-1, 1), nullptr);
    struct Case {
        const char* pref;  // value of PSESS_SHMID, null for none
        int sockid;
    };
    const Case cases[] = {
        {"12", 3},         // no such hand-over number
        {"12", 0},         //
        {nullptr, 1},      // no key
        {"", 1},           //
        {"12x", 1},        // not a number
        {"-4", 1},         //
        {"999999999", 1},  // no such block
        {"12", 2},         // session 2 reads only PSESS2_SHMID
    };
    for (const Case& k : cases) {
        if (k.pref)
            setpref("PSESS_SHMID", k.pref);
        else
            unsetpref("PSESS_SHMID");
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        EXPECT_EQ(yb_session_create_fromsockfd(sv[0], k.sockid), nullptr)
            << (k.pref ? k.pref : "(none)") << " " << k.sockid;
        EXPECT_TRUE(peer_closed(sv[1]));
        close(sv[1]);
    }
    unsetpref("PSESS_SHMID");
}

TEST(ForkChild, RebuildsFromTheBlockAndDropsTheKey) {
    PSESS s = full_session();
    int key = 0;
    ASSERT_EQ(forkserv_psess2shm(s, &key), 1);
    setpref("PSESS2_SHMID", std::to_string(key).c_str());
    setenv("PSESS2_SHMID", std::to_string(key).c_str(), 1);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    PSESS r = yb_session_create_fromsockfd(sv[0], 2);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->pconn->sockfd, sv[0]);
    EXPECT_NE(fcntl(sv[0], F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_STREQ(r->service, "serv_fs");
    EXPECT_EQ(r->status, SESS_SERVRECV);
    EXPECT_EQ(getpref("PSESS2_SHMID"), nullptr);
    EXPECT_EQ(getenv("PSESS2_SHMID"), nullptr);
    EXPECT_TRUE(blocks_of(getpid()).empty());
    // Released without a word: the peer only sees the socket close.
    r->pconn->options |= YB_CONN_NO_CLOSE;
    drop(r);
    EXPECT_TRUE(peer_closed(sv[1]));
    close(sv[1]);
    discard(s);
}

// ---- Real hand-overs ---------------------------------------------------------------------------

// Kills and reaps a child that a test started, whatever the test's outcome.
struct ChildGuard {
    int pid = 0;
    ~ChildGuard() {
        if (pid <= 0) return;
        kill(pid, SIGKILL);
        int st;
        NTwaitpid(pid, &st, 0);
    }
    // Waits up to 10 s for the child to end on its own; true when it did.
    bool ended() {
        for (int i = 0; i < 200; ++i) {
            int st;
            if (NTwaitpid(pid, &st, 1) == pid) {
                pid = 0;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
};

struct Served {
    Listener l;
    PSESS client = nullptr;
    PSESS server = nullptr;
    std::thread starter;
    bool started = false;

    // Opens the pair and lets the client ask for the service while the server takes the SERV.
    explicit Served(const char* service) {
        start_library();
        std::thread t([this] { server = l.accept_session(); });
        client = yb_session_open(0, 0, nullptr, "127.0.0.1", l.port, nullptr, nullptr, 0);
        t.join();
        if (!client || !server) return;
        starter = std::thread([this, service] {
            client->pconn->timer = 20;
            started = yb_session_start_service(client, service) == 1;
        });
        char buf[YB_SESS_SERVICE_BUFSZ] = {};
        yb_session_provide_service(server, buf);
    }
    bool wait_started() {
        if (starter.joinable()) starter.join();
        return started;
    }
    ~Served() {
        if (starter.joinable()) starter.join();
        // A server record still held here answers the client's closing exchange.
        std::thread t([this] {
            if (server && server->pconn && server->status == SESS_CONNECTED) {
                server->pconn->timer = 10;
                char c[1];
                yb_session_read(server, c, 1, 1);
            }
            drop(server);
        });
        drop(client);
        t.join();
    }
};

std::vector<char*> argv_of(std::vector<std::string>& a) {
    std::vector<char*> v;
    for (auto& s : a) v.push_back(s.data());
    v.push_back(nullptr);
    return v;
}

TEST(ForkHandover, TwoSessionsOnStandardInputAndError) {
    Served a("serv_probe"), b("serv_probe");
    ASSERT_TRUE(a.server && b.server);
    ASSERT_EQ(a.server->status, SESS_SERVRECV);
    std::string prog = kt::program("yb_probe");
    std::vector<std::string> args = {"yb_probe", "trans-child", "31",      "41",
                                     "--two",    "--stray",     "--login", "unused:unused"};
    auto argv = argv_of(args);
    ChildGuard child;
    child.pid = forkserv2(a.server, b.server, prog.c_str(), argv.data(),
                          static_cast<int>(argv.size()), 0, 0);
    ASSERT_GT(child.pid, 0);
    EXPECT_NE(child.pid, getpid());
    for (PSESS s : {a.server, b.server})
        EXPECT_EQ(s->pconn->options & (YB_CONN_NO_CLOSE | YB_CONN_HANDED_OVER),
                  YB_CONN_NO_CLOSE | YB_CONN_HANDED_OVER);
    // Both clients got their SERV-ACK from the child; the parent's records go silently, so
    // the clients' next packets are the child's answers.
    EXPECT_TRUE(a.wait_started());
    EXPECT_TRUE(b.wait_started());
    drop(a.server);
    drop(b.server);
    EXPECT_TRUE(blocks_of(getpid()).empty());

    const uint32_t pid = static_cast<uint32_t>(child.pid);
    // The child serves the second session first; what it wrote to its standard error
    // reached neither session.
    EXPECT_EQ(ping(b.client, 5), (std::vector<uint32_t>{5, pid}));
    EXPECT_EQ(ping(b.client, 6), (std::vector<uint32_t>{6, pid}));
    drop(b.client);
    EXPECT_EQ(ping(a.client, 7), (std::vector<uint32_t>{7, pid}));
    drop(a.client);
    EXPECT_TRUE(child.ended());
}

// The parent goes on as soon as the child has taken its session, not when the child ends or
// after the fixed bound: twenty hand-overs in a row, each child still waiting for its client
// when forkserv returns and then serving it. Going on before the bound is the behaviour under
// test, so it is judged by time, with room for a loaded machine: a parent that waited for the
// bound takes all of it in every round, so the quickest of twenty rounds must return well
// inside it.
TEST(ForkHandover, TwentyHandoversInARowAreEachServedByTheirChild) {
    std::string prog = kt::program("yb_probe");
    std::vector<std::string> args = {"yb_probe", "trans-child", "31",
                                     "41",       "--login",     "unused:unused"};
    auto argv = argv_of(args);
    const int rounds = 20;
    auto quickest = std::chrono::steady_clock::duration::max();
    for (int i = 0; i < rounds; ++i) {
        Served a("serv_probe");
        ASSERT_TRUE(a.server);
        ChildGuard child;
        const auto start = std::chrono::steady_clock::now();
        child.pid =
            forkserv(a.server, prog.c_str(), argv.data(), static_cast<int>(argv.size()), 0, 0);
        quickest = std::min(quickest, std::chrono::steady_clock::now() - start);
        ASSERT_GT(child.pid, 0) << "round " << i;
        // The child is still serving: the parent did not wait for its end.
        int st;
        EXPECT_NE(NTwaitpid(child.pid, &st, 1), child.pid) << "round " << i;
        EXPECT_TRUE(blocks_of(getpid()).empty()) << "round " << i;
        // The child opened its block: the parent holds nothing of it past the hand-over.
        EXPECT_EQ(held_block_descriptors(), 0) << "round " << i;
        ASSERT_TRUE(a.wait_started()) << "round " << i;
        drop(a.server);
        EXPECT_EQ(
            ping(a.client, static_cast<uint32_t>(i)),
            (std::vector<uint32_t>{static_cast<uint32_t>(i), static_cast<uint32_t>(child.pid)}));
        drop(a.client);
        EXPECT_TRUE(child.ended()) << "round " << i;
    }
    EXPECT_LT(quickest, std::chrono::milliseconds(YB_FORK_WAIT_MS * 3 / 4));
}

// More sessions handed at once than a process has keys for its blocks: the hand-overs past
// the last key wait until earlier children have taken their blocks, and every one is served.
// Each child takes its block only after a short delay, so that all blocks exist together (the
// hand-overs reach their keys within milliseconds; a longer delay only eats into the bound of
// the ones that wait, which a loaded machine's slow child starts already press).
// The child handed session i took it and serves its client (a ping answered with i and its
// pid), and ends once the client has gone.
void child_serves(Served& a, ChildGuard& child, int i) {
    ASSERT_TRUE(a.wait_started()) << "session " << i;
    drop(a.server);
    const auto tag = static_cast<uint32_t>(i);
    EXPECT_EQ(ping(a.client, tag), (std::vector<uint32_t>{tag, static_cast<uint32_t>(child.pid)}));
    drop(a.client);
    EXPECT_TRUE(child.ended()) << "session " << i;
}

TEST(ForkHandover, MoreSessionsHandedAtOnceThanKeysAreAllServed) {
    const int n = YB_FORK_KEYS + 4;
    std::vector<std::unique_ptr<Served>> sessions;
    for (int i = 0; i < n; ++i) {
        sessions.push_back(std::make_unique<Served>("serv_probe"));
        ASSERT_TRUE(sessions.back()->server);
    }
    std::string prog = kt::program("yb_probe");
    std::vector<std::string> args = {
        "sh", "-c", "sleep 0.1; exec \"$0\" trans-child 31 41 --login unused:unused", prog};
    auto argv = argv_of(args);
    std::vector<ChildGuard> children(n);
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i) {
        threads.emplace_back([&, i] {
            children[i].pid = forkserv(sessions[i]->server, "/bin/sh", argv.data(),
                                       static_cast<int>(argv.size()), 0, 0);
        });
    }
    for (auto& t : threads) t.join();
    for (int i = 0; i < n; ++i) {
        ASSERT_GT(children[i].pid, 0) << "session " << i;
        ASSERT_NO_FATAL_FAILURE(child_serves(*sessions[i], children[i], i));
    }
    EXPECT_TRUE(blocks_of(getpid()).empty());
}

// A hand-over waits for a key as long as this process's blocks keep coming free, though the
// wait as a whole passes its bound: on a loaded machine, sessions handed at once are served
// in turn, each later than the last. Here the twelve keys are held by blocks of this process
// (as for children that have not taken them yet) and given up one by one, each half a bound
// after the last, to three hand-overs that wait together. Their children take their sessions
// only two bounds later, so each freed key serves one hand-over and the last is served one
// and a half bounds after it began waiting. A bound counted from the wait's start failed it.
// One run: *again when a hand-over failed while a stranger held one of the freed keys and
// may_retry allows another run.
void keys_come_free_one_by_one(bool may_retry, bool* again) {
    PSESS held = full_session();
    const int pid = getpid();
    std::vector<int> keys;
    for (int i = 0; i < YB_FORK_KEYS; ++i) {
        int key = 0;
        for (int tries = 0; tries < 1000 && forkserv_psess2shm(held, &key) != 1; ++tries)
            usleep(10 * 1000);
        ASSERT_GE(key, pid) << "a key stayed taken by another program for 10 s";
        keys.push_back(key);
    }
    const int n = 3;
    std::vector<std::unique_ptr<Served>> sessions;
    for (int i = 0; i < n; ++i) {
        sessions.push_back(std::make_unique<Served>("serv_probe"));
        ASSERT_TRUE(sessions.back()->server);
    }
    std::string prog = kt::program("yb_probe");
    const std::string nap = "sleep " + std::to_string(2 * YB_FORK_WAIT_MS / 1000) +
                            "; exec \"$0\" trans-child 31 41 --login unused:unused";
    std::vector<std::string> args = {"sh", "-c", nap, prog};
    auto argv = argv_of(args);
    using Clock = std::chrono::steady_clock;
    std::vector<ChildGuard> children(n);
    std::vector<double> waited(n, 0.0);
    std::atomic<int> waiting{0};
    std::vector<std::thread> threads;
    ForeignKeyWatch watch(std::vector<int>(keys.begin(), keys.begin() + n));
    for (int i = 0; i < n; ++i) {
        threads.emplace_back([&, i] {
            ++waiting;
            const auto start = Clock::now();
            children[i].pid = forkserv(sessions[i]->server, "/bin/sh", argv.data(),
                                       static_cast<int>(argv.size()), 0, 0);
            waited[i] = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        });
    }
    while (waiting.load() < n) std::this_thread::yield();
    for (int i = 0; i < n; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(YB_FORK_WAIT_MS / 2));
        EXPECT_EQ(forkserv_removeshm(keys[static_cast<size_t>(i)]), 1);
    }
    for (auto& t : threads) t.join();
    for (size_t i = n; i < keys.size(); ++i) forkserv_removeshm(keys[i]);
    const bool stranger = watch.stop();
    const bool all_handed = std::all_of(children.begin(), children.end(),
                                        [](const ChildGuard& c) { return c.pid > 0; });
    if (!all_handed && stranger && may_retry) {
        printf("another program held a freed key: the case runs again\n");
        for (int i = 0; i < n; ++i)
            if (children[i].pid > 0) child_serves(*sessions[i], children[i], i);
        discard(held);
        *again = true;
        return;
    }
    double longest = 0;
    for (int i = 0; i < n; ++i) {
        ASSERT_GT(children[i].pid, 0) << "session " << i << " after " << waited[i] << " ms"
                                      << (stranger ? " (a stranger held a freed key)" : "");
        ASSERT_NO_FATAL_FAILURE(child_serves(*sessions[i], children[i], i));
        longest = std::max(longest, waited[i]);
    }
    // The last key came free a bound and a half after the hand-overs began to wait.
    EXPECT_GT(longest, YB_FORK_WAIT_MS) << "no hand-over waited past the bound";
    EXPECT_TRUE(blocks_of(pid).empty());
    discard(held);
}

TEST(ForkHandover, AHandoverWaitsWhileKeysComeFreeOneByOne) {
    run_with_key_attempts(keys_come_free_one_by_one);
}

// Keys follow process ids, so another program's blocks may hold all of ours: a hand-over then
// waits for one to come free within its bound, as for its own. Here this test holds the twelve
// keys as another program would and gives one up a quarter of the bound later; a hand-over
// that gave up at once fails. The delay only shapes the case: should the hand-over's first try
// come after the release (a very loaded machine), the test passes without showing the wait; it
// never fails for it.
// One run: *again when the hand-over failed while a stranger held the freed key and may_retry
// allows another run.
void waits_for_a_key_another_program_holds(bool may_retry, bool* again) {
    Served a("serv_probe");
    ASSERT_TRUE(a.server);
    std::vector<int> ids;
    ASSERT_NO_FATAL_FAILURE(hold_own_keys(&ids));
    std::string prog = kt::program("yb_probe");
    std::vector<std::string> args = {"yb_probe", "trans-child", "31",
                                     "41",       "--login",     "unused:unused"};
    auto argv = argv_of(args);
    ChildGuard child;
    // hold_own_keys took pid + 0 .. 11 in turn: the last id is the last key.
    ForeignKeyWatch watch({static_cast<int>(getpid()) + YB_FORK_KEYS - 1});
    std::thread handover([&] {
        child.pid =
            forkserv(a.server, prog.c_str(), argv.data(), static_cast<int>(argv.size()), 0, 0);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(YB_FORK_WAIT_MS / 4));
    yb_shmctl(ids.back(), YB_IPC_RMID);
    ids.pop_back();
    handover.join();
    for (int id : ids) yb_shmctl(id, YB_IPC_RMID);
    const bool stranger = watch.stop();
    if (child.pid <= 0 && stranger && may_retry) {
        printf("another program held the freed key: the case runs again\n");
        *again = true;
        return;
    }
    ASSERT_GT(child.pid, 0) << (stranger ? "a stranger held the freed key" : "");
    ASSERT_TRUE(a.wait_started());
    drop(a.server);
    EXPECT_EQ(ping(a.client, 3), (std::vector<uint32_t>{3, static_cast<uint32_t>(child.pid)}));
    drop(a.client);
    EXPECT_TRUE(child.ended());
    EXPECT_TRUE(blocks_of(getpid()).empty());
}

TEST(ForkHandover, AHandoverWaitsForAKeyThatAnotherProgramHolds) {
    run_with_key_attempts(waits_for_a_key_another_program_holds);
}

// A child that takes its session only after the parent's bound still counts, and its late
// word to a parent that no longer listens does not end it: it serves its client.
TEST(ForkHandover, AChildThatTakesItsSessionAfterTheBoundServesIt) {
    Served a("serv_probe");
    ASSERT_TRUE(a.server);
    std::string prog = kt::program("yb_probe");
    const std::string delay = std::to_string((YB_FORK_WAIT_MS + 500) / 1000.0);
    std::vector<std::string> args = {
        "sh", "-c", "sleep " + delay + "; exec \"$0\" trans-child 31 41 --login unused:unused",
        prog};
    auto argv = argv_of(args);
    ChildGuard child;
    child.pid = forkserv(a.server, "/bin/sh", argv.data(), static_cast<int>(argv.size()), 0, 0);
    ASSERT_GT(child.pid, 0);
    EXPECT_EQ(a.server->pconn->options & YB_CONN_HANDED_OVER, YB_CONN_HANDED_OVER);
    ASSERT_TRUE(a.wait_started());
    drop(a.server);
    EXPECT_EQ(ping(a.client, 9), (std::vector<uint32_t>{9, static_cast<uint32_t>(child.pid)}));
    drop(a.client);
    EXPECT_TRUE(child.ended());
}

TEST(ForkHandover, WithoutSessionTheChildGetsNoKeyAndNoStreams) {
    start_library();
    kt::TempDir dir;
    std::string report = dir / "report";
    // A key inherited by this process must not reach a child that gets no session.
    setenv("PSESS2_SHMID", "4242", 1);
    std::string prog = kt::program("yb_probe");
    std::vector<std::string> args = {"yb_probe", "fork-report", report};
    auto argv = argv_of(args);
    ChildGuard child;
    child.pid = forkserv(nullptr, prog.c_str(), argv.data(), static_cast<int>(argv.size()), 0, 0);
    unsetenv("PSESS2_SHMID");
    ASSERT_GT(child.pid, 0);
    ASSERT_TRUE(child.ended());
    EXPECT_EQ(kt::read_file(report), "PSESS_SHMID=(none)\nPSESS2_SHMID=\nfd0=null\nfd2=null\n");
}

// A child that ends at once without taking its session is seen: the hand-over fails and the
// session stays with the parent, its block removed.
TEST(ForkHandover, AChildThatEndsAtOnceIsSeen) {
    Served a("serv_probe");
    ASSERT_TRUE(a.server);
    char name[] = "true";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(forkserv(a.server, "/bin/true", argv, 2, 0, 0), 0);
    EXPECT_EQ(a.server->pconn->options & YB_CONN_HANDED_OVER, 0);
    EXPECT_TRUE(blocks_of(getpid()).empty());
    // The session is still the parent's: it answers the client at once (else the client
    // would wait out its 20 s limit).
    EXPECT_EQ(yb_session_final_service_ack(a.server), 1);
    EXPECT_TRUE(a.wait_started());
}

TEST(ForkHandover, BadVectorsAreRefused) {
    Served a("serv_probe");
    ASSERT_TRUE(a.server);
    std::string prog = kt::program("yb_probe");
    char name[] = "yb_probe";
    char* ok[] = {name, nullptr};
    char* hole[] = {nullptr, name, nullptr};
    EXPECT_EQ(forkserv(a.server, prog.c_str(), ok, 1, 0, 0), 0);    // no program name
    EXPECT_EQ(forkserv(a.server, prog.c_str(), hole, 3, 0, 0), 0);  // a null entry
    EXPECT_EQ(forkserv(a.server, nullptr, ok, 2, 0, 0), 0);
    EXPECT_EQ(forkserv2(a.server, a.server, prog.c_str(), ok, 2, 0, 0), 0);
    EXPECT_TRUE(blocks_of(getpid()).empty());
    // The session is still the parent's: it can take the service itself.
    EXPECT_EQ(a.server->pconn->options & YB_CONN_HANDED_OVER, 0);
    EXPECT_EQ(yb_session_final_service_ack(a.server), 1);
    EXPECT_TRUE(a.wait_started());
}

TEST(ForkHandover, FailedStartsLeaveTheSessionAndNoBlock) {
    Served a("serv_probe");
    ASSERT_TRUE(a.server);
    // A program that does not exist, and one that ends without reading its block.
    const std::vector<std::vector<std::string>> cases = {{"/nonexistent/program", "x"},
                                                         {"/bin/true", "true"}};
    for (auto c : cases) {
        std::string path = c[0];
        std::vector<std::string> args(c.begin() + 1, c.end());
        auto argv = argv_of(args);
        EXPECT_EQ(
            forkserv(a.server, path.c_str(), argv.data(), static_cast<int>(argv.size()), 0, 0), 0)
            << path;
        EXPECT_TRUE(blocks_of(getpid()).empty()) << path;
        EXPECT_EQ(a.server->pconn->options & (YB_CONN_NO_CLOSE | YB_CONN_HANDED_OVER), 0);
    }
    EXPECT_EQ(yb_session_final_service_ack(a.server), 1);
    EXPECT_TRUE(a.wait_started());
}

TEST(ForkHandover, BlockOfAChildThatEndedUnreadIsSweptByTheNextHandover) {
    Served a("serv_probe");
    ASSERT_TRUE(a.server);
    std::vector<std::string> args = {"sleep", "3"};
    auto argv = argv_of(args);
    ChildGuard sleeper;
    sleeper.pid = forkserv(a.server, "/bin/sleep", argv.data(), 3, 0, 0);
    ASSERT_GT(sleeper.pid, 0);  // still running after the wait: the hand-over counts
    EXPECT_EQ(blocks_of(getpid()).size(), 1u);
    ASSERT_TRUE(sleeper.ended());
    drop(a.server);

    std::vector<std::string> t = {"true"};
    auto targv = argv_of(t);
    ChildGuard plain;
    plain.pid = forkserv(nullptr, "/bin/true", targv.data(), 2, 0, 0);
    EXPECT_GT(plain.pid, 0);
    EXPECT_TRUE(blocks_of(getpid()).empty());
    EXPECT_TRUE(plain.ended());
    EXPECT_FALSE(a.wait_started());
}

// The ends the child-watch thread raised as signal 17.
std::mutex g_ends_m;
std::condition_variable g_ends_cv;
std::vector<int> g_ends;
void on_end(int pid) {
    {
        std::lock_guard<std::mutex> g(g_ends_m);
        g_ends.push_back(pid);
    }
    g_ends_cv.notify_all();
}

// A plain start goes on as soon as the child runs its program, not after a fixed wait for its
// end: it returns well inside that bound while the child still runs (judged with room for a
// loaded machine). A child that ends at once still gets its pid back and its end raised as
// signal 17, and a program that cannot be run is a failed start.
TEST(ForkPlain, GoesOnOnceTheChildRunsAndStillSeesItsEnd) {
    start_library();
    pfn_handler before = NTsignal(17, on_end);
    std::vector<std::string> sl = {"sleep", "5"};
    auto slv = argv_of(sl);
    ChildGuard sleeper;
    const auto start = std::chrono::steady_clock::now();
    sleeper.pid = forkserv(nullptr, "/bin/sleep", slv.data(), 3, 0, 0);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_GT(sleeper.pid, 0);
    EXPECT_LT(took, std::chrono::milliseconds(YB_FORK_WAIT_MS / 2));
    int st;
    EXPECT_NE(NTwaitpid(sleeper.pid, &st, 1), sleeper.pid);

    std::vector<std::string> t = {"true"};
    auto tv = argv_of(t);
    ChildGuard quick;
    quick.pid = forkserv(nullptr, "/bin/true", tv.data(), 2, 0, 0);
    ASSERT_GT(quick.pid, 0);
    {
        std::unique_lock<std::mutex> g(g_ends_m);
        EXPECT_TRUE(g_ends_cv.wait_for(g, std::chrono::seconds(10), [&] {
            return std::find(g_ends.begin(), g_ends.end(), quick.pid) != g_ends.end();
        }));
    }
    std::vector<std::string> n = {"x"};
    auto nv = argv_of(n);
    EXPECT_EQ(forkserv(nullptr, "/nonexistent/program", nv.data(), 2, 0, 0), 0);
    NTsignal(17, before);
}

// A paced start hears the child's word that it runs, while the child goes on running; a child
// that ends first is told apart from one that stays silent until the caller's bound.
TEST(ForkPlain, APacedStartHearsTheWordTheEndOrNothing) {
    start_library();
    std::string prog = kt::program("yb_probe");
    struct Case {
        std::vector<std::string> args;
        int said;
        bool still_running;
    };
    const std::vector<Case> cases = {{{prog, "yb_probe", "fork-running", "5"}, 1, true},
                                     {{"/bin/true", "true"}, 0, false},
                                     {{"/bin/sleep", "sleep", "5"}, -1, true}};
    for (auto c : cases) {
        std::string path = c.args[0];
        std::vector<std::string> args(c.args.begin() + 1, c.args.end());
        auto argv = argv_of(args);
        yb_fork_running running;
        ChildGuard child;
        child.pid = forkserv_env_paced(path.c_str(), argv.data(), static_cast<int>(argv.size()),
                                       nullptr, &running);
        ASSERT_GT(child.pid, 0) << path;
        EXPECT_EQ(forkserv_await_running(&running, c.said < 0 ? 300 : 10000), c.said) << path;
        EXPECT_EQ(running.word, -1);
        EXPECT_EQ(running.handle, -1);
        int st;
        if (c.still_running) {
            EXPECT_NE(NTwaitpid(child.pid, &st, 1), child.pid) << path;
        }
    }
    // Nothing to wait for: at once.
    yb_fork_running none = {-1, -1};
    EXPECT_EQ(forkserv_await_running(&none, 10000), -1);
}

}  // namespace
