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

// The buffered reader gives the lines that the descriptor readers give, across block ends and
// for lines longer than a block; the descriptor readers leave the descriptor right after the
// line they return, also on a pipe.
TEST(Env, BufferedLinesAreTheDescriptorLines) {
    std::string long_line(3 * yb_linereader::kBlock + 5, 'x');
    std::string many;
    for (int i = 0; i < 5000; ++i) many += (i % 7 ? "name" : "# note ") + std::to_string(i) + "\n";
    const std::string contents[] = {
        "  a=1\r\n\r\n\t# c\nb # tail\n#x\nc 'q#r'\nlast",
        "short\n" + long_line + "\nnext\n",
        many,
        std::string(yb_linereader::kBlock - 1, ' ') + "\nacross\n",
        "",
    };
    for (const std::string& content : contents) {
        for (bool comments : {true, false}) {
            kt::TempDir dir;
            std::string path = dir / "lines";
            kt::write_file(path, content);
            int fd = open(path.c_str(), O_RDONLY);
            ASSERT_GE(fd, 0);
            yb_linereader lines(fd);
            std::vector<std::string> got;
            std::vector<char> buf(16);
            int n;
            while ((n = comments ? lines.getline(buf.data(), 16) : lines.getallline(buf.data(), 16)) >=
                   0)
                got.push_back(std::string(buf.data(), static_cast<size_t>(n)));
            close(fd);
            EXPECT_EQ(lines_of(content, comments), got) << content.substr(0, 40);
        }
    }

    kt::TempDir dir;
    std::string path = dir / "f";
    kt::write_file(path, "first\nsecond\nrest of the file");
    int fd = open(path.c_str(), O_RDONLY);
    char buf[64];
    ASSERT_EQ(5, yb_getline(buf, sizeof buf, fd));
    ASSERT_EQ(6, yb_getline(buf, sizeof buf, fd));
    char rest[64] = {};
    EXPECT_EQ(16, read(fd, rest, sizeof rest));
    EXPECT_STREQ("rest of the file", rest);
    close(fd);

    int p[2];
    ASSERT_EQ(0, pipe(p));
    ASSERT_EQ(11, write(p[1], "one\ntwo\nxyz", 11));
    close(p[1]);
    ASSERT_EQ(3, yb_getline(buf, sizeof buf, p[0]));
    ASSERT_EQ(3, yb_getallline(buf, sizeof buf, p[0]));
    EXPECT_STREQ("two", buf);
    EXPECT_EQ(1, read(p[0], rest, 1));
    EXPECT_EQ('x', rest[0]);
    close(p[0]);
}

// A preference file that is a FIFO or a folder is refused at once, never waited on.
TEST(Env, PreferenceFileMustBeARegularFile) {
    kt::TempDir dir;
    ASSERT_EQ(0, mkfifo((dir / "fifo.conf").c_str(), 0600));
    ASSERT_EQ(0, mkdir((dir / "folder.conf").c_str(), 0700));
    alarm(20);
    on_fresh_thread([&] {
        EXPECT_EQ(0, load_file_pref((dir / "fifo.conf").c_str()));
        EXPECT_EQ(0, load_file_pref((dir / "folder.conf").c_str()));
    });
    alarm(0);
    // A program whose configuration file is a FIFO starts without it.
    mkdir((dir / "conf").c_str(), 0700);
    ASSERT_EQ(0, mkfifo((dir / "conf/prog.conf").c_str(), 0600));
    kt::write_file(dir / "conf/user.conf", "FROM_USER yes\n");
    auto r = probe_prefs(dir.path(), "prog", {"FROM_USER"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("FROM_USER=yes\n", r.out);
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
                         {"YB_PROBE_LEVEL=8", "API_TICKET=tk-123", "BROKEN_PASS=a\"b",
                          "GITHUB_TOKEN=ghp-t0k", "CLIENT_SECRET=cl1ent-s", "MY_PWD=pwd-v",
                          "X_AUTH_HEADER=auth-v", "AWS_CREDENTIALS=cred-v",
                          "SESSION_COOKIE=cook-v", "PROXY_URL=http://bob:s3cr3t@proxy.example:3128/",
                          "BROKEN_URL=a\"https://eve:pw9@h"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "MY_PASSWORD=hunter2\nAPI_TICKET=tk-123\n");
    EXPECT_NE(r.err.find("visible-value"), std::string::npos) << "the log is on: " << r.err;
    EXPECT_NE(r.err.find("MY_PASSWORD"), std::string::npos);
    EXPECT_EQ(r.err.find("hunter2"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("k3y"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("tk-123"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("a\"b"), std::string::npos) << r.err;
    for (const char* secret : {"ghp-t0k", "cl1ent-s", "pwd-v", "auth-v", "cred-v", "cook-v",
                               "s3cr3t", "pw9"})
        EXPECT_EQ(r.err.find(secret), std::string::npos) << secret << "\n" << r.err;
    // A URL keeps its user and host: only the password is masked.
    EXPECT_NE(r.err.find("http://bob:****@proxy.example:3128/"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("https://eve:****@h"), std::string::npos) << r.err;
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
