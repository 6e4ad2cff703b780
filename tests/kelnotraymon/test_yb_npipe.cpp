// Named pipes in a temporary application folder: server and client, the socket file's mode,
// stale files, a busy server, a server of another user, a folder too deep for a socket
// address (through yb_probe), and stubwright serving launchwright's control pipe.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "dv_common.h"
#include "testsupport.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_pipe.h"
#include "yb_xerror.h"
#include "ybp_pipe.h"

namespace {

using namespace std::chrono;

// The process's application folder (with temp), recorded once, and its log at level 9.
const std::string& app_dir() {
    // The folder must exist before the lambda below reads its path, so it is declared first. Being
    // static, it also outlives recorded and lasts until the process exits, which lets the tests
    // here that call app_dir() share one folder and one log.
    static kt::TempDir dir;
    static const std::string recorded = [] {
        // KELNODIR is set before dorv_app_dir() is called, so the path it returns belongs to this
        // process's temporary folder. The temp folder and the log follow, since both lie inside
        // it.
        setenv("KELNODIR", dir.path().c_str(), 1);
        const char* d = dorv_app_dir();
        std::string app = d ? d : "";
        create_dorv_tempdir();
        yb_log_init(app.c_str(), "test_yb_npipe", 9, 1);
        init_xerror();
        return app;
    }();
    return recorded;
}

std::string temp_path(const std::string& name) {
    return app_dir() + "/temp/" + name;
}

// Reads the whole log anew on every call. The log gathers messages from earlier tests of the same
// process too, so a search that includes the pipe's name or path ties the message to one test.
std::string log_text() {
    return kt::read_file(app_dir() + "/log/test_yb_npipe.lg1");
}

// Checks cond first and the clock second, so cond runs at least once and a success seen late still
// counts. Between checks it sleeps 20 ms, which lets a false result come slightly after ms. The
// steady clock keeps the limit unaffected by changes of the system time.
bool wait_for(const std::function<bool()>& cond, int ms = 10000) {
    auto end = steady_clock::now() + milliseconds(ms);
    while (!cond()) {
        if (steady_clock::now() > end) return false;
        std::this_thread::sleep_for(milliseconds(20));
    }
    return true;
}

// Splits at newlines without keeping them: "a\nb\n" gives a and b, and an empty text gives
// nothing. An empty line in the middle is kept as an empty string.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        // A last line without a newline runs to the end of the text; pos then passes the size and
        // the loop ends.
        if (nl == std::string::npos) nl = text.size();
        out.push_back(text.substr(pos, nl - pos));
        pos = nl + 1;
    }
    return out;
}

// Owns a descriptor and closes it at the end of the scope, also when an ASSERT leaves the test
// early. The value -1 means there is nothing to close.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) close(fd);
    }
};

// Both ends live in one thread. That works because the kernel completes a connection into the
// listening socket's queue before anyone accepts it, and because values this short fit the socket
// buffers without a reader.
TEST(NamedPipe, ServerAndClientExchangeValues) {
    app_dir();
    Fd server, client;
    ASSERT_EQ(0, yb_npipe_create("values.pipe", &server.fd));
    struct stat st;
    // lstat does not follow a symbolic link, so the type and mode are those of the file at that
    // very path. The mask 07777 also covers the set-id and sticky bits, which must be clear.
    ASSERT_EQ(0, lstat(temp_path("values.pipe").c_str(), &st));
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(0660u, st.st_mode & 07777);

    ASSERT_EQ(0, yb_npipe_connect("values.pipe", &client.fd));
    Fd peer;
    peer.fd = ybp_pipe_accept(server.fd, 5000);
    ASSERT_GE(peer.fd, 0);
    // The count takes in the closing zero byte: nine characters and one make 10. The number below
    // goes the other way, from server to client, as a field of ten characters and a zero byte,
    // hence 11.
    EXPECT_EQ(10, yb_pipe_write_string(client.fd, "START ALL"));
    EXPECT_EQ(11, yb_pipe_write_uint4(peer.fd, 12345));
    char buf[32];
    EXPECT_EQ(10, yb_pipe_read_string(peer.fd, buf, sizeof buf, 2));
    EXPECT_STREQ("START ALL", buf);
    uint32_t v = 0;
    EXPECT_EQ(1, yb_pipe_read_uint4(client.fd, &v, 2));
    EXPECT_EQ(12345u, v);

    EXPECT_EQ(0, yb_npipe_delete("values.pipe"));
    EXPECT_FALSE(kt::file_exists(temp_path("values.pipe")));
    // The handle starts at 7 so that the -1 found afterwards must have been stored by the failed
    // connect.
    int h = 7;
    EXPECT_EQ(-1, yb_npipe_connect("values.pipe", &h));
    EXPECT_EQ(-1, h);
}

