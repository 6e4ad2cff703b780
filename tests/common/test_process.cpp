// Child processes: the watch thread's signal 17, waits, kill, priorities, semaphore, pid files.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testsupport.h"
#include "yb_process.h"
#include "yb_sig.h"
#include "yb_xerror.h"

namespace {

using Clock = std::chrono::steady_clock;

long tid() {
    return static_cast<long>(syscall(SYS_gettid));
}

std::mutex g_m;
std::vector<std::pair<int, long>> g_ended;  // pid, thread of the signal-17 handler

void on_child(int pid) {
    std::lock_guard<std::mutex> g(g_m);
    g_ended.emplace_back(pid, tid());
}

size_t ended_count() {
    std::lock_guard<std::mutex> g(g_m);
    return g_ended.size();
}

bool wait_ended(size_t n, std::chrono::milliseconds limit) {
    auto until = Clock::now() + limit;
    while (ended_count() < n && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return ended_count() >= n;
}

// A recorded child that sleeps for the given seconds ("0.2").
int start_sleeper(const char* seconds) {
    char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>(seconds), nullptr};
    return start_child_process(-1, "/bin/sleep", argv);
}

// True once pid is reaped (no zombie left).
bool gone(int pid) {
    return kill(pid, 0) != 0 && errno == ESRCH;
}

// Barrier for a check that no further signal 17 comes: a child started once `reported`
// signals have come, ended, and its own signal awaited. The one watch thread sends them all; a
// second signal for a child already reported would come on its very next pass, before a child
// started afterwards has even run. The barrier child's pid, its signal being the last.
int barrier_child(size_t reported) {
    const int pid = start_sleeper("0");
    EXPECT_GT(pid, 0);
    EXPECT_TRUE(wait_ended(reported + 1, std::chrono::seconds(10)));
    return pid;
}

double since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

}  // namespace

