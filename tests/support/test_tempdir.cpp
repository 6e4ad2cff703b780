// Temporary folders of the tests go away however the program ends: the object dies, the
// process exits with the folder still held, or a stop signal arrives; a forked child that ends
// leaves its parent's folders alone.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "testsupport.h"

namespace {

// Runs body in a forked child that reports its folder's path through a pipe; the child's
// wait status.
int in_child(const std::function<void(int report_fd)>& body, std::string* path) {
    int p[2];
    if (pipe(p) != 0) return -1;
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        body(p[1]);
        _exit(0);
    }
    close(p[1]);
    char buf[512];
    ssize_t n = read(p[0], buf, sizeof buf);
    close(p[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    if (n > 0) path->assign(buf, static_cast<size_t>(n));
    return st;
}

void report(int fd, const std::string& path) {
    if (write(fd, path.data(), path.size()) != static_cast<ssize_t>(path.size())) _exit(5);
    close(fd);
}

TEST(TempDir, RemovedAtExitAndOnStopSignals) {
    std::string path;
    // Held for the whole process on purpose (never destroyed): removed at exit.
    int st = in_child(
        [](int fd) {
            auto* kept = new kt::TempDir;
            kt::write_file(*kept / "f", "x");
            report(fd, kept->path());
            exit(0);
        },
        &path);
    ASSERT_TRUE(WIFEXITED(st)) << st;
    ASSERT_FALSE(path.empty());
    EXPECT_FALSE(kt::file_exists(path)) << path;

    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        path.clear();
        st = in_child(
            [sig](int fd) {
                kt::TempDir d;
                kt::mkdirs(d / "sub/deeper");
                report(fd, d.path());
                raise(sig);
                _exit(9);  // not reached: the signal still ends the process
            },
            &path);
        ASSERT_FALSE(path.empty());
        EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == sig) << st;
        EXPECT_FALSE(kt::file_exists(path)) << path;
    }
}

TEST(TempDir, AChildThatExitsLeavesItsParentsFolder) {
    kt::TempDir mine;
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) exit(0);  // runs the exit handlers of a copy of this process
    int st = 0;
    waitpid(pid, &st, 0);
    EXPECT_TRUE(kt::file_exists(mine.path()));
}

}  // namespace