TEST(NamedPipe, NameNobodyServesIsNotConnected) {
    app_dir();
    int h = 42;
    EXPECT_EQ(-1, yb_npipe_connect("nobody.pipe", &h));
    EXPECT_EQ(-1, h);
    // The 2 in the message is ENOENT: there is no socket file of that name.
    EXPECT_NE(std::string::npos,
              log_text().find("Can't open the pipe " + temp_path("nobody.pipe") + " 2 ("));
    EXPECT_EQ(-1, yb_npipe_delete("nobody.pipe"));
    EXPECT_NE(std::string::npos, log_text().find("Can't delete the pipe nobody.pipe 2 ("));
    // A name that would leave the pipe folder is no pipe name.
    EXPECT_EQ(-1, yb_npipe_connect("../nobody.pipe", &h));
    // From the temp folder, ../escape.pipe would land directly in the application folder, which is
    // where the next check looks for it.
    EXPECT_EQ(-1, yb_npipe_create("../escape.pipe", &h));
    EXPECT_FALSE(kt::file_exists(app_dir() + "/escape.pipe"));
}

// A file left by a server that ended is replaced; a live server's is not, nor a plain file.
TEST(NamedPipe, StaleFileReplacedLiveServerKept) {
    app_dir();
    // A plain int instead of an Fd, because this server has to end in the middle of the test.
    int first = -1;
    ASSERT_EQ(0, yb_npipe_create("stale.pipe", &first));
    // Closing a Unix socket does not remove its file, so the name stays behind with nobody
    // listening on it. That is the stale state the second create has to cope with.
    close(first);
    ASSERT_TRUE(kt::file_exists(temp_path("stale.pipe")));
    Fd server, client;
    ASSERT_EQ(0, yb_npipe_create("stale.pipe", &server.fd));
    // A connection proves that the file now belongs to the new server, not merely that a file is
    // there.
    EXPECT_EQ(0, yb_npipe_connect("stale.pipe", &client.fd));

    int second = 5;
    EXPECT_EQ(-1, yb_npipe_create("stale.pipe", &second));
    EXPECT_EQ(-1, second);
    EXPECT_NE(std::string::npos, log_text().find("Error creating the pipe"));

    // An ordinary file under the pipe's name is not a socket left by a server, so create must fail
    // and leave its content untouched.
    kt::write_file(temp_path("plain.pipe"), "data");
    EXPECT_EQ(-1, yb_npipe_create("plain.pipe", &second));
    EXPECT_EQ("data", kt::read_file(temp_path("plain.pipe")));
}

// A server whose queue is full is waited for until it takes a client.
TEST(NamedPipe, BusyServerIsWaitedFor) {
    const std::string dir = app_dir() + "/temp";
    Fd server;
    // This layer reports success as 1, unlike the yb_npipe functions, which return 0. The queue
    // length of 0 makes the queue fill after very few clients.
    ASSERT_EQ(1, ybp_pipe_listen(dir.c_str(), "busy.pipe", 0, &server.fd));
    std::vector<int> queued;
    // How many clients fit is up to the kernel, so the loop connects until it is refused instead
    // of assuming a number. The limit of 10 keeps it from running on if the queue never fills.
    for (int i = 0; i < 10; ++i) {
        int fd = -1;
        if (!ybp_pipe_connect(dir.c_str(), "busy.pipe", &fd)) {
            // EAGAIN is what Linux gives a non-blocking connect on a Unix socket whose queue is
            // full; another error would mean the test had failed for a different reason.
            ASSERT_EQ(EAGAIN, errno);
            break;
        }
        queued.push_back(fd);
    }
    ASSERT_FALSE(queued.empty());
    ASSERT_LT(queued.size(), 10u) << "the queue never filled";
    // The 300 ms delay lets the connect below meet the full queue first. Accepting one queued
    // client then frees a place for it.
    std::thread taker([&] {
        std::this_thread::sleep_for(milliseconds(300));
        int fd = ybp_pipe_accept(server.fd, 5000);
        if (fd >= 0) close(fd);
    });
    Fd client;
    EXPECT_EQ(0, yb_npipe_connect("busy.pipe", &client.fd));
    // The thread uses server by reference, so it must end before server is closed at the end of
    // the scope.
    taker.join();
    EXPECT_NE(std::string::npos, log_text().find("The pipe is busy"));
    for (int fd : queued) close(fd);
}

