// The connection layer on real sockets: headers, the buffered stream and its acknowledgements,
// time limits, rate limits, keep-alive, the three opens, the closing exchanges and the relay.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "netsupport.h"
#include "testsupport.h"
#include "yb_conn.h"
#include "yb_conn_life.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_sig.h"
#include "yb_xerror.h"

namespace {

using namespace std::chrono;
using std::string;

constexpr uint32_t kHost = 11;
constexpr uint32_t kGroup = 22;

class ConnEnv : public ::testing::Environment {
public:
    void SetUp() override {
        // The library's trace on standard error, which the test run shows when a case fails:
        // its failures and waits (level 3), or KELNO_TEST_LOG=level.
        const char* level = getenv("KELNO_TEST_LOG");
        yb_log_init(".", "test_conn", level ? atoi(level) : 3, 0);
        init_xerror();
        init_conn(kHost, kGroup);
    }
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new ConnEnv);

struct ConnDeleter {
    void operator()(PCONN c) const {
        if (c->sockfd >= 0) {
            c->options |= YB_CONN_NO_CLOSE;
            conn_close(c);
        }
        yb_conn_free(c);
    }
};
using Conn = std::unique_ptr<CONN, ConnDeleter>;

// ---- Raw side: a socket of ours speaking the header by hand --------------------------------

string raw_header(uint32_t seq, uint32_t ack, uint8_t flag, uint32_t blocksz = 0,
                  uint32_t hostid = 5, uint32_t groupid = 6, uint8_t option = 0,
                  uint32_t optval = 0, uint16_t magic = 0x804F, uint8_t version = 1) {
    string h(36, '\0');
    auto p16 = [&](size_t off, uint16_t v) {
        v = htons(v);
        memcpy(&h[off], &v, 2);
    };
    auto p32 = [&](size_t off, uint32_t v) {
        v = htonl(v);
        memcpy(&h[off], &v, 4);
    };
    p16(0, magic);
    h[2] = static_cast<char>(version);
    h[3] = 36;
    p32(4, seq);
    p32(8, ack);
    h[12] = static_cast<char>(flag);
    h[13] = static_cast<char>(option);
    p16(14, (flag & 0x08) ? 1 : 0);
    p32(20, blocksz);
    p32(24, hostid);
    p32(28, groupid);
    p32(32, optval);
    return h;
}

struct Raw {
    int fd;
    uint32_t seq = 500;
    uint32_t ack = 0;

    void send(uint8_t flag, const string& payload = "", uint32_t hostid = 5) {
        string pkt = raw_header(seq++, ack, flag, static_cast<uint32_t>(payload.size()), hostid);
        pkt += payload;
        ASSERT_EQ(::send(fd, pkt.data(), pkt.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(pkt.size()));
    }
    void send_option(uint8_t type, uint32_t value) {
        string pkt = raw_header(seq++, ack, 0x20, 0, 5, 6, type, value);
        ASSERT_EQ(::send(fd, pkt.data(), pkt.size(), 0), 36);
    }
    bool read_exact(void* dest, size_t n, int timeout_ms = 5000) {
        auto* p = static_cast<char*>(dest);
        size_t got = 0;
        while (got < n) {
            pollfd pf{fd, POLLIN, 0};
            if (poll(&pf, 1, timeout_ms) <= 0) return false;
            ssize_t r = ::recv(fd, p + got, n - got, 0);
            if (r <= 0) return false;
            got += static_cast<size_t>(r);
        }
        return true;
    }
    // Next packet and its payload; false at end of stream or time-out.
    bool recv(CONN_PKT_INFO* info, string* payload = nullptr, int timeout_ms = 5000) {
        uint8_t h[36];
        if (!read_exact(h, 36, timeout_ms) || !conn_get_pkt_h(h, info)) return false;
        string body(info->blocksz, '\0');
        if ((info->flag & 0x08) && info->blocksz && !read_exact(body.data(), body.size())) {
            return false;
        }
        if (payload) *payload = body;
        ack = info->seq_num + 1;
        return true;
    }
    bool at_eof(int timeout_ms = 3000) {
        pollfd pf{fd, POLLIN, 0};
        if (poll(&pf, 1, timeout_ms) <= 0) return false;
        char c;
        return ::recv(fd, &c, 1, 0) <= 0;
    }
};

// A connected record over one end of a socket pair, and the raw other end.
struct PairFixture : ::testing::Test {
    Conn conn;
    Raw raw{-1};