// First in the file: nothing has been forked yet in this process.
TEST(Process, WaitsWithoutChildrenGiveECHILD) {
    int status = 0;
    errno = 0;
    EXPECT_EQ(NTwait(&status), -1);
    EXPECT_EQ(errno, ECHILD);
    errno = 0;
    EXPECT_EQ(NTwaitpid(-1, &status, 0), -1);
    EXPECT_EQ(errno, ECHILD);
    errno = 0;
    EXPECT_EQ(NTwaitpid(12345, &status, 1), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(Process, Signal17OncePerChildWithItsPidOnTheWatchThread) {
    NTsignal(17, on_child);
    long me = tid();
    std::set<int> pids;
    for (const char* s : {"0.3", "0.1", "0.2"}) {
        int pid = start_sleeper(s);
        ASSERT_GT(pid, 0);
        pids.insert(pid);
    }
    ASSERT_TRUE(wait_ended(3, std::chrono::seconds(10)));
    const int barrier = barrier_child(3);
    std::lock_guard<std::mutex> g(g_m);
    ASSERT_EQ(g_ended.size(), 4u);
    EXPECT_EQ(g_ended.back().first, barrier);
    std::set<int> seen;
    for (auto& [pid, thread] : g_ended) {
        seen.insert(pid);
        EXPECT_NE(thread, me);
        EXPECT_EQ(thread, g_ended[0].second);  // all on the one watch thread
    }
    seen.erase(barrier);
    EXPECT_EQ(seen, pids);
    // The ended records are reaped by the next wait without being reported.
    int status = 0;
    errno = 0;
    EXPECT_EQ(NTwait(&status), -1);
    EXPECT_EQ(errno, ECHILD);
    for (int pid : pids) EXPECT_TRUE(gone(pid)) << pid;
}

TEST(Process, Signal17AlsoWhenAWaiterReapedTheChildFirst) {
    NTsignal(17, on_child);
    int pid = start_sleeper("0.2");
    ASSERT_GT(pid, 0);
    int status = 0;
    EXPECT_EQ(NTwaitpid(pid, &status, 0), pid);
    EXPECT_EQ(status, 255);
    ASSERT_TRUE(wait_ended(1, std::chrono::seconds(5)));
    const int barrier = barrier_child(1);
    ASSERT_EQ(ended_count(), 2u);
    EXPECT_EQ(g_ended[0].first, pid);
    EXPECT_EQ(g_ended[1].first, barrier);
    EXPECT_TRUE(gone(pid));
}

TEST(Process, WaitpidWithAndWithoutWaiting) {
    // The child lives 2 s: a call that waited for it is told from one that did not by a bound
    // of half of that, which a loaded machine does not reach.
    int pid = start_sleeper("2");
    ASSERT_GT(pid, 0);
    int status = 0;
    auto t0 = Clock::now();
    EXPECT_EQ(NTwaitpid(pid, &status, 1), -1);
    double waited = since(t0);
    EXPECT_GE(waited, 0.015);
    EXPECT_LT(waited, 1.0);
    EXPECT_EQ(status, 0);
    // The record is kept: a waiting call finds it and reaps the child.
    EXPECT_EQ(NTwaitpid(pid, &status, 0), pid);
    EXPECT_EQ(status, 255);
    EXPECT_GE(since(t0), 1.9);
    EXPECT_TRUE(gone(pid));
    errno = 0;
    EXPECT_EQ(NTwaitpid(pid, &status, 1), -1);
    EXPECT_EQ(errno, ECHILD);
    EXPECT_EQ(NTwaitpid(0, &status, 1), -1);

    // Without waiting on a child that already ended: reaped at once.
    pid = start_sleeper("0");
    ASSERT_GT(pid, 0);
    // Until the child has ended (left unreaped: WNOWAIT).
    siginfo_t info{};
    for (int i = 0; i < 1000 && info.si_pid != pid; ++i) {
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) break;
        if (info.si_pid != pid) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(info.si_pid, pid);
    EXPECT_EQ(NTwaitpid(pid, &status, 1), pid);
    EXPECT_TRUE(gone(pid));
}

TEST(Process, WaitpidAnyReturnsWhicheverEndsFirst) {
    int oldest = start_sleeper("0.2");
    int middle = start_sleeper("3");
    int newest = start_sleeper("0.8");
    ASSERT_GT(oldest, 0);
    ASSERT_GT(middle, 0);
    ASSERT_GT(newest, 0);
    int status = 0;
    EXPECT_EQ(NTwaitpid(-1, &status, 0), oldest);
    EXPECT_EQ(status, 255);
    // Its record stays until a wait for it (or for an ended child) removes it.
    EXPECT_EQ(NTwaitpid(oldest, &status, 0), oldest);
    status = 0;
    EXPECT_EQ(NTwaitpid(-1, &status, 0), newest);
    EXPECT_EQ(status, 255);
    EXPECT_EQ(NTwaitpid(newest, &status, 0), newest);
    EXPECT_EQ(NTwaitpid(-1, &status, 1), -1);  // the middle one still runs
    EXPECT_EQ(NTwait(&status), middle);
    errno = 0;
    EXPECT_EQ(NTwaitpid(-1, &status, 1), -1);
    EXPECT_EQ(errno, ECHILD);
    for (int pid : {oldest, middle, newest}) EXPECT_TRUE(gone(pid));
}

TEST(Process, ManyChildrenBeyondSixtyFour) {
    NTsignal(17, on_child);
    std::set<int> pids;
    for (int i = 0; i < 80; ++i) {
        int pid = start_sleeper("0.5");
        ASSERT_GT(pid, 0);
        pids.insert(pid);
    }
    ASSERT_TRUE(wait_ended(80, std::chrono::seconds(20)));
    std::set<int> seen;
    {
        std::lock_guard<std::mutex> g(g_m);
        for (auto& e : g_ended) seen.insert(e.first);
    }
    EXPECT_EQ(seen, pids);
    int status;
    EXPECT_EQ(NTwait(&status), -1);
    for (int pid : pids) EXPECT_TRUE(gone(pid));
}

TEST(Process, KillExistenceAndUnsupportedSignals) {
    EXPECT_EQ(NTkill(getpid(), 0), 0);
    EXPECT_EQ(yb_chkproc(getpid()), 1);
    int pid = start_sleeper("0");
    ASSERT_GT(pid, 0);
    int status;
    ASSERT_EQ(NTwaitpid(pid, &status, 0), pid);
    errno = 0;
    EXPECT_EQ(NTkill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    EXPECT_EQ(yb_chkproc(pid), 0);
    // Pid 0 or below never addresses a process group.
    EXPECT_EQ(NTkill(0, 0), -1);
    EXPECT_EQ(NTkill(-1, 15), -1);
    EXPECT_EQ(NTkill(getpid(), 2), -1);
    EXPECT_EQ(NTkill(pid, 15), -1);
}

TEST(Process, KillTerminatesAChild) {
    int pid = start_sleeper("30");
    ASSERT_GT(pid, 0);
    ASSERT_EQ(NTkill(pid, 15), 0);
    int status = 0;
    auto t0 = Clock::now();
    EXPECT_EQ(NTwaitpid(pid, &status, 0), pid);
    EXPECT_LT(since(t0), 5.0);
}

TEST(Process, SpawnWithDescriptorsAndEnvironment) {
    kt::TempDir dir;
    std::string in = dir / "in", err = dir / "err";
    kt::write_file(in, "from stdin\n");
    int in_fd = open(in.c_str(), O_RDONLY | O_CLOEXEC);
    int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(in_fd, 0);
    ASSERT_GE(err_fd, 0);
    // The arguments reach the program as they are: no shell sees them.
    char* argv[] = {const_cast<char*>("sh"),
                    const_cast<char*>("-c"),
                    const_cast<char*>("read l; echo \"$l|$KELNO_X|$1\" >&2"),
                    const_cast<char*>("sh"),
                    const_cast<char*>("a b;$(x)"),
                    nullptr};
    char* env[] = {const_cast<char*>("KELNO_X=42"), nullptr};
    int handle = -1;
    int pid = yb_process_spawn("/bin/sh", argv, in_fd, err_fd, env, &handle);
    close(in_fd);
    close(err_fd);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(yb_process_wait_handle(handle, 5000), 1);
    insert_child_process(pid, handle);
    int status;
    EXPECT_EQ(NTwaitpid(pid, &status, 0), pid);
    EXPECT_EQ(kt::read_file(err), "from stdin|42|a b;$(x)\n");

    EXPECT_EQ(yb_process_spawn("/nonexistent/program", nullptr, -1, -1, nullptr, &handle), 0);
    EXPECT_EQ(start_child_process(-1, "/nonexistent/program", nullptr), 0);
}

TEST(Process, ExecChildProcessRunsAnExecutableWithParameters) {
    kt::TempDir dir;
    std::string out = dir / "out";
    std::string script = dir / "tool";
    kt::write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$KELNO_OUT\"\n");
    chmod(script.c_str(), 0700);
    setenv("KELNO_OUT", out.c_str(), 1);
    EXPECT_EQ(exec_child_process(script.c_str(), "/S \"two words\" x"), 1);
    auto until = Clock::now() + std::chrono::seconds(5);
    while (kt::read_file(out).empty() && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(kt::read_file(out), "/S\ntwo words\nx\n");
    EXPECT_EQ(exec_child_process(nullptr, nullptr), 0);
}

TEST(Process, PriorityClassesAndLevels) {
    struct {
        const char* cls;
        const char* level;
        const char* out;
    } cases[] = {
        {"4", "15", "result=1\nthread=11\nother=10\n"},
        {"5", "50", "result=1\nthread=-1\nother=0\n"},
        {"20", "200", "result=1\nthread=-20\nother=-10\n"},
        {"0", "50", "result=0\nthread=0\nother=0\n"},
    };
    bool root = geteuid() == 0;
    for (auto& c : cases) {
        auto r = kt::run({kt::program("yb_probe"), "priority", c.cls, c.level});
        ASSERT_EQ(r.status, 0) << r.err;
        if (root || std::string(c.cls) == "4" || std::string(c.cls) == "0") {
            EXPECT_EQ(r.out, c.out) << c.cls << " " << c.level;
        }
    }
    EXPECT_EQ(SetProcessPrivileges("SeBackupPrivilege"), 1);
}

TEST(Process, SemaphoreSerialisesProcessesAndDiesWithItsHolder) {
    kt::TempDir dir;
    std::vector<std::string> env = {"TMPDIR=" + dir.path()};
    std::string name = "kelno_test_sem";
    {
        kt::Child first({kt::program("yb_probe"), "semaphore", name, "800"}, env);
        ASSERT_EQ(first.read_line(), "got");
        auto t0 = Clock::now();
        kt::Child second({kt::program("yb_probe"), "semaphore", name, "0"}, env);
        EXPECT_EQ(second.read_line(), "got");
        EXPECT_GE(since(t0), 0.5);
        EXPECT_EQ(second.wait(), 0);
        EXPECT_EQ(first.wait(), 0);
    }
    {
        kt::Child holder({kt::program("yb_probe"), "semaphore", name, "30000"}, env);
        ASSERT_EQ(holder.read_line(), "got");
        kill(holder.pid(), SIGKILL);
        holder.wait();
        auto t0 = Clock::now();
        kt::Child next({kt::program("yb_probe"), "semaphore", name, "0"}, env);
        EXPECT_EQ(next.read_line(), "got");
        EXPECT_LT(since(t0), 5.0);
        EXPECT_EQ(next.wait(), 0);
    }
    EXPECT_EQ(yb_process_wait_semaphore("../escape"), -1);
    EXPECT_EQ(yb_process_release_semaphore(-1), 0);
}

TEST(Process, PidFiles) {
    kt::TempDir dir;
    std::string base = dir / "daemon";
    // No pid file: an empty one is created.
    EXPECT_EQ(yb_locked_process(base.c_str()), 0);
    EXPECT_TRUE(kt::file_exists(base + ".pid"));
    EXPECT_EQ(kt::read_file(base + ".pid"), "");

    kt::write_file(base + ".pid", "12345");
    EXPECT_EQ(yb_locking_process(base.c_str(), 999), 999);
    EXPECT_EQ(kt::read_file(base + ".pid"), "999");

    EXPECT_EQ(yb_locking_process(base.c_str(), getpid()), getpid());
    EXPECT_EQ(yb_locked_process(base.c_str()), getpid());

    int pid = start_sleeper("0");
    int status;
    ASSERT_EQ(NTwaitpid(pid, &status, 0), pid);
    ASSERT_EQ(yb_locking_process(base.c_str(), pid), pid);
    EXPECT_EQ(yb_locked_process(base.c_str()), 0);

    EXPECT_EQ(yb_locking_process((dir / "missing/dir/x").c_str(), 1), 0);
    EXPECT_EQ(NTgetppid(), getppid());
}
