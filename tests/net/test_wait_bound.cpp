// The wait bound of a connection limits how long the peer may keep us waiting, not how long a
// transfer takes: a value that keeps coming, however slowly, arrives whole (the acknowledgements
// that the sender waits for included); a peer that stops in the middle of a value is dropped
// once the bound has passed since its last data.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "test_sess_fixture.h"
#include "yb_conn.h"
#include "yb_netio.h"
#include "yb_trans.h"

namespace {

using Clock = std::chrono::steady_clock;

long ms_since(Clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Hands a value's bytes to the session in pieces, pausing after each; once `stop_after`
// bytes have gone (0: never), it refuses the rest, as a peer that hangs mid-value would.
struct PacedWriter {
    PSESS sess;
    int piece;
    int pause_ms;
    long stop_after = 0;
    long sent = 0;
    static int write(void* ctx, const void* bytes, int length) {
        auto* w = static_cast<PacedWriter*>(ctx);
        const auto* p = static_cast<const char*>(bytes);
        for (int done = 0; done < length;) {
            int n = std::min(w->piece, length - done);
            if (w->stop_after && w->sent + n > w->stop_after) return 0;
            if (yb_session_write(w->sess, p + done, n) != n) return 0;
            done += n;
            w->sent += n;
            if (n == w->piece) std::this_thread::sleep_for(std::chrono::milliseconds(w->pause_ms));
        }
        return length;
    }
};

// An 8 MiB value sent over about three times the one-second bound of both sides arrives
// whole; the sender's waits for acknowledgements are bounded the same way.
TEST(WaitBound, AValueThatKeepsMovingIsNeverCut) {
    kt::Pair p;
    ASSERT_TRUE(p.client && p.server);
    const int32_t size = 8 << 20;
    std::vector<char> data(static_cast<size_t>(size));
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + (i >> 13));
    p.server->value_wait = 1;
    yb_conn_set_wait_bound(p.client->pconn, 1);
    void* value = nullptr;
    int type = 0, last = 0, got = 0;
    std::thread server([&] { got = yb_session_rcv_arg(p.server, &value, &type, &last); });
    const Clock::time_point start = Clock::now();
    PacedWriter w{p.client, 320 << 10, 130};
    EXPECT_EQ(1, yb_netio_snd_bin(PacedWriter::write, &w, data.data(), size));
    EXPECT_EQ(1, yb_session_write_flush(p.client));
    server.join();
    EXPECT_GE(ms_since(start), 2500);
    yb_trans_args owned{got ? 1 : 0, &value, &type};
    ASSERT_EQ(1, got);
    ASSERT_EQ(-size, type);
    EXPECT_EQ(0, memcmp(value, data.data(), data.size()));
    EXPECT_NE(SESS_BROKEN, p.server->status);
}

// A peer that sends half a value and then nothing is dropped about one bound after its last
// data, not at once and not never.
TEST(WaitBound, APeerThatStopsMidValueIsDropped) {
    kt::Pair p;
    ASSERT_TRUE(p.client && p.server);
    const int32_t size = 4 << 20;
    std::vector<char> data(static_cast<size_t>(size), 'x');
    p.server->value_wait = 1;
    void* value = nullptr;
    int type = 0, last = 0, got = -1;
    Clock::time_point stopped;
    std::thread server([&] { got = yb_session_rcv_arg(p.server, &value, &type, &last); });
    PacedWriter w{p.client, 256 << 10, 100, 2 << 20};
    EXPECT_EQ(0, yb_netio_snd_bin(PacedWriter::write, &w, data.data(), size));
    stopped = Clock::now();
    server.join();
    const long waited = ms_since(stopped);
    EXPECT_EQ(0, got);
    EXPECT_EQ(nullptr, value);
    EXPECT_EQ(SESS_BROKEN, p.server->status) << yb_session_get_status(p.server);
    EXPECT_GE(waited, 500);
    EXPECT_LE(waited, 5000);
}

}  // namespace