    void SetUp() override {
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        conn.reset(yb_conn_new());
        conn->sockfd = sv[0];
        conn->status = CONN_CONNECTED;
        conn->timer = 5;
        conn->last_ack = conn->seq_num;  // as right after a handshake
        raw.fd = sv[1];
    }
    void TearDown() override { close(raw.fd); }
};

// ---- Header and record ---------------------------------------------------------------------

TEST(ConnHeader, EncodesAndDecodesEveryField) {
    Conn c(yb_conn_new());
    CONN_PKT_INFO in{};
    in.seq_num = 0x01020304;
    in.ack_num = 0xA0B0C0D0;
    in.flag = 0x20 | 0x01;  // bit 0x01 never goes out
    in.option = 1;
    in.option_val = 30;
    in.hostid = 7;
    in.groupid = 8;
    in.wndsz = 0;
    uint8_t out[36];
    ASSERT_EQ(conn_set_pkt_h(c.get(), &in, out), 1);
    EXPECT_EQ(string(reinterpret_cast<char*>(out), 36),
              raw_header(0x01020304, 0xA0B0C0D0, 0x20, 0, 7, 8, 1, 30));

    CONN_PKT_INFO back{};
    out[12] |= 0x01;  // a received bit 0x01 is cleared
    out[2] = 2;       // the version is not examined here
    ASSERT_EQ(conn_get_pkt_h(out, &back), 1);
    EXPECT_EQ(back.flag, 0x20);
    EXPECT_EQ(back.version, 2);
    EXPECT_EQ(back.seq_num, 0x01020304u);
    EXPECT_EQ(back.option_val, 30u);
    out[0] = 0x12;
    EXPECT_EQ(conn_get_pkt_h(out, &back), 0);
}

TEST(ConnHeader, StatusTexts) {
    EXPECT_STREQ(yb_conn_get_status(nullptr), "Error");
    Conn c(yb_conn_new());
    EXPECT_STREQ(yb_conn_get_status(c.get()), "NOT DEFINED");
    c->status = CONN_BROKEN;
    EXPECT_STREQ(yb_conn_get_status(c.get()), "CONN_BROKEN");
    EXPECT_EQ(c->timer, -1);
    EXPECT_EQ(c->hostid, kHost);
}

TEST_F(PairFixture, FlagsThatAreNoPacketKindAreNotSent) {
    for (int flag : {0x06, 0x18, 0x00, 0xC0, 0x100}) {
        EXPECT_EQ(yb_conn_send_pkt(conn.get(), flag, nullptr, 0), 0) << flag;
    }
    pollfd pf{raw.fd, POLLIN, 0};
    EXPECT_EQ(poll(&pf, 1, 50), 0);
}

TEST_F(PairFixture, HeadersKeepTheIdsOfTheFirstPacket) {
    uint32_t seq = conn->seq_num;
    ASSERT_EQ(yb_conn_send_pkt(conn.get(), YB_CONN_PKT_NOP, nullptr, 0), 1);
    yb_conn_set_hostid(99);
    Conn fresh(yb_conn_new());
    EXPECT_EQ(fresh->hostid, 99u);
    conn->hostid = 99;  // even a changed record repeats the first header's ids
    ASSERT_EQ(yb_conn_send_pkt(conn.get(), YB_CONN_PKT_NOP, nullptr, 0), 1);
    yb_conn_set_hostid(kHost);
    CONN_PKT_INFO a, b;
    ASSERT_TRUE(raw.recv(&a));
    ASSERT_TRUE(raw.recv(&b));
    EXPECT_EQ(a.hostid, kHost);
    EXPECT_EQ(b.hostid, kHost);
    EXPECT_EQ(a.seq_num, seq);
    EXPECT_EQ(b.seq_num, seq + 1);
}

// ---- Buffered stream and acknowledgements --------------------------------------------------

TEST_F(PairFixture, WritesGatherIntoFullPacketsAndFlushPushes) {
    string data(2 * 131072 + 100, 'x');
    auto reader = std::async(std::launch::async, [&] {
        std::vector<std::pair<int, uint32_t>> got;
        CONN_PKT_INFO info;
        for (int i = 0; i < 3 && raw.recv(&info); ++i) got.emplace_back(info.flag, info.blocksz);
        return got;
    });
    ASSERT_EQ(yb_conn_write(conn.get(), data.data(), static_cast<int>(data.size())),
              static_cast<int>(data.size()));
    EXPECT_EQ(conn->ct_buf_o_len, 100);
    ASSERT_EQ(yb_conn_write_flush(conn.get()), 1);
    EXPECT_EQ(reader.get(),
              (std::vector<std::pair<int, uint32_t>>{{0x08, 131072}, {0x08, 131072}, {0x0A, 100}}));

    // Exactly one packet's worth stays waiting until a flush.
    string full(131072, 'y');
    ASSERT_EQ(yb_conn_write(conn.get(), full.data(), 131072), 131072);
    EXPECT_EQ(conn->ct_buf_o_len, 131072);
    pollfd pf{raw.fd, POLLIN, 0};
    EXPECT_EQ(poll(&pf, 1, 50), 0);
}

TEST_F(PairFixture, TheTwentySecondUnacknowledgedPacketAsksForAnAck) {
    conn->last_ack = conn->seq_num - 20;
    char byte = 'a';
    ASSERT_EQ(yb_conn_send_pkt(conn.get(), YB_CONN_PKT_DATA, &byte, 1), 1);
    CONN_PKT_INFO info;
    ASSERT_TRUE(raw.recv(&info));
    EXPECT_EQ(info.flag, 0x08);

    // seq - last_ack is now 21: DATA-ACK, and the sender waits for a lone ACK.
    auto answered = std::async(std::launch::async, [&] {
        CONN_PKT_INFO i;
        if (!raw.recv(&i)) return 0;
        raw.send(YB_CONN_PKT_ACK);
        return static_cast<int>(i.flag);
    });
    ASSERT_EQ(yb_conn_send_pkt(conn.get(), YB_CONN_PKT_DATA, &byte, 1), 1);
    EXPECT_EQ(answered.get(), 0x0C);

    // A DATA answer in place of the ACK fails the send.
    conn->last_ack = conn->seq_num - 21;
    auto wrong = std::async(std::launch::async, [&] {
        CONN_PKT_INFO i;
        raw.recv(&i);
        raw.send(YB_CONN_PKT_DATA, "zz");
    });
    EXPECT_EQ(yb_conn_send_pkt(conn.get(), YB_CONN_PKT_DATA, &byte, 1), 0);
    wrong.get();

    // A peer that closes with the DATA-ACK unanswered fails the send at once, not at the end
    // of the connection's time limit (5 s), and leaves the connection broken.
    conn->status = CONN_CONNECTED;
    conn->last_ack = conn->seq_num - 21;
    auto closing = std::async(std::launch::async, [&] {
        CONN_PKT_INFO i;
        raw.recv(&i);
        shutdown(raw.fd, SHUT_WR);
        return static_cast<int>(i.flag);
    });
    const auto t0 = steady_clock::now();
    EXPECT_EQ(yb_conn_send_pkt(conn.get(), YB_CONN_PKT_DATA, &byte, 1), 0);
    EXPECT_LT(steady_clock::now() - t0, seconds(4));
    EXPECT_EQ(closing.get(), 0x0C);
    EXPECT_EQ(conn->status, CONN_BROKEN);
}

TEST_F(PairFixture, ReadStopsAtPacketsThatEndTheStream) {
    // An ACK first: nothing delivered.
    raw.send(YB_CONN_PKT_ACK);
    char buf[16];
    EXPECT_EQ(yb_conn_read(conn.get(), buf, sizeof buf, 10), 0);

    // NOPs and options are skipped; a CLOSE after 4 bytes delivers 4 after the passive close.
    raw.send_option(YB_CONN_OPTION_WINDOW_SIZE, 5);
    raw.send(YB_CONN_PKT_NOP);
    raw.send(YB_CONN_PKT_DATA | YB_CONN_PKT_PUSH, "abcd");
    raw.send(YB_CONN_PKT_CLOSE);
    auto closer = std::async(std::launch::async, [&] {
        CONN_PKT_INFO i;
        bool ok = raw.recv(&i);
        raw.send(YB_CONN_PKT_ACK);
        return ok ? static_cast<int>(i.flag) : -1;
    });
    EXPECT_EQ(yb_conn_read(conn.get(), buf, sizeof buf, 10), 4);
    EXPECT_EQ(string(buf, 4), "abcd");
    EXPECT_EQ(closer.get(), 0x44);
    EXPECT_EQ(conn->status, CONN_CLOSED);
    EXPECT_EQ(conn->sockfd, -1);
}

// The reader answers a DATA-ACK as soon as its header is in: the peer, which waits for the
// answer before it sends on, need not wait for the payload to be read as well.
TEST_F(PairFixture, DataAckIsAnsweredByTheReaderOnItsHeader) {
    const uint32_t seq = raw.seq++;
    string head = raw_header(seq, raw.ack, YB_CONN_PKT_DATA | YB_CONN_PKT_ACK, 5, 5);
    ASSERT_EQ(::send(raw.fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    ASSERT_EQ(::send(raw.fd, "hel", 3, 0), 3);
    char buf[5];
    auto reader =
        std::async(std::launch::async, [&] { return yb_conn_read(conn.get(), buf, 5, 5); });
    CONN_PKT_INFO info;
    const bool answered = raw.recv(&info, nullptr, 2000);
    ASSERT_EQ(::send(raw.fd, "lo", 2, 0), 2);  // the rest of the payload, which the reader awaits
    ASSERT_TRUE(answered) << "no acknowledgement before the whole payload was sent";
    EXPECT_EQ(info.flag, YB_CONN_PKT_ACK);
    EXPECT_EQ(info.ack_num, seq + 1);
    EXPECT_EQ(info.blocksz, 0u);
    ASSERT_EQ(reader.get(), 5);
    EXPECT_EQ(string(buf, 5), "hello");
}

TEST_F(PairFixture, PeerIdsAreCheckedOnlyWhenAsked) {
    raw.send(YB_CONN_PKT_NOP, "", 777);
    CONN_PKT_INFO info;
    ASSERT_EQ(yb_conn_recv_pkt(conn.get(), &info, 1), 1);
    EXPECT_EQ(conn->hostid_r, 777u);

    conn->options |= YB_CONN_CHECK_HOSTID;
    conn->hostid_r = 778;
    raw.send(YB_CONN_PKT_NOP, "", 777);
    EXPECT_EQ(yb_conn_recv_pkt(conn.get(), &info, 1), 0);
    EXPECT_EQ(conn->status, CONN_CONNECTED);  // the caller decides
}

TEST_F(PairFixture, PayloadLongerThanAPacketIsRefusedUnread) {
    string h = raw_header(1, 0, 0x08, 131073);
    ASSERT_EQ(::send(raw.fd, h.data(), h.size(), 0), 36);
    CONN_PKT_INFO info;
    ASSERT_EQ(yb_conn_recv_pkt(conn.get(), &info, 1), 1);
    EXPECT_EQ(yb_conn_recv_pkt_data(conn.get(), &info, conn->ct_buf_i), 0);
}

// ---- Time and rate limits ------------------------------------------------------------------

TEST_F(PairFixture, ReadsOfAnySizeJoinPacketsInOrder) {
    // Three packets; reads smaller than, spanning and larger than them (a payload the read
    // wants whole is taken straight into the caller's buffer, others wait in the record's).
    string data;
    for (int i = 0; i < 6000; ++i) data += static_cast<char>('a' + i % 23);
    raw.send(YB_CONN_PKT_DATA, data.substr(0, 1000));
    raw.send(YB_CONN_PKT_DATA, data.substr(1000, 2000));
    raw.send(YB_CONN_PKT_DATA | YB_CONN_PKT_PUSH, data.substr(3000, 3000));
    string got;
    for (int n : {10, 2990, 1500, 1000, 499, 1}) {
        string part(static_cast<size_t>(n), '\0');
        ASSERT_EQ(yb_conn_read(conn.get(), part.data(), n, n), n);
        got += part;
    }
    EXPECT_TRUE(got == data.substr(0, got.size())) << "bytes out of order or lost";
    EXPECT_EQ(got.size(), 6000u);
}

TEST_F(PairFixture, ReadTimeLimits) {
    uint8_t buf[200];
    EXPECT_EQ(conn_really_read(conn.get(), buf, 100, 200), -1);
    EXPECT_EQ(conn->status, CONN_CONNECTED);

    // No limit: waits for data that comes later.
    conn->timer = -1;
    std::thread late([&] {
        std::this_thread::sleep_for(milliseconds(300));
        ::send(raw.fd, "0123456789", 10, 0);
    });
    EXPECT_EQ(conn_really_read(conn.get(), buf, 200, 10), 10);
    late.join();
    EXPECT_EQ(conn->timer, -1);

    // Limit 0 with nothing arrived: fails at once and the connection is broken.
    conn->timer = 0;
    auto t0 = steady_clock::now();
    EXPECT_EQ(conn_really_read(conn.get(), buf, 200, 36), 0);
    EXPECT_LT(steady_clock::now() - t0, milliseconds(500));
    EXPECT_EQ(conn->status, CONN_BROKEN);
    EXPECT_TRUE(conn->options & YB_CONN_NO_CLOSE);
    int code = 0;
    xerror_get_code_default(&code);
    EXPECT_EQ(code, YB_CODE_CONNECTION_CLOSED);
}

TEST_F(PairFixture, WriteKeepsANegativeLimitAndLowersAPositiveOne) {
    conn->timer = -1;
    ASSERT_EQ(yb_conn_send_pkt(conn.get(), YB_CONN_PKT_NOP, nullptr, 0), 1);
    EXPECT_EQ(conn->timer, -1);
    conn->timer = 100;
    ASSERT_EQ(yb_conn_send_pkt(conn.get(), YB_CONN_PKT_NOP, nullptr, 0), 1);
    EXPECT_EQ(conn->timer, 100);
}

TEST_F(PairFixture, UploadLimitWaitsForTheAverage) {
    ASSERT_EQ(yb_conn_set_average_uspeed(conn.get(), 8), 1);
    EXPECT_EQ(conn->uaverage, 1024);
    // 3072 bytes handed over within the first second after the limit was set: the next write
    // waits until 3 s have passed since then, between 2 and 3 s from now.
    conn->uvolume = 3072;
    auto t0 = steady_clock::now();
    ASSERT_EQ(yb_conn_send_pkt(conn.get(), YB_CONN_PKT_NOP, nullptr, 0), 1);
    auto spent = steady_clock::now() - t0;
    EXPECT_GE(spent, milliseconds(1900));
    EXPECT_LT(spent, milliseconds(3500));
    EXPECT_EQ(conn->uvolume, 3072 + 36);
    // Counters are 64-bit: volumes past 2 GiB keep their meaning.
    conn->uvolume = int64_t{5} << 31;
    conn->uaverage = int64_t{1} << 40;
    ASSERT_EQ(yb_conn_send_pkt(conn.get(), YB_CONN_PKT_NOP, nullptr, 0), 1);
}

// A connection idle for a while gets no credit for it: the limit starts again, so what follows
// a long pause (a restored file after the storage's checks) is sent at the limit, not at once.
TEST_F(PairFixture, UploadLimitGivesNoBurstAfterAPause) {
    ASSERT_EQ(yb_conn_set_average_uspeed(conn.get(), 8), 1);
    // One second's volume sent, then ten seconds idle.
    conn->ulast_t -= 11;
    conn->uvolume = 1024;
    ASSERT_EQ(yb_conn_send_pkt(conn.get(), YB_CONN_PKT_NOP, nullptr, 0), 1);
    EXPECT_EQ(conn->uvolume, 36);
    // 3 KiB more right after: the limit holds from the restart, not from eleven seconds ago.
    conn->uvolume = 3072;
    auto t0 = steady_clock::now();
    ASSERT_EQ(yb_conn_send_pkt(conn.get(), YB_CONN_PKT_NOP, nullptr, 0), 1);
    EXPECT_GE(steady_clock::now() - t0, milliseconds(1900));
}

// Under an upload limit a data packet holds what the limit sends in a sixth of the no-progress
// bound: the limit's wait falls between packets a few seconds apart, never over a whole packet
// that a low limit would spread past the reader's bound. Without a limit packets stay whole.
TEST_F(PairFixture, UploadLimitCutsPacketsTheReaderSeesWithinItsBound) {
    struct Case {
        int kbit;
        int payload;  // the largest payload expected
    };
    auto paced = [](int kbit) {
        return std::clamp(kbit * 1024 / 8 * (YB_WAIT_VALUE / 6), 256, int{YB_CONN_BUFSZ});
    };
    for (const Case& c : {Case{16, paced(16)}, Case{1, paced(1)}, Case{0, YB_CONN_BUFSZ}}) {
        ASSERT_EQ(yb_conn_set_average_uspeed(conn.get(), c.kbit), 1);
        // An allowance the writes below do not use up: they never wait (the cut of the
        // packets is what is judged, not the pace).
        conn->uvolume = -(int64_t{1} << 40);
        const std::vector<uint8_t> data(300000, 'k');
        std::vector<uint32_t> sizes;
        // The reading end acknowledges as a peer does when asked (every 21 packets).
        Conn peer(yb_conn_new());
        peer->sockfd = raw.fd;
        peer->status = CONN_CONNECTED;
        peer->timer = 5;
        std::thread reader([&] {
            std::vector<uint8_t> payload(YB_CONN_BUFSZ);
            size_t got = 0;
            while (got < data.size()) {
                CONN_PKT_INFO info{};
                if (!yb_conn_recv_pkt(peer.get(), &info, 0)) return;
                if ((info.flag & YB_CONN_PKT_ACK) &&
                    !yb_conn_send_pkt(peer.get(), YB_CONN_PKT_ACK, nullptr, 0))
                    return;
                if (!yb_conn_recv_pkt_data(peer.get(), &info, payload.data())) return;
                sizes.push_back(info.blocksz);
                got += info.blocksz;
            }
        });
        conn->last_ack = conn->seq_num;
        EXPECT_EQ(yb_conn_write(conn.get(), data.data(), static_cast<int>(data.size())),
                  static_cast<int>(data.size()));
        EXPECT_EQ(yb_conn_write_flush(conn.get()), 1);
        reader.join();
        ASSERT_FALSE(sizes.empty()) << c.kbit;
        EXPECT_EQ(*std::max_element(sizes.begin(), sizes.end()),
                  static_cast<uint32_t>(c.payload)) << c.kbit;
        EXPECT_EQ(std::accumulate(sizes.begin(), sizes.end(), size_t{0}), data.size()) << c.kbit;
        peer->sockfd = -1;  // the fixture's end, closed by the fixture
    }
}

// ---- Keep-alive ----------------------------------------------------------------------------

TEST(ConnKeepAlive, TableRefusesZeroAndAnEleventhConnection) {
    std::vector<Conn> conns;
    for (int i = 0; i < 11; ++i) {
        conns.emplace_back(yb_conn_new());
        conns.back()->option_nop_ti = 600;  // far away: the alarm does not fire here
    }
    Conn zero(yb_conn_new());
    EXPECT_EQ(yb_conn_add_nop_candidate(zero.get()), 0);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(yb_conn_add_nop_candidate(conns[i].get()), 1) << i;
    // A connection that asks again keeps its one slot.
    EXPECT_EQ(yb_conn_add_nop_candidate(conns[0].get()), 1);
    EXPECT_EQ(yb_conn_add_nop_candidate(conns[10].get()), 0);
    // Freeing a record removes it from the table.
    conns[3].reset();
    EXPECT_EQ(yb_conn_add_nop_candidate(conns[10].get()), 1);
    EXPECT_NE(ybsigalarm_find(conn_nop_alarm_handler), nullptr);
    for (auto& c : conns) {
        if (c) {
            EXPECT_EQ(yb_conn_remove_nop_candidate(c.get()), 1);
        }
    }
    EXPECT_EQ(yb_conn_remove_nop_candidate(conns[0].get()), 0);
    // The last candidate gone, the alarm is cancelled: its thread does not wait out the 600 s.
    EXPECT_EQ(ybsigalarm_find(conn_nop_alarm_handler), nullptr);
}

// ---- Opening -------------------------------------------------------------------------------

struct Pair {
    Conn client, server;
    string story;  // how each side's open ended, for a failure's message
};

// How an open ended: "ok" or its error, and when, counted from `start`.
string open_end(const char* side, bool ok, steady_clock::time_point start) {
    const gv_xerror* gv = yb_xerror_gv();
    const int err = gv ? gv->yb_errno : 0;
    const auto ms = duration_cast<milliseconds>(steady_clock::now() - start).count();
    return string(side) + (ok ? " ok" : " failed (" + string(strerror(err)) + ")") + " after " +
           std::to_string(ms) + " ms";
}

Pair open_pair(int client_opts = 0, int server_opts = 0) {
    // The passive open listens on the port itself, beside the test's shared hold of it.
    kt::HeldPort held(0, true);
    const int port = held.port();
    Pair p;
    string server_end;
    const auto start = steady_clock::now();
    std::thread t([&] {
        p.server.reset(yb_conn_open_passive(0, port, 10, server_opts));
        server_end = open_end("passive open", p.server != nullptr, start);
    });
    // The listener may come up a moment after the connect: retry refused connects.
    p.client.reset(yb_conn_open(0, 0, nullptr, "127.0.0.1", port, client_opts | YB_CONN_USE_TIMER));
    const string client_end = open_end("active open", p.client != nullptr, start);
    t.join();
    p.story = "port " + std::to_string(port) + ": " + server_end + ", " + client_end;
    return p;
}

TEST(ConnOpen, ActiveAndPassiveOpenCarryTypedValues) {
    Pair p = open_pair(0, YB_CONN_CHECK_GROUPID);
    ASSERT_TRUE(p.client && p.server) << p.story;
    EXPECT_EQ(p.client->status, CONN_CONNECTED);
    EXPECT_EQ(p.server->status, CONN_CONNECTED);
    EXPECT_EQ(p.server->portnum, 20000);
    EXPECT_EQ(p.server->groupid_r, kGroup);
    EXPECT_EQ(p.client->hostid_r, kHost);
    p.client->timer = p.server->timer = 10;

    yb_list* l = yb_list_newlist();
    yb_list_addlprop(l, "k", "v");
    yb_list_addprop(yb_list_addelem(l, nullptr), "a", "b");
    ASSERT_EQ(yb_conn_snd_text(p.client.get(), "hello"), 1);
    ASSERT_EQ(yb_conn_snd_int4(p.client.get(), -7), 1);
    ASSERT_EQ(yb_conn_snd_list(p.client.get(), l), 1);
    ASSERT_EQ(yb_conn_snd_last(p.client.get()), 1);
    ASSERT_EQ(yb_conn_write_flush(p.client.get()), 1);
    yb_list_del(l);

    char text[32];
    int32_t v = 0;
    yb_list* back = yb_list_newlist();
    EXPECT_EQ(yb_conn_rcv_text(p.server.get(), text, 31), 5);
    EXPECT_STREQ(text, "hello");
    EXPECT_EQ(yb_conn_rcv_int4(p.server.get(), &v), 1);
    EXPECT_EQ(v, -7);
    EXPECT_EQ(yb_conn_rcv_list(p.server.get(), back), 1);
    EXPECT_STREQ(yb_list_getlprop(back, "k"), "v");
    yb_list_del(back);
    char tag[5];
    EXPECT_EQ(yb_conn_read(p.server.get(), tag, 5, 5), 5);
    EXPECT_EQ(string(tag, 5), string("0010\0", 5));

    // Active close on one side, passive close inside the other side's read.
    auto reader = std::async(std::launch::async, [&] {
        char b;
        return yb_conn_read(p.server.get(), &b, 1, 1);
    });
    EXPECT_EQ(yb_conn_close(p.client.get()), 1);
    EXPECT_EQ(reader.get(), 0);
    EXPECT_EQ(p.client->status, CONN_CLOSED);
    EXPECT_EQ(p.server->status, CONN_CLOSED);
}

TEST(ConnOpen, HandshakesRefuseTheWrongPackets) {
    // An active open answered with a plain ACK.
    int lfd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len), 0);
    listen(lfd, 1);
    std::thread peer([&] {
        Raw r{accept(lfd, nullptr, nullptr)};
        CONN_PKT_INFO i;
        if (r.recv(&i)) r.send(YB_CONN_PKT_ACK);
        EXPECT_TRUE(r.at_eof());
        close(r.fd);
    });
    Conn c(yb_conn_open(0, 0, nullptr, "127.0.0.1", ntohs(a.sin_port), 0));
    EXPECT_FALSE(c);
    peer.join();
    close(lfd);

    // A passive open given a socket whose first packet is a SYN-ACK closes that socket.
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    Raw r{sv[1]};
    r.send(YB_CONN_PKT_SYNACK);
    Conn p(yb_conn_open_passive(sv[0], 0, 5, 0));
    EXPECT_FALSE(p);
    EXPECT_TRUE(r.at_eof());
    close(sv[1]);
}

TEST(ConnOpen, RefusedConnectsAreRetriedOnlyWithTheTimerOption) {
    // Shared: the late listener below binds the port with SO_REUSEADDR while the hold stays.
    kt::HeldPort held(0, true);
    const int port = held.port();
    auto t0 = steady_clock::now();
    Conn fast(yb_conn_open(0, 0, nullptr, "127.0.0.1", port, 0));
    EXPECT_FALSE(fast);
    EXPECT_LT(steady_clock::now() - t0, milliseconds(1000));
    EXPECT_EQ(yb_xerror_gv()->yb_errno, ECONNREFUSED);

    // With the option, the open waits for a listener that comes 1.5 s later; meanwhile opens
    // in another thread begin and end without cutting this attempt short.
    Conn late_server;
    std::thread server([&] {
        std::this_thread::sleep_for(milliseconds(1500));
        late_server.reset(yb_conn_open_passive(0, port, 10, 0));
    });
    std::atomic<bool> done{false};
    std::thread other([&] {
        while (!done) {
            kt::HeldPort refused;
            Conn c(yb_conn_open(0, 0, nullptr, "127.0.0.1", refused.port(), 0));
            std::this_thread::sleep_for(milliseconds(50));
        }
    });
    Conn slow(yb_conn_open(0, 0, nullptr, "127.0.0.1", port, YB_CONN_USE_TIMER));
    done = true;
    other.join();
    server.join();
    EXPECT_TRUE(slow);
    EXPECT_TRUE(late_server);
}

TEST(ConnOpen, TakenLocalPortMovesToTheNext) {
    // A listening socket blocks port P; P + 1 is held by a shared hold, which the open may bind
    // beside it, so that nothing else takes P + 1 meanwhile.
    std::unique_ptr<kt::Listener> blocker;
    std::unique_ptr<kt::HeldPort> next;
    for (int attempt = 0; attempt < 20 && !(next && next->held()); ++attempt) {
        blocker = std::make_unique<kt::Listener>();
        next = std::make_unique<kt::HeldPort>(blocker->port + 1, true);
    }
    ASSERT_TRUE(next->held());
    const int port = blocker->port;
    kt::Listener listener;
    Conn server;
    std::thread t([&] {
        int fd = listener.accept_fd();
        if (fd >= 0) server.reset(yb_conn_open_passive(fd, 0, 10, 0));
    });
    Conn c(yb_conn_open(port, 0, nullptr, "127.0.0.1", listener.port, YB_CONN_USE_TIMER));
    t.join();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->binding_port, port + 1);
}

TEST(ConnOpen, WaitGivesUpAtItsLimit) {
    auto t0 = steady_clock::now();
    kt::HeldPort held(0, true);  // yb_conn_wait binds the port beside the hold
    Conn c(yb_conn_wait(held.port(), 1));
    EXPECT_FALSE(c);
    auto spent = steady_clock::now() - t0;
    EXPECT_GE(spent, milliseconds(900));
    EXPECT_LT(spent, milliseconds(3000));
}

TEST(ConnOpen, PassiveOpenOnAPortReturnsWhenItsHandshakeEnds) {
    // The open on a port runs each handshake on a thread of its own while it waits on the
    // listening socket; it must leave that wait when a handshake completes, not at the end of
    // the wait. The peer's first data would otherwise sit unread meanwhile. The best of three
    // opens keeps a loaded machine's stray delay out of the figure.
    milliseconds best = hours(1);
    for (int i = 0; i < 3; ++i) {
        kt::HeldPort held(0, true);
        const int port = held.port();
        steady_clock::time_point server_done;
        Conn server;
        std::thread t([&] {
            server.reset(yb_conn_open_passive(0, port, 10, 0));
            server_done = steady_clock::now();
        });
        Conn client(yb_conn_open(0, 0, nullptr, "127.0.0.1", port, YB_CONN_USE_TIMER));
        const auto client_done = steady_clock::now();
        t.join();
        ASSERT_TRUE(client && server);
        best = std::min(best, duration_cast<milliseconds>(server_done - client_done));
    }
    EXPECT_LT(best, milliseconds(50));
}

TEST(ConnOpen, TwoActiveOpensAgainstEachOtherMeetInTheMiddle) {
    // Both sides send SYN at once over one TCP connection (made by hand here) and both
    // complete with SYN-ACK, ACK, ACK.
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    auto run = [](int fd) {
        PCONN c = yb_conn_new();
        c->sockfd = fd;
        c->timer = 5;
        c->status = CONN_CREATED;
        CONN_PKT_INFO i;
        bool ok = yb_conn_send_pkt(c, YB_CONN_PKT_SYN, nullptr, 0) && yb_conn_recv_pkt(c, &i, 1) &&
                  i.flag == YB_CONN_PKT_SYN &&
                  yb_conn_send_pkt(c, YB_CONN_PKT_SYNACK, nullptr, 0) &&
                  yb_conn_recv_pkt(c, &i, 1) && i.flag == YB_CONN_PKT_SYNACK &&
                  yb_conn_send_pkt(c, YB_CONN_PKT_ACK, nullptr, 0) && yb_conn_recv_pkt(c, &i, 1) &&
                  i.flag == YB_CONN_PKT_ACK;
        close(fd);
        yb_conn_free(c);
        return ok;
    };
    auto a = std::async(std::launch::async, run, sv[0]);
    EXPECT_TRUE(run(sv[1]));
    EXPECT_TRUE(a.get());
}

// ---- Closing -------------------------------------------------------------------------------

TEST(ConnClose, BothSidesClosingAtOnceBothSucceed) {
    Pair p = open_pair();
    ASSERT_TRUE(p.client && p.server) << p.story;
    auto other = std::async(std::launch::async, [&] { return yb_conn_close(p.server.get()); });
    EXPECT_EQ(yb_conn_close(p.client.get()), 1);
    EXPECT_EQ(other.get(), 1);
    EXPECT_EQ(p.client->status, CONN_CLOSED);
    EXPECT_EQ(p.server->status, CONN_CLOSED);
}

TEST_F(PairFixture, BrokenConnectionClosesWithoutAPacket) {
    conn->status = CONN_BROKEN;
    conn->options |= YB_CONN_NO_CLOSE;
    EXPECT_EQ(yb_conn_close(conn.get()), 1);
    EXPECT_EQ(conn->status, CONN_BROKEN);
    EXPECT_EQ(conn->sockfd, -1);
    char c;
    EXPECT_EQ(::recv(raw.fd, &c, 1, 0), 0);  // end of stream, no CLOSE packet
}

TEST_F(PairFixture, ActiveCloseFailsOnANopButClosesTheSocket) {
    auto peer = std::async(std::launch::async, [&] {
        CONN_PKT_INFO i;
        raw.recv(&i);
        raw.send(YB_CONN_PKT_NOP);
        return static_cast<int>(i.flag);
    });
    EXPECT_EQ(yb_conn_close(conn.get()), 0);
    EXPECT_EQ(peer.get(), 0x40);
    EXPECT_EQ(conn->sockfd, -1);
}

TEST_F(PairFixture, DataArrivingDuringAnActiveCloseJoinsTheUnreadBytes) {
    // Three unread bytes wait in the input buffer; the payload lands behind them.
    memcpy(conn->ct_buf_i + 10, "old", 3);
    conn->ct_buf_i_len = 10;
    conn->ct_buf_i_avail = 3;
    auto peer = std::async(std::launch::async, [&] {
        CONN_PKT_INFO i;
        raw.recv(&i);
        raw.send(YB_CONN_PKT_DATA, "new");
        raw.send(YB_CONN_PKT_CLOSEACK);
        return raw.recv(&i) ? static_cast<int>(i.flag) : -1;
    });
    EXPECT_EQ(conn_close_active(conn.get()), 1);
    EXPECT_EQ(peer.get(), 0x04);
    EXPECT_EQ(string(reinterpret_cast<char*>(conn->ct_buf_i) + 10, 6), "oldnew");
    EXPECT_EQ(conn->ct_buf_i_avail, 6);

    // A payload larger than the room left fails the close.
    PairFixture::TearDown();
    PairFixture::SetUp();
    conn->ct_buf_i_len = 131072 - 4;
    conn->ct_buf_i_avail = 0;
    auto big = std::async(std::launch::async, [&] {
        CONN_PKT_INFO i;
        raw.recv(&i);
        raw.send(YB_CONN_PKT_DATA, "12345");
    });
    EXPECT_EQ(conn_close_active(conn.get()), 0);
    big.get();
}

// ---- Relay ---------------------------------------------------------------------------------

TEST(ConnRelay, ForwardsDataAndACloseBetweenTwoConnections) {
    Pair left = open_pair();   // client: the owner peer; server: the relay's owner side
    Pair right = open_pair();  // client: the relay's provider side; server: the provider peer
    ASSERT_TRUE(left.client && left.server && right.client && right.server)
        << left.story << "; " << right.story;
    auto relay = std::async(std::launch::async, [&] {
        return yb_conn_conn2conn(left.server.get(), right.client.get());
    });
    for (const char* word : {"one", "two", "three"}) {
        ASSERT_EQ(yb_conn_send_pkt(left.client.get(), YB_CONN_PKT_DATA, word,
                                   static_cast<int>(strlen(word))),
                  1);
    }
    std::vector<string> got;
    right.server->timer = 10;
    for (int i = 0; i < 3; ++i) {
        CONN_PKT_INFO info;
        ASSERT_EQ(yb_conn_recv_pkt(right.server.get(), &info, 1), 1);
        ASSERT_EQ(info.flag, YB_CONN_PKT_DATA);
        ASSERT_EQ(yb_conn_recv_pkt_data(right.server.get(), &info, right.server->ct_buf_i), 1);
        got.emplace_back(reinterpret_cast<char*>(right.server->ct_buf_i), info.blocksz);
    }
    EXPECT_EQ(got, (std::vector<string>{"one", "two", "three"}));
    // The owner's close reaches the provider as a close of the relay's own.
    auto closer = std::async(std::launch::async, [&] { return yb_conn_close(left.client.get()); });
    CONN_PKT_INFO info;
    EXPECT_EQ(yb_conn_recv_pkt(right.server.get(), &info, 1), 1);
    EXPECT_EQ(info.flag, YB_CONN_PKT_CLOSE);
    EXPECT_EQ(closer.get(), 1);
    EXPECT_EQ(relay.get(), 1);
    EXPECT_EQ(left.server->status, CONN_CLOSED);
    EXPECT_EQ(right.client->status, CONN_CLOSED);
    EXPECT_EQ(right.server->status, CONN_CLOSED);
}

// ---- Keep-alive on a live connection -------------------------------------------------------

TEST(ConnKeepAlive, NopsNeverInterleaveWithTheOwnersPackets) {
    Pair p = open_pair();
    ASSERT_TRUE(p.client && p.server) << p.story;
    p.client->timer = p.server->timer = 20;
    // The server asks the client for NOPs every second; the client writes bursts with idle
    // gaps, so the alarm fires around the moments the owner starts writing again.
    CONN_OPTION opt{YB_CONN_OPTION_NOP, 1};
    ASSERT_EQ(yb_conn_send_pkt(p.server.get(), YB_CONN_PKT_OPTION, &opt, sizeof opt), 1);
    string burst(300000, '\0');
    for (size_t i = 0; i < burst.size(); ++i) burst[i] = static_cast<char>(i * 31);
    auto writer = std::async(std::launch::async, [&] {
        // The option arrives with the client's first read: give it that read.
        CONN_PKT_INFO i;
        if (!yb_conn_recv_pkt(p.client.get(), &i, 1) || i.flag != YB_CONN_PKT_OPTION) return false;
        for (int round = 0; round < 3; ++round) {
            std::this_thread::sleep_for(milliseconds(1100));
            if (yb_conn_write(p.client.get(), burst.data(), static_cast<int>(burst.size())) <= 0 ||
                !yb_conn_write_flush(p.client.get())) {
                return false;
            }
        }
        return true;
    });
    string got(burst.size(), '\0');
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(yb_conn_read(p.server.get(), got.data(), static_cast<int>(got.size()),
                               static_cast<int>(got.size())),
                  static_cast<int>(got.size()))
            << round;
        EXPECT_TRUE(got == burst) << round;
    }
    EXPECT_TRUE(writer.get());
    yb_conn_remove_nop_candidate(p.client.get());
}

