// Lock files between handles, threads and processes: exclusion, waiting, take-over after a
// release that removed the file, holders that die, and no lock file left behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <thread>
#include <vector>

#include "testsupport.h"
#include "yb_file.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Number kept in a file, read and written only under the lock.
int read_counter(const std::string& path) {
    std::string s = kt::file_exists(path) ? kt::read_file(path) : "0";
    return atoi(s.c_str());
}

// Kills and reaps forked children that are still running when a test fails.
class Forked {
public:
    ~Forked() {
        for (int pid : pids_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    void add(int pid) { pids_.push_back(pid); }
    // Waits up to limit seconds for every child; their exit codes (-1: killed at the limit).
    std::vector<int> wait_all(double limit) {
        std::vector<int> codes;
        auto t0 = Clock::now();
        for (int pid : pids_) {
            int st = 0;
            int rc;
            while ((rc = waitpid(pid, &st, WNOHANG)) == 0 && seconds_since(t0) < limit)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (rc == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, &st, 0);
                codes.push_back(-1);
            } else {
                codes.push_back(WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st));
            }
        }
        pids_.clear();
        return codes;
    }

private:
    std::vector<int> pids_;
};

}  // namespace

TEST(LockFile, TwoHandlesOfOneProcessExclude) {
    kt::TempDir dir;
    std::string name = dir / "hostid";
    int h1 = -1, h2 = -1;
    ASSERT_EQ(yb_lock_file(name.c_str(), 1, &h1), 1);
    EXPECT_GE(h1, 0);
    EXPECT_TRUE(kt::file_exists(name + ".lck"));

    auto t0 = Clock::now();
    EXPECT_EQ(yb_lock_file(name.c_str(), 0, &h2), 0);
    EXPECT_LT(seconds_since(t0), 2.0);  // at once
    EXPECT_EQ(h2, -1);

    EXPECT_EQ(yb_unlock_file(name.c_str(), h1), 1);
    EXPECT_FALSE(kt::file_exists(name + ".lck"));
    ASSERT_EQ(yb_lock_file(name.c_str(), 0, &h2), 1);
    EXPECT_EQ(yb_unlock_file(name.c_str(), h2), 1);
    EXPECT_FALSE(kt::file_exists(name + ".lck"));
}

TEST(LockFile, BadArgumentsTouchNothing) {
    kt::TempDir dir;
    std::string name = dir / "storage";
    kt::write_file(name + ".lck", "");
    EXPECT_EQ(yb_unlock_file(name.c_str(), -1), 0);
    EXPECT_TRUE(kt::file_exists(name + ".lck"));  // the disk was not touched
    EXPECT_EQ(yb_unlock_file(nullptr, 5), 0);

    int h = 1234;
    EXPECT_EQ(yb_lock_file(nullptr, 1, &h), 0);
    EXPECT_EQ(h, 1234);
    EXPECT_EQ(yb_lock_file(name.c_str(), 1, nullptr), 0);

    h = 1234;
    EXPECT_EQ(yb_lock_file((dir / "no/such/dir/x").c_str(), 1, &h), 0);
    EXPECT_EQ(h, -1);

    // Something planted in place of the lock file is not followed.
    std::string planted = dir / "planted";
    ASSERT_EQ(symlink((dir / "elsewhere").c_str(), (planted + ".lck").c_str()), 0);
    h = 1234;
    EXPECT_EQ(yb_lock_file(planted.c_str(), 1, &h), 0);
    EXPECT_EQ(h, -1);
    EXPECT_FALSE(kt::file_exists(dir / "elsewhere"));
}

