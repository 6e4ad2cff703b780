// Preferences: line syntax, lookup order, per-thread lists, process-wide names and the
// start-up order of program file, user.conf and environment.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "testsupport.h"
#include "yb_env.h"

namespace {

// Runs f on a fresh thread, so that it starts with an empty preference list of its own and
// leaves nothing behind for the next test.
void on_fresh_thread(const std::function<void()>& f) {
    std::thread t([&] {
        f();
        yb_env_thread_close();
    });
    t.join();
}

std::vector<std::string> lines_of(const std::string& content, bool comments) {
    kt::TempDir dir;
    std::string path = dir / "lines";
    kt::write_file(path, content);
    int fd = open(path.c_str(), O_RDONLY);
    std::vector<std::string> out;
    char buf[16];
    int n;
    while ((n = comments ? yb_getline(buf, sizeof buf, fd) : yb_getallline(buf, sizeof buf, fd)) >=
           0)
        out.push_back(std::string(buf, static_cast<size_t>(n)));
    close(fd);
    return out;
}
using V = std::vector<std::string>;

// Runs `yb_probe prefs` in a child with its own extra environment.
kt::RunResult probe_prefs(const std::string& appdir, const std::string& prefname,
                          const std::vector<std::string>& names,
                          const std::vector<std::string>& env = {}) {
    std::vector<std::string> argv{kt::program("yb_probe"), "prefs", appdir, prefname};
    argv.insert(argv.end(), names.begin(), names.end());
    return kt::run(argv, env);
}

}  // namespace

TEST(Env, GetwordsTable) {
    struct Case {
        const char* line;
        int ok;
        const char* name;
        const char* value;
    } cases[] = {
        {"KEY=value", 1, "KEY", "value"},     {"KEY value", 1, "KEY", "value"},
        {"  KEY = value", 1, "KEY", "value"}, {"KEY\t=\tvalue ignored rest", 1, "KEY", "value"},
        {"KEY = 'a b'", 1, "KEY", "a b"},     {"KEY", 1, "KEY", ""},
        {"\"my key\" = x", 1, "my key", "x"}, {"' spaced' x", 1, "spaced", "x"},
        {"KEY '= x'", 1, "KEY", "x"},         {"KEY 'a\\'b'", 1, "KEY", "a'b"},
        {"KEY \"a\\\"b\"", 1, "KEY", "a\"b"}, {"KEY C:\\\\dir", 1, "KEY", "C:\\dir"},
        {"KEY C:\\dir", 1, "KEY", "C:dir"},   {"KEY a\\ b", 1, "KEY", "a b"},
        {"# whole line", 1, "", ""},          {"  =value", 1, "", "value"},
        {"KEY a\"b", 0, "KEY", nullptr},      {"KEY 'open", 0, "KEY", nullptr},
        {"KE\"Y x", 0, "", nullptr},          {"\"K=Y\" x", 0, "", nullptr},
        {"\"KEY x", 0, "", nullptr},
    };
    for (const Case& c : cases) {
        char name[64] = "junk", value[64] = "junk";
        EXPECT_EQ(getwords(c.line, name, sizeof name, value, sizeof value), c.ok) << c.line;
        EXPECT_STREQ(name, c.name) << c.line;
        if (c.value) {
            EXPECT_STREQ(value, c.value) << c.line;
        }
    }

    // A name or value must fit its buffer with its zero.
    char name[4], value[4];
    EXPECT_EQ(getwords("ABC xyz", name, 4, value, 4), 1);
    EXPECT_EQ(getwords("ABCD x", name, 4, value, 4), 0);
    EXPECT_EQ(getwords("A wxyz", name, 4, value, 4), 0);
    EXPECT_STREQ(name, "A");
}

TEST(Env, LinesSkipBlanksEmptyLinesAndComments) {
    EXPECT_EQ(lines_of("  a=1\r\n\r\n\t# c\nb # tail\n#x\nc 'q#r'\nlast", true),
              (V{"a=1", "b ", "c 'q", "last"}));
    EXPECT_EQ(lines_of("  a#1\n\n#x", false), (V{"a#1", "#x"}));
    // A line that does not fit the buffer ends the reading.
    EXPECT_EQ(lines_of("short\n0123456789abcdefXYZ\nnext\n", true), (V{"short"}));
    EXPECT_EQ(lines_of("", true), V{});
}

