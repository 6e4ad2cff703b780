// Worker threads: composed names, the 10 MiB stack, THREAD_ET with the function's result,
// nothing posted without a function, and destruction that waits for the thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "guitest.h"
#include "yb_gThread.h"
#include "yb_gThreadRun.h"

namespace {

TEST(WorkerThread, NamesAndStack) {
    QObject scan;
    scan.setObjectName(QStringLiteral("scan"));
    yb_gThread child(&scan, QStringLiteral("scan_thread"));
    // The parent's object name goes in front, joined by an underscore: "scan" and "scan_thread"
    // give "scan_scan_thread". Without a parent the given name stands alone.
    EXPECT_EQ("scan_scan_thread", child.objectName().toStdString());
    // 10 * 1024 * 1024 bytes.
    EXPECT_EQ(10485760u, child.stackSize());
    EXPECT_TRUE(child.keep_running);
    yb_gThread alone(nullptr, QStringLiteral("scan_thread"));
    EXPECT_EQ("scan_thread", alone.objectName().toStdString());
    // The base thread runs its bracket alone and ends.
    alone.start();
    EXPECT_TRUE(alone.wait(10000));
}

int returns_zero() {
    return 0;
}
int returns_five() {
    return 5;
}

TEST(WorkerThread, RunPostsThreadEndWithTheResult) {
    using Fn = int (*)();
    const std::pair<Fn, int> cases[] = {{returns_zero, 0}, {returns_five, 5}};
    for (auto [function, expected] : cases) {
        gt::Recorder owner;
        owner.setObjectName(QStringLiteral("owner"));
        // No start() follows: constructing the object is enough to set the function running.
        auto* run = new yb_gThreadRun(&owner, QStringLiteral("scan_thread"), 1, function);
        EXPECT_EQ("owner_scan_thread", run->objectName().toStdString());
        EXPECT_EQ(1, run->kind);
        EXPECT_EQ(&owner, run->receiver);
        ASSERT_TRUE(gt::wait_until([&] { return !owner.events.empty(); }));
        ASSERT_EQ(1u, owner.events.size());
        const gt::Received& e = owner.events[0];
        EXPECT_EQ(YB_GEVENT_GUI, e.kind);
        EXPECT_EQ(THREAD_ET, e.code);
        EXPECT_EQ(run, e.sender);
        EXPECT_EQ(nullptr, e.argument);
        // The event carries no argument, so the function's value is read from the thread object,
        // which has it by the time the event arrives.
        EXPECT_EQ(expected, run->result);
    }
}

TEST(WorkerThread, NullFunctionPostsNothing) {
    gt::Recorder owner;
    auto* run = new yb_gThreadRun(&owner, QStringLiteral("empty"), 2, nullptr);
    // Wait first, then flush: once the thread has ended, anything it posted is already queued, so
    // an empty list means nothing was sent rather than not yet delivered.
    ASSERT_TRUE(run->wait(10000));
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(owner.events.empty());
    EXPECT_EQ(0, run->result);
}

std::atomic<bool> g_release{false};
int waits_for_release() {
    while (!g_release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return 3;
}

TEST(WorkerThread, DestructionWaitsForTheFunction) {
    // Reset before the worker starts, since the flag stays true after a run and a repeated test
    // would not block.
    g_release = false;
    auto* run = new yb_gThreadRun(nullptr, QStringLiteral("slow"), 0, waits_for_release);
    // A second thread has to set the flag, because the delete below blocks this one.
    std::thread releaser([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        g_release = true;
    });
    delete run;  // returns only once the function has returned
    // An early return from delete would find the flag still false during the 100 ms delay.
    EXPECT_TRUE(g_release);
    releaser.join();
}

}  // namespace
