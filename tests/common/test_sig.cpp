// Emulated signals, the alarm and timeouts; the terminate request across real processes.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "testsupport.h"
#include "yb_mem.h"
#include "yb_process.h"
#include "yb_sig.h"

namespace {

using Clock = std::chrono::steady_clock;

long tid() {
    return static_cast<long>(syscall(SYS_gettid));
}

// What one handler saw: when and on which thread each call came.
struct Calls {
    std::mutex m;
    std::vector<Clock::time_point> when;
    std::vector<long> threads;
    std::vector<int> args;
    void add(int arg) {
        std::lock_guard<std::mutex> g(m);
        when.push_back(Clock::now());
        threads.push_back(tid());
        args.push_back(arg);
    }
    size_t count() {
        std::lock_guard<std::mutex> g(m);
        return when.size();
    }
    bool wait_for(size_t n, std::chrono::milliseconds limit) {
        auto until = Clock::now() + limit;
        while (count() < n && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return count() >= n;
    }
};

Calls calls_a, calls_b, calls_alarm, calls_again, calls_later;
void handler_a(int x) {
    calls_a.add(x);
}
void handler_b(int x) {
    calls_b.add(x);
}
void handler_alarm(int x) {
    calls_alarm.add(x);
}
void handler_again(int x) {
    calls_again.add(x);
    // Re-arms itself from inside, as the task daemon's list timer does.
    if (calls_again.count() < 3) start_timeout(handler_again, 1, 0);
}

void handler_later(int x) {
    calls_later.add(x);
}

// Barrier for a check that a call does not come: a timeout started now with a delay longer
// than the one the unwanted call would have come after. Timeouts and the alarm count down on
// one clock, so once this later one has fired, the unwanted call would have come too.
void wait_for_later_timeout(int seconds) {
    const size_t before = calls_later.count();
    ASSERT_EQ(start_timeout(handler_later, seconds, 0), 1);
    ASSERT_TRUE(calls_later.wait_for(before + 1, std::chrono::seconds(seconds + 30)));
}

double seconds_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

}  // namespace

// First in the file: in a process that never armed an alarm, NTpause returns at once.
TEST(Sig, PauseBeforeAnyAlarmReturnsAtOnce) {
    auto t0 = Clock::now();
    EXPECT_EQ(NTpause(), -1);
    EXPECT_LT(seconds_between(t0, Clock::now()), 0.5);
}

TEST(Sig, TimeoutReplacedFiresOnceAfterTheNewDelay) {
    long me = tid();
    ASSERT_EQ(start_timeout(handler_a, 2, 0), 1);
    // The time is what is tested: the first is replaced half-way, while still pending, and the
    // new delay counts from the replacement.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    auto second = Clock::now();
    ASSERT_EQ(start_timeout(handler_a, 5, 0), 1);
    ASSERT_TRUE(calls_a.wait_for(1, std::chrono::seconds(8)));
    double after = seconds_between(second, calls_a.when[0]);
    EXPECT_GE(after, 4.9);
    EXPECT_LT(after, 6.0);
    EXPECT_EQ(calls_a.args[0], 0);
    EXPECT_NE(calls_a.threads[0], me);
    wait_for_later_timeout(1);
    EXPECT_EQ(calls_a.count(), 1u);
    // Fired: no longer pending.
    EXPECT_EQ(ybsigalarm_find(handler_a), nullptr);
    EXPECT_EQ(stop_timeout(handler_a), 0);
}

TEST(Sig, TimeoutStoppedNeverFires) {
    ASSERT_EQ(start_timeout(handler_a, 1, 0), 1);
    EXPECT_NE(ybsigalarm_find(handler_a), nullptr);
    EXPECT_EQ(stop_timeout(handler_a), 1);
    EXPECT_EQ(stop_timeout(handler_a), 0);
    EXPECT_EQ(ybsigalarm_find(handler_a), nullptr);
    wait_for_later_timeout(2);
    EXPECT_EQ(calls_a.count(), 0u);
    EXPECT_EQ(stop_timeout(nullptr), 0);
    EXPECT_EQ(start_timeout(nullptr, 1, 0), 0);
}

TEST(Sig, TwoTimeoutsFireIndependentlyOnTheirOwnThreads) {
    long me = tid();
    auto t0 = Clock::now();
    ASSERT_EQ(start_timeout(handler_a, 1, 0), 1);
    ASSERT_EQ(start_timeout(handler_b, 2, 0), 1);
    EXPECT_NE(ybsigalarm_find(handler_a), nullptr);
    EXPECT_NE(ybsigalarm_find(handler_b), nullptr);
    ASSERT_TRUE(calls_a.wait_for(1, std::chrono::seconds(3)));
    // The second is still pending after the first fired.
    EXPECT_EQ(ybsigalarm_find(handler_a), nullptr);
    EXPECT_NE(ybsigalarm_find(handler_b), nullptr);
    ASSERT_TRUE(calls_b.wait_for(1, std::chrono::seconds(3)));
    EXPECT_GE(seconds_between(t0, calls_a.when[0]), 0.9);
    EXPECT_GE(seconds_between(t0, calls_b.when[0]), 1.9);
    EXPECT_NE(calls_a.threads[0], me);
    EXPECT_NE(calls_b.threads[0], me);
    EXPECT_NE(calls_a.threads[0], calls_b.threads[0]);
}

TEST(Sig, HandlerMayRestartItsOwnTimeout) {
    ASSERT_EQ(start_timeout(handler_again, 1, 0), 1);
    ASSERT_TRUE(calls_again.wait_for(3, std::chrono::seconds(6)));
    // A fourth would come one second after the third.
    wait_for_later_timeout(2);
    EXPECT_EQ(calls_again.count(), 3u);
    EXPECT_EQ(ybsigalarm_find(handler_again), nullptr);
}

TEST(Sig, ManyTimeoutsStartedAndStopped) {
    // Each cycle makes a record and a thread; all are released (the sanitizer build checks).
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(start_timeout(handler_a, 30, 0), 1);
        if (i % 2) {
            ASSERT_EQ(stop_timeout(handler_a), 1);
        }
    }
    EXPECT_EQ(stop_timeout(handler_a), 0);  // the last one was stopped in the loop
    // A replaced or stopped timeout that called its handler would do so as it ends, at once.
    wait_for_later_timeout(1);
    EXPECT_EQ(calls_a.count(), 0u);
}

