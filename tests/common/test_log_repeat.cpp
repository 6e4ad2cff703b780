// A condition met at every pass: one line when it starts, one when its text changes, one with
// its count once per interval, one when it ends; other conditions apart; a site's line (a
// failure's "Bad end" among them) met at every pass, once.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "testsupport.h"
#include "yb_log.h"
#include "yb_log_repeat.h"

namespace {

std::vector<std::string> messages(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        const size_t at = l.find("]: ");
        if (at != std::string::npos) out.push_back(l.substr(at + 3));
    }
    return out;
}

}  // namespace

TEST(LogRepeat, StartChangeCountAndEnd) {
    kt::TempDir dir;
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The log's process state is set once per process: the scenario runs in a child.
        yb_log_init(dir.path().c_str(), "rep", 5, 1);
        const int64_t t0 = 1000;
        // A pass a second for ten minutes, the text changed at 400 s.
        for (int64_t s = 0; s < 600; ++s) {
            yb_log_repeat_at("pass", 1, 1, "storage 302 full",
                             s < 400 ? "Storage 302 is full" : "Storage 302 is full, disk too",
                             t0 + s);
            if (s % 100 == 0) yb_log_repeat_at("pass", 2, 1, "other", "No storage", t0 + s);
        }
        yb_log_repeat_end_at("pass", 3, 1, "storage 302 full", "Storage 302 takes blocks");
        // Not logged any more: nothing to end.
        yb_log_repeat_end_at("pass", 4, 1, "storage 302 full", "twice");
        // Under the process level: counted all the same, nothing written.
        yb_log_repeat_at("pass", 5, 9, "quiet", "hidden", t0);
        // A failure's trace met at three passes: one line per site.
        for (int pass = 0; pass < 3; ++pass) {
            YB_BADEND(1);
            YB_LOG_REPEAT_SITE(1, "Can't reach %s", "the server");
        }
        _exit(0);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    EXPECT_EQ(messages(kt::read_file(dir / "log/rep.lg1")),
              (std::vector<std::string>{
                  "Storage 302 is full",
                  "No storage",
                  "Storage 302 is full (still so: 300 times since its last line)",
                  "No storage (still so: 3 times since its last line)",
                  "Storage 302 is full, disk too",
                  "Storage 302 takes blocks (after 199 more times)",
                  "Bad end",
                  "Can't reach the server",
              }));
}
