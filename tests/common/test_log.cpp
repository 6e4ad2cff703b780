// The log line format, rotation rules and thread safety, on real files.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "testsupport.h"
#include "yb_list.h"
#include "yb_log.h"

namespace {

// The log's process state is set once per process: each scenario runs in a forked child.
void in_child(const std::function<void()>& body) {
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        body();
        fflush(nullptr);
        _exit(0);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

void set_size_and_time(const std::string& path, off_t size, time_t mtime) {
    int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);
    close(fd);
    timespec times[2] = {{mtime, 0}, {mtime, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

off_t size_of(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

}  // namespace

TEST(Log, LineFormatAndPendingFailureLine) {
    kt::TempDir dir;
    in_child([&] {
        yb_log_init(dir.path().c_str(), "fmt", 1, 1);
        YB_LOG(1, "first %d", 1);
        yb_log_mark_failure(4242);  // as a suppressed level-8 site would
        YB_LOG(9, "suppressed");
        YB_LOG(1, "second");
        YB_LOG(1, "third");
    });
    auto lines = lines_of(kt::read_file(dir / "log/fmt.lg1"));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "*************************Initialise log (level=1)*****************");
    // Year/month/day without zero padding, a blank after the seconds, then the prefix.
    std::regex line_re(
        R"(^\d{4}/[1-9]\d?/[1-9]\d? \d\d:\d\d:\d\d  fmt \d+ \(\d+\) (\S+) \[L(\d+)(,F(\d+))?\]: (.*)$)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[1], m, line_re)) << lines[1];
    EXPECT_EQ(m[1], "operator()");  // the lambda that wrote it
    EXPECT_FALSE(m[3].matched);
    EXPECT_EQ(m[5], "first 1");
    ASSERT_TRUE(std::regex_match(lines[2], m, line_re)) << lines[2];
    EXPECT_EQ(m[4], "4242");
    EXPECT_EQ(m[5], "second");
    ASSERT_TRUE(std::regex_match(lines[3], m, line_re)) << lines[3];
    EXPECT_FALSE(m[3].matched) << "the failure line is printed only once";
}

TEST(Log, FormatLineFeedsAndCut) {
    kt::TempDir dir;
    in_child([&] {
        yb_log_init(dir.path().c_str(), "lf", 1, 1);
        YB_LOG(1, "a\nb\n");
        YB_LOG(1, "arg:%s", "x\ny");
        // A format longer than 1024 characters whose cut falls inside a conversion.
        std::string longfmt(1023, 'z');
        longfmt += "%s tail";
        yb_log_at("cut", 1, 1, longfmt.c_str(), "never read");
    });
    std::string text = kt::read_file(dir / "log/lf.lg1");
    EXPECT_NE(text.find("]: a b\n"), std::string::npos);
    EXPECT_NE(text.find("]: arg:x\ny\n"), std::string::npos);
    EXPECT_NE(text.find("]: " + std::string(1023, 'z') + "\n"), std::string::npos);
    EXPECT_EQ(text.find("never read"), std::string::npos);
}

struct RotationCase {
    const char* name;
    off_t size1;  // -1: absent
    time_t time1;
    off_t size2;
    time_t time2;
    const char* target;  // file that receives the banner
    bool truncated;
};

class LogRotation : public ::testing::TestWithParam<RotationCase> {};

TEST_P(LogRotation, ChoosesFile) {
    const auto& c = GetParam();
    kt::TempDir dir;
    ASSERT_EQ(mkdir((dir / "log").c_str(), 0755), 0);
    std::string lg1 = dir / "log/r.lg1", lg2 = dir / "log/r.lg2";
    if (c.size1 >= 0) set_size_and_time(lg1, c.size1, c.time1);
    if (c.size2 >= 0) set_size_and_time(lg2, c.size2, c.time2);
    off_t before1 = size_of(lg1), before2 = size_of(lg2);
    in_child([&] { yb_log_init(dir.path().c_str(), "r", 1, 1); });
    const std::string& target = std::string(c.target) == "lg1" ? lg1 : lg2;
    const std::string& other = std::string(c.target) == "lg1" ? lg2 : lg1;
    off_t before = std::string(c.target) == "lg1" ? before1 : before2;
    off_t banner = 67;
    EXPECT_EQ(size_of(target), (c.truncated || before < 0 ? 0 : before) + banner);
    EXPECT_EQ(size_of(other), std::string(c.target) == "lg1" ? before2 : before1);
}

constexpr off_t kFull = 100000;
INSTANTIATE_TEST_SUITE_P(
    Rules, LogRotation,
    ::testing::Values(RotationCase{"none", -1, 0, -1, 0, "lg1", false},
                      RotationCase{"lg1_not_full", 10, 1000, -1, 0, "lg1", false},
                      RotationCase{"lg1_full", kFull, 1000, -1, 0, "lg2", false},
                      RotationCase{"lg1_full_lg2_not", kFull, 2000, 10, 1000, "lg2", false},
                      RotationCase{"both_full_lg1_older", kFull, 1000, kFull, 2000, "lg1", true},
                      RotationCase{"both_full_lg2_older", kFull, 2000, kFull, 1000, "lg2", true},
                      RotationCase{"both_full_equal", kFull, 1000, kFull, 1000, "lg2", true},
                      RotationCase{"lg2_full", 10, 1000, kFull, 2000, "lg1", false},
                      RotationCase{"lg1_newer", 10, 2000, 10, 1000, "lg1", false},
                      RotationCase{"lg2_newer", 10, 1000, 10, 2000, "lg2", false},
                      RotationCase{"equal_times", 10, 1000, 10, 1000, "lg2", false}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Log, SetDebugSendsLinesToStandardError) {
    kt::TempDir dir;
    std::string errfile = dir / "stderr.txt";
    in_child([&] {
        int fd = open(errfile.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        dup2(fd, 2);
        close(fd);
        yb_log_init(dir.path().c_str(), "dbg", 1, 1);
        YB_LOG(1, "to the file");
        yb_log_setdebug();
        YB_LOG(1, "to stderr");
    });
    std::string file = kt::read_file(dir / "log/dbg.lg1");
    EXPECT_NE(file.find("to the file"), std::string::npos);
    EXPECT_EQ(file.find("to stderr"), std::string::npos);
    EXPECT_NE(kt::read_file(errfile).find("to stderr"), std::string::npos);
}

TEST(Log, SecondInitChangesNothingAndSetLevelIsLogged) {
    kt::TempDir dir;
    in_child([&] {
        yb_log_init(dir.path().c_str(), "one", 2, 1);
        yb_log_init(dir.path().c_str(), "two", 9, 1);
        YB_LOG(3, "hidden");
        int previous = yb_log_setlevel(3);
        if (previous != 2) _exit(3);
        YB_LOG(3, "shown");
    });
    EXPECT_FALSE(kt::file_exists(dir / "log/two.lg1"));
    std::string text = kt::read_file(dir / "log/one.lg1");
    EXPECT_EQ(text.find("hidden"), std::string::npos);
    EXPECT_NE(text.find("yb_log_setlevel [L"), std::string::npos);
    EXPECT_NE(text.find("***** raise log level to (3) *****"), std::string::npos);
    EXPECT_NE(text.find("shown"), std::string::npos);
}

TEST(Log, ThreadsNeverInterleave) {
    kt::TempDir dir;
    constexpr int kThreads = 8, kLines = 300;
    in_child([&] {
        yb_log_init(dir.path().c_str(), "mt", 1, 1);
        std::vector<std::thread> ts;
        for (int t = 0; t < kThreads; ++t)
            ts.emplace_back([t] {
                std::string payload(200, static_cast<char>('a' + t));
                for (int i = 0; i < kLines; ++i) YB_LOG(1, "%s", payload.c_str());
                yb_log_thread_close();
            });
        for (auto& th : ts) th.join();
    });
    std::string all = kt::read_file(dir / "log/mt.lg1") + kt::read_file(dir / "log/mt.lg2");
    int count = 0;
    std::regex body(R"(\]: ([a-h])\1{199}$)");
    for (auto& l : lines_of(all)) {
        if (l.rfind("*****", 0) == 0) continue;
        ASSERT_TRUE(std::regex_search(l, body)) << l;
        ++count;
    }
    // Rotation truncates at most one file's worth; every line that survived is whole.
    EXPECT_GT(count, 0);
}

TEST(Log, SecretsAreShownMasked) {
    struct Case {
        const char* name;
        const char* value;
        const char* shown;
    } cases[] = {
        {"PLAIN", "visible", "visible"},
        {"db_password", "x", "****"},
        {"HOST_KEY", "x", "****"},
        {"TICKET", "x", "****"},
        {"GITHUB_TOKEN", "x", "****"},
        {"client_secret", "x", "****"},
        {"MY_PWD", "x", "****"},
        {"AUTHORIZATION", "x", "****"},
        {"GOOGLE_APPLICATION_CREDENTIALS", "x", "****"},
        {"Cookie", "x", "****"},
        {"PROXY", "http://bob:pw@proxy:3128/path", "http://bob:****@proxy:3128/path"},
        {"URLS", "ftp://a:1@h1 and https://b:2@h2?q", "ftp://a:****@h1 and https://b:****@h2?q"},
        {"URL", "https://user@host/p:w@x", "https://user@host/p:w@x"},  // no password
        {"URL", "https://host:8080/", "https://host:8080/"},
        {"URL", "s://u:p:q@@h", "s://u:****@h"},
        {"NOTE", "a://", "a://"},
        {nullptr, "http://u:p@h", "http://u:****@h"},
        {"PASS", nullptr, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.shown, yb_log_shown_value(c.name, c.value))
            << (c.name ? c.name : "null") << " " << (c.value ? c.value : "null");
}

// The turn-over starts the older file again by renaming a new one onto its name, never by
// truncating what is there: a hard link a member of the log folder's group put at the name to
// a file elsewhere keeps that file whole.
TEST(Log, TheTurnOverNeverTruncatesWhatIsAtTheName) {
    kt::TempDir dir;
    ASSERT_EQ(mkdir((dir / "log").c_str(), 0755), 0);
    const std::string secret = dir / "secret", lg1 = dir / "log/t.lg1", lg2 = dir / "log/t.lg2";
    set_size_and_time(secret, kFull, 1000);
    ASSERT_EQ(link(secret.c_str(), lg1.c_str()), 0);
    set_size_and_time(lg2, kFull, 2000);
    in_child([&] { yb_log_init(dir.path().c_str(), "t", 1, 1); });
    struct stat s {}, l {};
    ASSERT_EQ(stat(secret.c_str(), &s), 0);
    ASSERT_EQ(stat(lg1.c_str(), &l), 0);
    EXPECT_EQ(s.st_size, kFull);
    EXPECT_EQ(s.st_nlink, 1u);
    EXPECT_NE(s.st_ino, l.st_ino);
    EXPECT_EQ(l.st_size, 67);
    EXPECT_EQ(size_of(lg2), kFull);
}

// Log files hold host names, addresses and the environment: a new log folder is 0700 and a
// new log file 0600 whatever the umask; a FIFO in place of the file is not waited on.
TEST(Log, FilesArePrivateAndNeverAFifo) {
    kt::TempDir dir;
    in_child([&] {
        umask(022);
        ASSERT_EQ(1, yb_log_init(dir.path().c_str(), "priv", 1, 1));
        YB_LOG(1, "a line");
        struct stat st {};
        ASSERT_EQ(0, stat((dir / "log").c_str(), &st));
        if ((st.st_mode & 0777) != 0700) _exit(2);
        ASSERT_EQ(0, stat((dir / "log/priv.lg1").c_str(), &st));
        if ((st.st_mode & 0777) != 0600) _exit(3);
    });
    kt::TempDir other;
    mkdir((other / "log").c_str(), 0700);
    ASSERT_EQ(0, mkfifo((other / "log/fifo.lg1").c_str(), 0600));
    in_child([&] {
        alarm(20);
        yb_log_init(other.path().c_str(), "fifo", 1, 1);
        YB_LOG(1, "a line");
        alarm(0);
    });
}

// In the group's set-group-id log folder a member's program makes its log the group's (0660)
// whatever the umask, so that another member appends to it and turns it over; root's stays
// 0600 there. As root the member is uid 65534 in a folder of group 65534; as another user, the
// test's own user.
TEST(Log, AMembersLogInTheGroupsFolderIsTheGroups) {
    kt::TempDir dir;
    const bool root = geteuid() == 0;
    const uid_t member = root ? 65534 : geteuid();
    const gid_t group = root ? 65534 : getegid();
    ASSERT_EQ(0, mkdir((dir / "log").c_str(), 0770));
    if (root) {
        ASSERT_EQ(0, chmod(dir.path().c_str(), 0711));
        ASSERT_EQ(0, chown((dir / "log").c_str(), 0, group));
    }
    ASSERT_EQ(0, chmod((dir / "log").c_str(), 02770));
    struct Case {
        const char* name;
        bool as_member;
        mode_t mode;
    };
    for (const Case c : {Case{"member", true, 0660}, Case{"service", false, 0600}}) {
        if (!c.as_member && !root) continue;
        SCOPED_TRACE(c.name);
        in_child([&] {
            umask(077);
            if (c.as_member && root && (setgroups(0, nullptr) != 0 || setgid(group) != 0 ||
                                        setuid(member) != 0))
                _exit(4);
            if (yb_log_init(dir.path().c_str(), c.name, 1, 1) != 1) _exit(5);
            YB_LOG(1, "a line");
        });
        struct stat st {};
        ASSERT_EQ(0, stat((dir / ("log/" + std::string(c.name) + ".lg1")).c_str(), &st));
        EXPECT_EQ(c.mode, st.st_mode & 0777);
        EXPECT_EQ(group, st.st_gid);
    }
}


// A list's dump at the program's level writes its first elements and a count, whatever its
// size: a scan of 2,000 files at level 8 is a few dozen lines, not one per file and property;
// the rest stays at the most detailed level.
TEST(Log, ABigListsDumpWritesItsFirstElementsAndACount) {
    for (const int level : {8, 9}) {
        kt::TempDir dir;
        in_child([&] {
            yb_log_init(dir.path().c_str(), "dump", level, 1);
            yb_list* l = yb_list_newlist();
            for (int i = 0; i < 2000; ++i)
                yb_list_addprop(yb_list_addelem(l, nullptr), "FILENAME",
                                ("f" + std::to_string(i) + ".jpg").c_str());
            yb_list_display_with_level(l, "scan", 0, 5);
            yb_list_del(l);
        });
        // The log turns over to its second file when the first is full: both are read.
        std::string text = kt::read_file(dir / "log/dump.lg1");
        if (kt::file_exists(dir / "log/dump.lg2")) text += kt::read_file(dir / "log/dump.lg2");
        const size_t lines = lines_of(text).size();
        if (level == 8) {
            EXPECT_LT(lines, 100u) << "level " << level;
            EXPECT_NE(text.find("List scan: 2000 elements, those past the first 20 at level 9"),
                      std::string::npos);
            EXPECT_NE(text.find("'f19.jpg'"), std::string::npos);
            EXPECT_EQ(text.find("'f20.jpg'"), std::string::npos);
        } else {
            EXPECT_NE(text.find("'f1999.jpg'"), std::string::npos) << "level 9 keeps it all";
        }
    }
}