TEST(Env, LoadFileStopsAtASyntaxErrorKeepingWhatCameBefore) {
    kt::TempDir dir;
    std::string path = dir / "p.conf";
    kt::write_file(path,
                   "# preferences\n"
                   "  KEY = 'a b'   # comment\n"
                   "EMPTY\n"
                   "QUOTED 'x\\'y'\n"
                   "PATH_A C:\\\\temp\n"
                   "BAD a\"b\n"
                   "AFTER 1\n");
    on_fresh_thread([&] {
        EXPECT_EQ(load_file_pref(path.c_str()), 0);
        EXPECT_STREQ(getpref("KEY"), "a b");
        ASSERT_NE(getpref("EMPTY"), nullptr);
        EXPECT_STREQ(getpref("EMPTY"), "");
        EXPECT_STREQ(getpref("QUOTED"), "x'y");
        EXPECT_STREQ(getpref("PATH_A"), "C:\\temp");
        EXPECT_EQ(getpref("BAD"), nullptr);
        EXPECT_EQ(getpref("AFTER"), nullptr);
        EXPECT_EQ(load_file_pref((dir / "missing.conf").c_str()), 0);
        EXPECT_EQ(load_file_pref(nullptr), 0);
    });
}

TEST(Env, FirstPreferenceOfTheThreadIsAlwaysFoundFirst) {
    on_fresh_thread([] {
        setpref("A", "1");
        setpref("A", "2");
        setpref("A", "3");
        EXPECT_STREQ(getpref("A"), "1");
    });
    on_fresh_thread([] {
        setpref("B", "0");
        setpref("A", "1");
        setpref("A", "2");
        setpref("A", "3");
        EXPECT_STREQ(getpref("A"), "3");
        EXPECT_EQ(getpref("a"), nullptr) << "names compare exactly";
        EXPECT_TRUE(unsetpref("A"));
        EXPECT_STREQ(getpref("A"), "2");
        EXPECT_TRUE(unsetpref("NONE"));
        EXPECT_TRUE(setpref("N", nullptr));
        EXPECT_STREQ(getpref("N"), "");
        EXPECT_TRUE(displaypref());
        EXPECT_TRUE(free_env());
        EXPECT_EQ(getpref("B"), nullptr);
        EXPECT_EQ(yb_env_gv()->first, nullptr);
    });
    // Each thread has its own list.
    on_fresh_thread([] {
        setpref("ONLY_HERE", "1");
        std::thread other([] {
            EXPECT_EQ(getpref("ONLY_HERE"), nullptr);
            yb_env_thread_close();
        });
        other.join();
        EXPECT_STREQ(getpref("ONLY_HERE"), "1");
    });
}