// The wall clock stepped back on the sending host (libfaketime on the sender's process, the
// monotonic clock left alone): back 60 s once its limited upload has begun, back 60 s more
// once it has gone idle. The upload goes on at its limit and the keep-alives the receiver asked
// for go on: the receiver, which gives the sender 3 s for each packet or keep-alive, gets every
// byte and the close (before: the limit's reference time and the keep-alive timer read the wall
// clock, the upload stalled for the time stepped back and the keep-alives stopped as long).
TEST(ConnClock, UploadLimitAndKeepAlivesIgnoreTheWallClockSteppedBack) {
    const char* kFaketime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1";
    if (access(kFaketime, R_OK) != 0) GTEST_SKIP() << "no libfaketime (scripts/install-deps)";
    kt::TempDir tmp;
    const string rc = tmp / "faketime";
    auto step = [&](const char* offset) { kt::write_file(rc, string(offset) + "\n"); };
    step("+0");
    int lfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(lfd, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(lfd, 1), 0);
    ASSERT_EQ(getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len), 0);
    const char* asan = getenv("ASAN_OPTIONS");
    constexpr int kPieces = 32;  // 1 KiB each at 64 kbit/s: 4 s
    kt::Child sender({kt::program("yb_probe"), "conn-send", std::to_string(ntohs(a.sin_port)),
                      "64", std::to_string(kPieces), "5"},
                     {string("LD_PRELOAD=") + kFaketime, "FAKETIME_TIMESTAMP_FILE=" + rc,
                      "FAKETIME_NO_CACHE=1", "FAKETIME_DONT_FAKE_MONOTONIC=1",
                      // The sanitizers' runtime comes after the preloaded library.
                      string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0"});
    pollfd pl{lfd, POLLIN, 0};
    ASSERT_EQ(poll(&pl, 1, 20000), 1);
    int fd = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
    close(lfd);
    ASSERT_GE(fd, 0);
    Conn c(yb_conn_open_passive(fd, 0, 10, 0));
    ASSERT_TRUE(c);
    ASSERT_EQ(yb_conn_wait_while_alive(c.get(), 1, 3), 1);
    ASSERT_EQ(yb_conn_snd_text(c.get(), "go"), 1);
    ASSERT_EQ(yb_conn_write_flush(c.get()), 1);
    char piece[1024];
    int got = 0;
    for (; got < kPieces; ++got) {
        ASSERT_EQ(yb_conn_read(c.get(), piece, sizeof piece, sizeof piece),
                  static_cast<int>(sizeof piece))
            << "piece " << got << ": nothing from the sender for 3 s";
        if (got == 0) step("-60");
    }
    step("-120");
    EXPECT_EQ(sender.read_line(), "sent " + std::to_string(kPieces * 1024));
    // Idle for 5 s: only its keep-alives keep the 3-s bound, until its close.
    EXPECT_EQ(yb_conn_read(c.get(), piece, sizeof piece, 1), 0);
    EXPECT_EQ(c->status == CONN_CLOSED || c->status == CONN_CLOSING, true)
        << "the wait ended on its bound, not the sender's close (status " << c->status << ")";
    EXPECT_EQ(sender.read_line(), "close ok=1");
    EXPECT_EQ(sender.wait(), 0);
}

}  // namespace