// The waiter is granted the lock of a file that its holder removed on release; it must not
// keep that one (a newcomer would create and lock a fresh file at the same time) but take the
// lock of the file at the path.
TEST(LockFile, WaiterMovesToTheFileAtThePath) {
    kt::TempDir dir;
    std::string name = dir / "grpd";
    int h1 = -1;
    ASSERT_EQ(yb_lock_file(name.c_str(), 1, &h1), 1);

    std::atomic<int> granted{0};
    int h2 = -1;
    std::thread waiter([&] { granted = yb_lock_file(name.c_str(), 1, &h2); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(granted.load(), 0);  // still waiting
    EXPECT_EQ(yb_unlock_file(name.c_str(), h1), 1);
    waiter.join();
    ASSERT_EQ(granted.load(), 1);

    struct stat held, named;
    ASSERT_EQ(fstat(h2, &held), 0);
    ASSERT_EQ(stat((name + ".lck").c_str(), &named), 0);
    EXPECT_EQ(held.st_ino, named.st_ino);
    int h3 = -1;
    EXPECT_EQ(yb_lock_file(name.c_str(), 0, &h3), 0);  // the waiter really holds it

    EXPECT_EQ(yb_unlock_file(name.c_str(), h2), 1);
    EXPECT_FALSE(kt::file_exists(name + ".lck"));
}

// Processes that increment a shared counter under the lock: a marker that each creates
// exclusively on entry and removes before release detects any overlap, and the final count
// detects lost updates.
TEST(LockFile, ProcessesAreStrictlySerialised) {
    kt::TempDir dir;
    std::string name = dir / "storage";
    std::string counter = dir / "counter";
    std::string inside = dir / "inside";
    const int kChildren = 4, kRounds = 40;
    Forked children;
    for (int c = 0; c < kChildren; ++c) {
        int pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            alarm(60);  // a child never outlives a hung test
            for (int i = 0; i < kRounds; ++i) {
                int h = -1;
                if (!yb_lock_file(name.c_str(), 1, &h)) _exit(2);
                int m = open(inside.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                if (m < 0) _exit(3);  // somebody else is inside
                close(m);
                int n = read_counter(counter);
                usleep(200);
                FILE* f = fopen(counter.c_str(), "w");
                if (!f) _exit(4);
                fprintf(f, "%d", n + 1);
                fclose(f);
                unlink(inside.c_str());
                yb_unlock_file(name.c_str(), h);
            }
            _exit(0);
        }
        children.add(pid);
    }
    auto codes = children.wait_all(60);
    EXPECT_EQ(codes, std::vector<int>(kChildren, 0));
    EXPECT_EQ(read_counter(counter), kChildren * kRounds);
    EXPECT_FALSE(kt::file_exists(name + ".lck"));
}

// This process holds the lock; yb_probe processes try it. Timing bounds are loose: a machine
// under load may start a process slowly, but a probe that waited for the lock would block for
// as long as this process holds it.
TEST(LockFile, OtherProcessesWaitForTheHolderAndNoFileRemains) {
    kt::TempDir dir;
    std::string name = dir / "albums";
    std::string probe = kt::program("yb_probe");
    int h = -1;
    ASSERT_EQ(yb_lock_file(name.c_str(), 1, &h), 1);

    // Without waiting: refused at once; waiting less than the hold: gives up.
    auto t0 = Clock::now();
    auto r = kt::run({probe, "lock", name, "0", "0"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_LT(seconds_since(t0), 5.0);
    r = kt::run({probe, "lock", name, "0.3", "0"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(kt::file_exists(name + ".lck"));

    // With HOLD 0 the waiter ends as soon as it gets the lock: still running means waiting.
    kt::Child waiter({probe, "lock", name, "30", "0"});
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(waitpid(waiter.pid(), nullptr, WNOHANG), 0);
    EXPECT_EQ(yb_unlock_file(name.c_str(), h), 1);
    EXPECT_EQ(waiter.read_line(), "locked");
    EXPECT_EQ(waiter.read_line(), "released");
    EXPECT_EQ(waiter.wait(), 0);
    EXPECT_FALSE(kt::file_exists(name + ".lck"));
}

TEST(LockFile, KilledHolderDoesNotBlockTheNextLocker) {
    kt::TempDir dir;
    std::string name = dir / "ep";
    std::string probe = kt::program("yb_probe");
    kt::Child holder({probe, "lock", name, "5", "60"});
    ASSERT_EQ(holder.read_line(), "locked");
    ASSERT_EQ(kill(holder.pid(), SIGKILL), 0);
    EXPECT_EQ(holder.wait(), 128 + SIGKILL);
    EXPECT_TRUE(kt::file_exists(name + ".lck"));  // left behind, harmless

    auto t0 = Clock::now();
    auto r = kt::run({probe, "lock", name, "5", "0"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "locked\nreleased\n");
    EXPECT_LT(seconds_since(t0), 5.0);  // the 60 s hold is over with its holder
    EXPECT_FALSE(kt::file_exists(name + ".lck"));
}

// The scope guard: held until release() or the end of its scope, a second one without wait
// gets nothing meanwhile, and a NULL name holds nothing.
TEST(LockFile, GuardHoldsForItsScope) {
    kt::TempDir dir;
    const std::string name = dir / "guarded";
    {
        yb_lock_guard first(name.c_str());
        ASSERT_TRUE(first.held());
        EXPECT_TRUE(kt::file_exists(name + ".lck"));
        yb_lock_guard second(name.c_str(), false);
        EXPECT_FALSE(second.held());
        EXPECT_FALSE(second.release());
        EXPECT_TRUE(first.release());
        EXPECT_FALSE(first.held());
        EXPECT_TRUE(second.take(name.c_str(), false));
    }
    EXPECT_FALSE(kt::file_exists(name + ".lck"));
    yb_lock_guard again(name.c_str(), false);
    EXPECT_TRUE(again.held());
    yb_lock_guard none(nullptr);
    EXPECT_FALSE(none.held());
}