// Only a server that runs as root or as this user is connected to.
TEST(NamedPipe, ServerOfAnotherUserIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a server as another user";
    const std::string dir = app_dir() + "/temp";
    // The child loses its root rights, so it needs search permission on the application folder and
    // write permission on temp to create its socket file there.
    chmod(app_dir().c_str(), 0711);
    chmod(dir.c_str(), 0777);
    // Two anonymous pipes keep the processes in step: a byte on ready says the server is
    // listening, and the closing of hold tells it to end.
    int ready[2];
    int hold[2];
    ASSERT_EQ(0, pipe(ready));
    ASSERT_EQ(0, pipe(hold));
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(ready[0]);
        // The child must drop its own copy of the write end, or its read on hold would never see
        // the end of the pipe.
        close(hold[1]);
        int fd = -1;
        // The group is changed first, since after setuid the process no longer has the right to
        // change it. The child leaves through _exit so that it does not run the parent's exit
        // handlers and static destructors, among them the one of the temporary folder.
        if (setgid(65534) != 0 || setuid(65534) != 0 ||
            !ybp_pipe_listen(dir.c_str(), "other.pipe", 5, &fd))
            _exit(1);
        char c = 'r';
        if (write(ready[1], &c, 1) != 1) _exit(1);
        while (read(hold[0], &c, 1) > 0) {
        }
        unlink((dir + "/other.pipe").c_str());
        _exit(0);
    }
    // With its own write end closed, the parent's read on ready returns 0 if the child dies early,
    // instead of blocking.
    close(ready[1]);
    close(hold[0]);
    char c = 0;
    bool up = read(ready[0], &c, 1) == 1;
    int h = 3;
    int result = up ? yb_npipe_connect("other.pipe", &h) : 0;
    // This has to come before waitpid, because the child waits for the end of hold and would
    // otherwise never exit.
    close(hold[1]);
    close(ready[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // Checked only after the child has been reaped, so a failed start leaves no process behind.
    ASSERT_TRUE(up) << "the server as nobody did not start";
    EXPECT_EQ(-1, result);
    EXPECT_EQ(-1, h);
    // The 13 is EACCES: the refusal is logged as a lack of permission although the server was
    // listening.
    EXPECT_NE(std::string::npos,
              log_text().find("Can't open the pipe " + temp_path("other.pipe") + " 13 ("));
}

// The test program's interface: the bytes of each kind of value.
TEST(PipeProbe, EncodePrintsTheBytes) {
    kt::TempDir d;
    // Reading a record-list file reverses its property chains: the file holds B, A so that
    // the list sent is A=1, B=2.
    PLIST l = yb_list_newlist();
    yb_list_addlprop(l, "A", "1");
    yb_list_addlprop(l, "B", "2");
    yb_list_addprop(yb_list_addelem(l, nullptr), "C", "3");
    ASSERT_TRUE(yb_list_write((d / "l.lst").c_str(), l));
    yb_list_del(l);
    struct Case {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"text", "STOP ALL"}, "3030303100303030303030303030390053544f5020414c4c00"},
        {{"uint4", "4294967295"}, "30303036002d30303030303030303100"},
        {{"bin", "abc"}, "30303032002020202020202020203300616263"},
        {{"list", d / "l.lst"},
         "3030303700303030320020202020202020203137004c50410031005042003200495043003300"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        // The case's arguments are appended to the fixed start of the command, so a case names
        // just the kind and its value.
        std::vector<std::string> argv = {kt::program("yb_probe"), "pipe-encode"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        kt::RunResult r = kt::run(argv);
        EXPECT_EQ(0, r.status) << r.err;
        EXPECT_EQ(c.out + "\n", r.out);
    }
    // Exit status 2 marks wrong arguments: a negative number for an unsigned kind, and a kind that
    // does not exist.
    EXPECT_EQ(2, kt::run({kt::program("yb_probe"), "pipe-encode", "uint4", "-1"}).status);
    EXPECT_EQ(2, kt::run({kt::program("yb_probe"), "pipe-encode", "float", "1"}).status);
}

// An application folder so deep that the pipe's path does not fit a socket address still
// works: pipe-serve and pipe-send meet there.
TEST(PipeProbe, DeepApplicationFolder) {
    kt::TempDir d;
    // A Unix socket address on Linux has 108 bytes for its path. The two folder names with their
    // slashes add 122 characters and /temp/deep.pipe another 15, so the path is too long whatever
    // the temporary folder is called.
    const std::string app = d.path() + "/" + std::string(60, 'd') + "/" + std::string(60, 'e');
    kt::mkdirs(app);
    ASSERT_GT((app + "/temp/deep.pipe").size(), 108u);
    const std::vector<std::string> env = {"KELNODIR=" + app};
    // The count of 3 matches the two texts and one number sent below, after which the server ends
    // by itself. The 20 seconds bound the run if something is lost.
    kt::Child serve(
        {kt::program("yb_probe"), "pipe-serve", "deep.pipe", "--count", "3", "--seconds", "20"},
        env);
    // Waiting for this line guarantees that the pipe exists before the first client starts.
    ASSERT_EQ("ready", serve.read_line());
    EXPECT_TRUE(kt::file_exists(app + "/temp/deep.pipe"));
    kt::RunResult text = kt::run(
        {kt::program("yb_probe"), "pipe-send", "deep.pipe", "text", "STOP ALL", "a\tb"}, env);
    EXPECT_EQ(0, text.status) << text.err;
    EXPECT_EQ("sent 9\nsent 4\n", text.out);
    kt::RunResult num =
        kt::run({kt::program("yb_probe"), "pipe-send", "deep.pipe", "uint4", "4294967295"}, env);
    EXPECT_EQ(0, num.status) << num.err;
    EXPECT_EQ("sent 11\n", num.out);
    EXPECT_EQ("TEXT\tSTOP ALL", serve.read_line());
    // A tab inside a text is printed as a backslash and a t, so it cannot be mistaken for the tab
    // that separates kind and value.
    EXPECT_EQ("TEXT\ta\\tb", serve.read_line());
    EXPECT_EQ("UINT4\t4294967295", serve.read_line());
    EXPECT_EQ(0, serve.wait());
    EXPECT_FALSE(kt::file_exists(app + "/temp/deep.pipe"));
    kt::RunResult none =
        kt::run({kt::program("yb_probe"), "pipe-send", "deep.pipe", "text", "x"}, env);
    EXPECT_EQ(1, none.status);
}

// stubwright as launchwright serves the control pipe: every client's values land in its log,
// one line each, a silent client holding up nobody; "launchwright stop" removes the pipe.
TEST(Launchwright, StandInLogsControlWords) {
    const std::string& app = app_dir();
    kt::TempDir stub;
    kt::mkdirs(stub / "bin");
    // The link gives the stub the name launchwright, under which it is started here and told to
    // stop at the end.
    ASSERT_EQ(0, symlink(kt::program("stubwright").c_str(), (stub / "bin/launchwright").c_str()));
    const std::vector<std::string> env = {"KELNODIR=" + app, "KELNO_STUB_DIR=" + stub.path()};
    kt::Child lw({stub / "bin/launchwright"}, env);
    const std::string pipe = temp_path("launchwright.pipe");
    ASSERT_TRUE(wait_for([&] { return kt::file_exists(pipe); })) << "no pipe";

    char* name = dorv_launchwright_namedpipe();
    Fd silent, talker;
    // This client connects first and sends nothing yet. A server that finished one client before
    // turning to the next would hang on it, and the talker's lines would never reach the log.
    ASSERT_EQ(0, yb_npipe_connect(name, &silent.fd));
    ASSERT_EQ(0, yb_npipe_connect(name, &talker.fd));
    EXPECT_EQ(9, yb_pipe_write_string(talker.fd, "STOP ALL"));
    EXPECT_EQ(10, yb_pipe_write_string(talker.fd, "START ALL"));
    const std::string log = stub / "launchwright.pipe.log";
    // Waiting here also fixes the order of the log: the silent client starts writing after the
    // talker's two lines are in.
    EXPECT_TRUE(wait_for([&] { return lines_of(kt::read_file(log)).size() >= 2; }));
    // The other kinds of value, then a tag of no kind, which ends what the server reads.
    PLIST l = yb_list_newlist();
    yb_list_addlprop(l, "B", "2");
    yb_list_addlprop(l, "A", "1");
    yb_list_addprop(yb_list_addelem(l, nullptr), "C", "3");
    EXPECT_EQ(11, yb_pipe_write_uint4(silent.fd, 3));
    EXPECT_EQ(2, yb_pipe_write_bin(silent.fd, "ab", 2));
    EXPECT_EQ(1, yb_pipe_write_list(silent.fd, l));
    // Five bytes in the shape of a tag, zero byte included, but of no known kind. The log shows
    // them in hex as 3939393900 after BAD.
    EXPECT_EQ(5, yb_pipe_write(silent.fd, "9999\0", 5));
    yb_list_del(l);
    EXPECT_TRUE(wait_for([&] { return lines_of(kt::read_file(log)).size() >= 6; }));
    EXPECT_EQ((std::vector<std::string>{"TEXT\tSTOP ALL", "TEXT\tSTART ALL", "UINT4\t3",
                                        "BIN\t6162", "LIST\tA=1,B=2;C=3", "BAD\t3939393900"}),
              lines_of(kt::read_file(log)));
    yb_free(name);

    // The stop command is a second process that finds the pipe through the same environment. Both
    // clients are still connected, which must not keep the server from ending.
    kt::RunResult stop = kt::run({stub / "bin/launchwright", "stop"}, env);
    EXPECT_EQ(0, stop.status);
    EXPECT_EQ(0, lw.wait());
    EXPECT_FALSE(kt::file_exists(pipe));
}

}  // namespace