namespace {

// ---- Simultaneous open between two processes ----------------------------------------------

TEST(ConnP2P, TwoProcessesOpenAtOnceFromKnownPorts) {
    // Shared holds: each side binds its port with SO_REUSEADDR and SO_REUSEPORT beside them.
    kt::HeldPort ha(0, true), hb(0, true);
    const int pa = ha.port(), pb = hb.port();
    const string probe = kt::program("yb_probe");
    auto side = [&](int local, int peer, const char* id, const char* text) {
        return std::async(std::launch::async, [=] {
            return kt::run(
                {probe, "conn-p2p", std::to_string(local), std::to_string(peer), id, text});
        });
    };
    auto a = side(pa, pb, "101", "from-a");
    std::this_thread::sleep_for(milliseconds(300));
    auto b = side(pb, pa, "202", "from-b");
    kt::RunResult ra = a.get();
    kt::RunResult rb = b.get();
    EXPECT_EQ(ra.status, 0) << ra.out << ra.err;
    EXPECT_EQ(rb.status, 0) << rb.out << rb.err;
    EXPECT_NE(ra.out.find("open peer=202"), string::npos) << ra.out;
    EXPECT_NE(rb.out.find("open peer=101"), string::npos) << rb.out;
    EXPECT_NE(ra.out.find("got from-b"), string::npos) << ra.out;
    EXPECT_NE(rb.out.find("got from-a"), string::npos) << rb.out;
    EXPECT_NE(ra.out.find("close ok=1"), string::npos) << ra.out;
    EXPECT_NE(rb.out.find("close ok=1"), string::npos) << rb.out;
}

}  // namespace