namespace {
Calls calls_slow;
// Fires at once and is still running when the timeouts are stopped.
void handler_slow(int x) {
    calls_slow.add(x);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    calls_slow.add(x);
}

size_t thread_count() {
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++n;
    }
    return n;
}
}  // namespace

// What the process's exit runs: pending timeouts are cancelled without their handlers, a handler
// that runs is let end, every timeout thread is gone afterwards, and no timeout starts again.
TEST(Sig, StopTimeoutsCancelsAndJoinsEveryThread) {
    const size_t before = thread_count();
    ASSERT_EQ(start_timeout(handler_a, 60, 0), 1);
    ASSERT_EQ(start_timeout(handler_b, 60, 0), 1);
    ASSERT_EQ(start_timeout(handler_slow, 0, 0), 1);
    ASSERT_TRUE(calls_slow.wait_for(1, std::chrono::seconds(10)));
    EXPECT_EQ(thread_count(), before + 3);
    auto t0 = Clock::now();
    yb_sig_stop_timeouts();
    EXPECT_LT(seconds_between(t0, Clock::now()), 2.0);
    EXPECT_EQ(calls_slow.count(), 2u) << "the running handler ended first";
    EXPECT_EQ(thread_count(), before);
    EXPECT_EQ(ybsigalarm_find(handler_a), nullptr);
    EXPECT_EQ(ybsigalarm_find(handler_b), nullptr);
    EXPECT_EQ(start_timeout(handler_a, 1, 0), 0);
    EXPECT_EQ(calls_a.count() + calls_b.count(), 0u);
}

// The same end at the end of a piece of work while the process goes on (a fuzz input's end):
// pending timeouts are cancelled without their handlers, a running handler ends, every timeout
// thread is joined on return, and a timeout started afterwards runs as usual.
TEST(Sig, EndTimeoutsJoinsEveryThreadAndLaterOnesRun) {
    const size_t before = thread_count();
    ASSERT_EQ(start_timeout(handler_a, 60, 0), 1);
    ASSERT_EQ(start_timeout(handler_slow, 0, 0), 1);
    ASSERT_TRUE(calls_slow.wait_for(1, std::chrono::seconds(10)));
    yb_sig_end_timeouts();
    EXPECT_EQ(calls_slow.count(), 2u) << "the running handler ended first";
    EXPECT_EQ(thread_count(), before);
    EXPECT_EQ(ybsigalarm_find(handler_a), nullptr);
    ASSERT_EQ(start_timeout(handler_b, 0, 0), 1);
    EXPECT_TRUE(calls_b.wait_for(1, std::chrono::seconds(10)));
    EXPECT_EQ(calls_a.count(), 0u);
}

// A process that ends its work while a timeout is pending: its exit runs the shutdown of the
// timeouts (cancel, join) and ends with the status it was given, at once, and in the sanitizer
// build with nothing left for the leak check.
TEST(Sig, ExitWithAPendingTimeoutLeavesNothing) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        start_timeout(handler_a, 60, 0);
        exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(Sig, AlarmReturnsPreviousPeriodAndWakesPause) {
    long me = tid();
    NTsignal(0, handler_alarm);
    EXPECT_EQ(NTalarm(5), 0);
    EXPECT_EQ(NTalarm(0), 5);
    EXPECT_EQ(NTalarm(1), 0);
    EXPECT_EQ(NTalarm(0), 1);
    wait_for_later_timeout(2);
    EXPECT_EQ(calls_alarm.count(), 0u);

    auto t0 = Clock::now();
    EXPECT_EQ(NTalarm(1), 0);
    NTpause();
    double waited = seconds_between(t0, Clock::now());
    EXPECT_GE(waited, 0.9);
    EXPECT_LT(waited, 2.0);
    ASSERT_TRUE(calls_alarm.wait_for(1, std::chrono::seconds(1)));
    EXPECT_EQ(calls_alarm.args[0], 0);
    EXPECT_NE(calls_alarm.threads[0], me);
    // After an expired alarm, the previous period is still reported.
    EXPECT_EQ(NTalarm(3), 1);
    EXPECT_EQ(NTalarm(0), 3);
    NTsignal(0, nullptr);
}