// The process-wide names are set once per process: this runs in a child of its own.
TEST(Env, ProcessWideNamesAndNewThreads) {
    kt::TempDir dir;
    kt::TempDir other;
    mkdir((dir / "conf").c_str(), 0700);
    kt::write_file(dir / "conf/dorv.conf", "FROM dorv\nSHARED dorv\n");
    kt::write_file(dir / "conf/user.conf", "FROM_USER u\nSHARED user\n");
    EXPECT_EXIT(
        {
            setenv("KELNO_TEST_ENV", "from-env", 1);
            EXPECT_EQ(init_pref(nullptr, "dorv", "x"), 0);
            // The preference file "prog" is missing: dorv.conf, then user.conf.
            EXPECT_EQ(init_pref(dir.path().c_str(), "dorv", "prog"), 1);
            EXPECT_STREQ(get_app_dir(), dir.path().c_str());
            EXPECT_STREQ(get_app_name(), "dorv");
            EXPECT_EQ(std::string(get_pref_file()), dir / "conf/prog.conf");
            EXPECT_EQ(std::string(get_user_file()), dir / "conf/user.conf");
            EXPECT_STREQ(getpref("FROM"), "dorv");
            EXPECT_STREQ(getpref("FROM_USER"), "u");
            EXPECT_STREQ(getpref("SHARED"), "user");
            EXPECT_EQ(getpref("KELNO_TEST_ENV"), nullptr);
            EXPECT_EQ(init_myenviron(), 1);
            EXPECT_STREQ(getpref("KELNO_TEST_ENV"), "from-env");

            // set_app_dir keeps the first directory for the process; the thread's copy follows.
            EXPECT_EQ(set_app_dir(other.path().c_str()), 1);
            EXPECT_STREQ(get_app_dir(), dir.path().c_str());
            EXPECT_STREQ(yb_env_gv()->app_dir, other.path().c_str());
            EXPECT_EQ(set_app_dir(nullptr), 0);

            // A new thread loads the process's preference file only (here it is missing, so
            // dorv.conf): not user.conf and not the environment.
            std::thread t([&] {
                EXPECT_STREQ(getpref("FROM"), "dorv");
                EXPECT_STREQ(getpref("SHARED"), "dorv");
                EXPECT_EQ(getpref("FROM_USER"), nullptr);
                EXPECT_EQ(getpref("KELNO_TEST_ENV"), nullptr);
                EXPECT_STREQ(get_app_dir(), dir.path().c_str());
                EXPECT_EQ(get_user_file(), nullptr);
                yb_env_thread_close();
            });
            t.join();
            EXPECT_EQ(yb_env_thread_close(), 1);
            exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Env, ProgramFileUserFileAndEnvironmentPrecedence) {
    kt::TempDir dir;
    mkdir((dir / "conf").c_str(), 0700);
    kt::write_file(dir / "conf/prog.conf", "FIRST p\nA p\nB p\nC p\n");
    kt::write_file(dir / "conf/user.conf", "FIRST u\nA u\nB u\n");
    kt::write_file(dir / "conf/dorv.conf", "A dorv\nD dorv\n");

    auto r = probe_prefs(dir.path(), "prog", {"FIRST", "A", "B", "C", "D", "Z"},
                         {"FIRST=e", "B=e", "E='quoted value'"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "FIRST=p\nA=u\nB=e\nC=p\nD\nZ\n");

    // Without the program's file, dorv.conf stands in for it.
    r = probe_prefs(dir.path(), "absent", {"A", "D", "B", "E"}, {"E='quoted value'"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "A=dorv\nD=dorv\nB=u\nE=quoted value\n");

    // Without a preference name the file named after the log is read from the working
    // directory, in place of dorv.conf.
    kt::TempDir cwd;
    kt::write_file(cwd / "yb_probe.conf", "D cwd\n");
    r = kt::run({"/usr/bin/env", "-C", cwd.path(), kt::program("yb_probe"), "prefs", dir.path(),
                 "-", "D", "A"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "D=cwd\nA=u\n");
}

TEST(Env, TraceLinesMaskSecretValues) {
    kt::TempDir dir;
    mkdir((dir / "conf").c_str(), 0700);
    kt::write_file(dir / "conf/prog.conf",
                   "PLAIN visible-value\nMY_PASSWORD hunter2\nhost_key k3y\n");
    auto r = probe_prefs(dir.path(), "prog", {"MY_PASSWORD", "API_TICKET"},
                         {"YB_PROBE_LEVEL=8", "API_TICKET=tk-123", "BROKEN_PASS=a\"b"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "MY_PASSWORD=hunter2\nAPI_TICKET=tk-123\n");
    EXPECT_NE(r.err.find("visible-value"), std::string::npos) << "the log is on: " << r.err;
    EXPECT_NE(r.err.find("MY_PASSWORD"), std::string::npos);
    EXPECT_EQ(r.err.find("hunter2"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("k3y"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("tk-123"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("a\"b"), std::string::npos) << r.err;
}

TEST(Env, SetlineWritesTheTextAndALineFeed) {
    kt::TempDir dir;
    std::string path = dir / "out";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_EQ(yb_setline("abc", 3, fd), 3);
    EXPECT_EQ(yb_setline("xy", 1, fd), 1);
    EXPECT_EQ(yb_setline(nullptr, 1, fd), -1);
    close(fd);
    EXPECT_EQ(kt::read_file(path), "abc\nx\n");
    EXPECT_EQ(yb_setline("abc", 3, -1), -1);
    int rd = open(path.c_str(), O_RDONLY);
    EXPECT_EQ(yb_setline("abc", 3, rd), -1) << "a descriptor that cannot be written";
    close(rd);
}
