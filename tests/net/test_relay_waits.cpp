// The two relays of the network layer (the packet relay between two connections, and the raw
// pipe between two sessions) against a peer that stops: every wait on a peer's socket ends
// within the relay's bound, whatever the peer stopped doing (sending, finishing a packet,
// acknowledging, reading), and the relay then ends both legs at once, so that each peer sees
// its socket end without waiting for anyone's close.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "netsupport.h"
#include "yb_conn.h"
#include "yb_listen.h"
#include "yb_sess.h"

namespace {

using namespace std::chrono;

constexpr int kBoundMs = 1000;
// Past this the relay is taken as hung: the test unblocks it and fails.
constexpr int kHungMs = 8000;

enum class Relay { packets, pipe };
enum class Stall {
    both_silent,         // neither peer sends anything
    packet_begun,        // the owner sends half a packet, then nothing
    ack_never_comes,     // the provider takes data but never acknowledges what asks for it
    write_never_drains,  // the owner keeps sending, the provider never reads
};

struct Case {
    const char* name;
    Relay relay;
    Stall stall;
};

const Case kCases[] = {
    {"packets_both_silent", Relay::packets, Stall::both_silent},
    {"packets_packet_begun", Relay::packets, Stall::packet_begun},
    {"packets_ack_never_comes", Relay::packets, Stall::ack_never_comes},
    {"packets_write_never_drains", Relay::packets, Stall::write_never_drains},
    {"pipe_both_silent", Relay::pipe, Stall::both_silent},
    {"pipe_write_never_drains", Relay::pipe, Stall::write_never_drains},
};

// A connected record over one socket, as a leg is once its handshake is done: no time limit of
// its own, as the legs of a relay have none.
PCONN connected(int fd) {
    PCONN c = yb_conn_new();
    c->sockfd = fd;
    c->status = CONN_CONNECTED;
    c->last_ack = c->seq_num;
    return c;
}

// A peer's end is shut down by the relay when it has seen end of stream (all it was sent read
// first) within ms.
bool sees_end(int fd, int ms) {
    const auto until = steady_clock::now() + milliseconds(ms);
    char buf[65536];
    while (steady_clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return true;
    }
    return false;
}

class RelayWaits : public ::testing::TestWithParam<Case> {};

TEST_P(RelayWaits, AStalledPeerEndsTheRelayWithinItsBound) {
    const Case& k = GetParam();
    kt::start_library("test_relay_waits");
    int a[2], b[2];  // a: owner peer [1] and the relay's owner leg [0]; b: likewise, provider
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, a), 0);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, b), 0);
    const int owner_peer = a[1], provider_peer = b[1];

    PCONN owner_leg = nullptr, provider_leg = nullptr;
    PSESS owner_sess = nullptr, provider_sess = nullptr;
    std::future<int> relay;
    if (k.relay == Relay::packets) {
        owner_leg = connected(a[0]);
        provider_leg = connected(b[0]);
        relay = std::async(std::launch::async, [&] {
            return yb_conn_conn2conn_ms(owner_leg, provider_leg, kBoundMs);
        });
    } else {
        for (auto [s, fd] : {std::pair{&owner_sess, a[0]}, std::pair{&provider_sess, b[0]}}) {
            *s = yb_session_new(nullptr, nullptr, 0, nullptr, nullptr, 0);
            (*s)->pconn = connected(fd);
            (*s)->status = SESS_CREATED;
        }
        relay = std::async(std::launch::async, [&] {
            return yb_session_pipe_sessions_ms(owner_sess, provider_sess, kBoundMs);
        });
    }

    // The owner's side of the stall, on a thread of its own: it ends when its socket does.
    PCONN owner = k.relay == Relay::packets ? connected(owner_peer) : nullptr;
    std::atomic<int> sent{0};
    std::thread sender([&] {
        const std::string small(100, 'x'), big(64 << 10, 'y');
        switch (k.stall) {
            case Stall::both_silent:
                break;
            case Stall::packet_begun: {
                CONN_PKT_INFO info{};
                info.flag = YB_CONN_PKT_DATA;
                info.blocksz = 100;
                info.seq_num = owner->seq_num;
                info.hostid = owner->hostid;
                info.groupid = owner->groupid;
                uint8_t hdr[YB_CONN_HDRSZ];
                conn_set_pkt_h(owner, &info, hdr);
                std::string part(reinterpret_cast<char*>(hdr), sizeof hdr);
                part += small.substr(0, 10);
                if (send(owner_peer, part.data(), part.size(), MSG_NOSIGNAL) > 0) ++sent;
                break;
            }
            case Stall::ack_never_comes:
                // The relay's 22nd packet on the provider's leg asks for an acknowledgement.
                for (int i = 0; i < 22; ++i)
                    if (yb_conn_send_pkt(owner, YB_CONN_PKT_DATA, small.data(), 100)) ++sent;
                break;
            case Stall::write_never_drains:
                for (int i = 0; i < 200; ++i) {
                    bool ok = owner ? yb_conn_send_pkt(owner, YB_CONN_PKT_DATA, big.data(),
                                                       static_cast<int>(big.size())) == 1
                                    : send(owner_peer, big.data(), big.size(), MSG_NOSIGNAL) > 0;
                    if (!ok) break;
                    ++sent;
                }
                break;
        }
    });

    const auto start = steady_clock::now();
    const bool ended = relay.wait_for(milliseconds(kHungMs)) == std::future_status::ready;
    const long took = static_cast<long>(duration_cast<milliseconds>(steady_clock::now() - start).count());
    if (!ended) {
        // The fault: unblock the relay so that the test reports rather than hangs.
        shutdown(owner_peer, SHUT_RDWR);
        shutdown(provider_peer, SHUT_RDWR);
    }
    const int result = relay.get();
    EXPECT_TRUE(ended) << k.name << ": the relay still waited after " << kHungMs << " ms";
    EXPECT_EQ(result, 0) << k.name;
    EXPECT_GE(took, kBoundMs - 100) << k.name << ": ended before its bound";
    EXPECT_LT(took, kBoundMs + 3000) << k.name;
    if (k.stall != Stall::both_silent) {
        EXPECT_GT(sent.load(), 0) << k.name << ": no stall made";
    }
    // Both legs are ended by the relay itself: each peer sees its end before anyone closes.
    EXPECT_TRUE(sees_end(owner_peer, 3000)) << k.name << ": the owner's leg left open";
    EXPECT_TRUE(sees_end(provider_peer, 3000)) << k.name << ": the provider's leg left open";
    sender.join();

    if (k.relay == Relay::packets) {
        for (PCONN c : {owner_leg, provider_leg}) {
            EXPECT_EQ(c->status, CONN_BROKEN) << k.name;
            // The caller's close then sends nothing and waits on no one.
            const auto t0 = steady_clock::now();
            yb_conn_close(c);
            EXPECT_LT(steady_clock::now() - t0, milliseconds(500)) << k.name;
            yb_conn_free(c);
        }
        owner->options |= YB_CONN_NO_CLOSE;
        yb_conn_close(owner);
        yb_conn_free(owner);
    } else {
        EXPECT_EQ(owner_sess->pconn, nullptr) << k.name;
        EXPECT_EQ(provider_sess->pconn, nullptr) << k.name;
        kt::drop(owner_sess);
        kt::drop(provider_sess);
        close(owner_peer);
    }
    close(provider_peer);
}

INSTANTIATE_TEST_SUITE_P(Stalls, RelayWaits, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return i.param.name; });

}  // namespace