TEST(Sig, SignalTableAndNames) {
    EXPECT_EQ(NTsignal(2, handler_a), nullptr);
    EXPECT_EQ(yb_sig_handler(2), nullptr);
    EXPECT_EQ(NTsignal(15, handler_a), nullptr);
    EXPECT_EQ(NTsignal(15, handler_b), handler_a);
    EXPECT_EQ(yb_sig_handler(15), handler_b);
    EXPECT_EQ(NTsignal(15, nullptr), handler_b);

    EXPECT_STREQ(get_strsignal(16), "SIGTERM");
    EXPECT_STREQ(get_strsignal(15), "SIGALRM");
    EXPECT_STREQ(get_strsignal(0), "");
    EXPECT_STREQ(get_strsignal(32), "SIGLOST");
    EXPECT_EQ(get_strsignal(33), nullptr);
    EXPECT_EQ(get_strsignal(-1), nullptr);
}

TEST(Sig, TimeoutListOrder) {
    yb_sig_alarm* a = ybsigalarm_new(handler_a, 1, 0);
    yb_sig_alarm* b = ybsigalarm_new(handler_b, 1, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->event, -1);
    EXPECT_EQ(ybsigalarm_new(nullptr, 1, 0), nullptr);
    ASSERT_EQ(ybsigalarm_add(a), 1);
    ASSERT_EQ(ybsigalarm_add(b), 1);
    EXPECT_EQ(b->prev, a);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(ybsigalarm_find(handler_a), a);
    EXPECT_EQ(ybsigalarm_reset(a), 1);  // a becomes the head
    EXPECT_EQ(a->prev, b);
    EXPECT_EQ(ybsigalarm_remove(b), 0);  // not the head
    EXPECT_EQ(ybsigalarm_remove(b), 0);  // no longer listed: left alone
    EXPECT_EQ(ybsigalarm_remove(a), 1);
    EXPECT_EQ(ybsigalarm_find(handler_a), nullptr);
    EXPECT_EQ(ybsigalarm_add(nullptr), 0);
    EXPECT_EQ(ybsigalarm_remove(nullptr), 0);
    yb_free(a);
    yb_free(b);
}

// The terminate request of another process: its handler runs once, on its terminate thread.
TEST(Sig, TerminateRunsTheTargetsHandlerOnce) {
    kt::Child target({kt::program("yb_probe"), "sig-target", "handler"});
    ASSERT_EQ(target.read_line(), "ready");
    ASSERT_EQ(NTkill(target.pid(), 15), 0);
    EXPECT_EQ(target.read_line(), "handler 15 other-thread");
    ASSERT_EQ(NTkill(target.pid(), 15), 0);
    EXPECT_EQ(target.read_line(), "count=1");
    EXPECT_EQ(target.wait(), 7);
}

TEST(Sig, TerminateEndsATargetWithoutHandler) {
    kt::Child target({kt::program("yb_probe"), "sig-target", "none"});
    ASSERT_EQ(target.read_line(), "ready");
    auto t0 = Clock::now();
    ASSERT_EQ(NTkill(target.pid(), 15), 0);
    // Ended at once and with exit code 0, not by the signal.
    EXPECT_EQ(target.wait(), 0);
    EXPECT_LT(seconds_between(t0, Clock::now()), 5.0);
}

TEST(Sig, ConsoleInterruptEndsTheProcessWithZero) {
    kt::Child target({kt::program("yb_probe"), "sig-target", "handler"});
    ASSERT_EQ(target.read_line(), "ready");
    ASSERT_EQ(kill(target.pid(), SIGINT), 0);
    EXPECT_EQ(target.wait(), 0);
}

namespace {
void on_sigalrm(int) {}
}  // namespace

// The runtime's alarm wait has its own name: the C library's pause is left to the programs and
// libraries that use it with signals, and waits for one.
TEST(Sig, LibraryPauseWaitsForItsSignal) {
    struct sigaction sa {};
    sa.sa_handler = on_sigalrm;
    ASSERT_EQ(sigaction(SIGALRM, &sa, nullptr), 0);
    auto t0 = Clock::now();
    alarm(1);
    errno = 0;
    EXPECT_EQ(::pause(), -1);
    EXPECT_EQ(errno, EINTR);
    EXPECT_GE(seconds_between(t0, Clock::now()), 0.8);
}
