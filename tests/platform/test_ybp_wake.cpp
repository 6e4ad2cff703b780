// The wake-up object: a thread in poll() leaves its wait when another thread signals.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <thread>

#include "ybp_wake.h"

namespace {

int readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, ms);
}

}  // namespace

TEST(PlatformWake, SignalFromAnotherThreadEndsAWaitAndStaysReadable) {
    ybp_wake w;
    ASSERT_EQ(ybp_wake_open(&w), 1);
    const int fd = ybp_wake_fd(&w);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(readable(fd, 0), 0) << "readable before any signal";

    std::thread signaller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ybp_wake_signal(&w);
    });
    // Bounded wait: a lost signal fails the test after 10 s rather than hanging it.
    EXPECT_EQ(readable(fd, 10000), 1);
    signaller.join();

    // A waiter that looks again still sees the signal; signalling again is harmless.
    ybp_wake_signal(&w);
    EXPECT_EQ(readable(fd, 0), 1);

    ybp_wake_close(&w);
    EXPECT_EQ(ybp_wake_fd(&w), -1);
    ybp_wake_signal(&w);
    ybp_wake_close(&w);
}

TEST(PlatformWake, ManySignalsNeverBlockTheSignaller) {
    ybp_wake w;
    ASSERT_EQ(ybp_wake_open(&w), 1);
    // More than a pipe's buffer holds: a signaller must not block on a full object.
    for (int i = 0; i < 20000; ++i) ybp_wake_signal(&w);
    EXPECT_EQ(readable(ybp_wake_fd(&w), 0), 1);
    ybp_wake_close(&w);
}
