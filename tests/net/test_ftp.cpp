// FTP client against a real FTP server (pyftpdlib on 127.0.0.1) and, for the reply framings a
// real server does not produce on demand, against a scripted server thread.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "listsupport.h"
#include "testsupport.h"
#include "yb_ftp.h"
#include "yb_list.h"
#include "yb_xerror.h"

namespace {

// Drives the yb_ftp client through whole sessions on loopback and checks return codes, error
// codes, local files and the server's directory. FtpServer runs this script as a child process:
// the arguments are root, banner, masquerade address and mode, and the READY line hands the
// kernel-chosen port back to the test. ScriptServer instead plays a fixed list of Steps from a
// thread and records the client's lines, which a test can read once that thread has ended. The
// READY line is flushed because Python buffers output to a pipe, and the constructor waits for
// that line.
const char* kServerScript = R"PY(
import logging, sys, threading, os, time
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer
logging.basicConfig(level=logging.WARNING)
root, banner, masq = sys.argv[1], sys.argv[2], sys.argv[3]
stall = len(sys.argv) > 4 and sys.argv[4] == "stall"
slow = len(sys.argv) > 4 and sys.argv[4] == "slow"
auth = DummyAuthorizer()
auth.add_user("kelno", "s3cret", root, perm="elradfmwMT")
class Handler(FTPHandler):
    def ftp_RETR(self, file):
        if not stall:
            return FTPHandler.ftp_RETR(self, file)
        # Starts the transfer, sends part of it and stops answering altogether.
        self.socket.sendall(b"150 File status okay. About to open data connection.\r\n")
        if self.data_channel is not None:
            self.data_channel.socket.sendall(b"x" * 5000)
        time.sleep(100)
Handler.authorizer = auth
Handler.banner = banner
if slow:
    # 64 KiB a second: two chunks of 64 KiB, then a pause of up to two seconds.
    ThrottledDTPHandler.read_limit = ThrottledDTPHandler.write_limit = 65536
    Handler.dtp_handler = ThrottledDTPHandler
if masq != "-":
    Handler.masquerade_address = masq
server = FTPServer(("127.0.0.1", 0), Handler)
# Bounded life: the test kills the server, and it ends by itself should the test not.
threading.Timer(120, lambda: os._exit(0)).start()
print("READY %d" % server.socket.getsockname()[1], flush=True)
server.serve_forever(timeout=0.2)
)PY";

// A pyftpdlib server on a loopback port that it picks and reports, with a temporary root; killed
// with the fixture.
class FtpServer {
public:
    // Blocks until the child prints its first line, so the server is already listening when a test
    // connects. "-" for masquerade or mode keeps the plain behaviour. On any other first line
    // port_ stays 0 and ready() is false, which is why the tests assert ready() first.
    explicit FtpServer(const std::string& banner = "kelno test server ready.",
                       const std::string& masquerade = "-", const std::string& mode = "-") {
        // The script sits beside the root, not in it, so it does not appear in the listings the
        // tests read.
        kt::write_file(dir_ / "server.py", kServerScript);
        root_ = dir_ / "root";
        mkdir(root_.c_str(), 0700);
        child_ = std::make_unique<kt::Child>(std::vector<std::string>{
            "/usr/bin/python3", dir_ / "server.py", root_, banner, masquerade, mode});
        const std::string line = child_->read_line();
        // rfind with position 0 is a prefix test, and the 6 skips "READY ": "READY 40123" gives
        // port 40123.
        if (line.rfind("READY ", 0) == 0) port_ = atoi(line.c_str() + 6);
        ready_ = port_ > 0;
    }
    bool ready() const { return ready_; }
    int port() const { return port_; }
    const std::string& root() const { return root_; }
    // A path outside the served root, for the client's side of a transfer; a file found under
    // root() therefore came from the test's own setup or through the server.
    std::string local(const std::string& name) const { return dir_ / name; }

private:
    // Declared first so that it is destroyed last: the child object goes before the directory its
    // server works in.
    kt::TempDir dir_;
    std::string root_;
    int port_ = 0;
    bool ready_ = false;
    // A pointer because the child can start only in the constructor's body, after the script and
    // the root directory exist.
    std::unique_ptr<kt::Child> child_;
};

// Lets unique_ptr end the session on every way out of a test, including a failed ASSERT. The tests
// declare the handle after its server, so the session is closed while the server object still
// exists.
struct FtpCloser {
    void operator()(yb_ftp* f) const {
        if (f) yb_ftp_close(f);
    }
};
using Ftp = std::unique_ptr<yb_ftp, FtpCloser>;

// The code starts at -1 so that the result is defined even if the call stores nothing. Read it
// right after the failing call, before another one can replace the error.
int top_error() {
    int code = -1;
    xerror_get_code_default(&code);
    return code;
}

// Global because the progress callback is a plain function that receives only the percentage; a
// test must clear it before the transfer it measures.
std::vector<int> g_progress;
int record_progress(int percent) {
    g_progress.push_back(percent);
    return 0;
}

// One session carries a download, an upload, a mkdir, a listing and a second download, so a reply
// left unread by one step would upset the next.
TEST(FtpServerTest, DownloadUploadAndListing) {
    FtpServer server;
    ASSERT_TRUE(server.ready());
    std::string payload;
    // 30000 letters in a repeating alphabet: a lost or shifted block shows up as a difference
    // unless the shift is a multiple of 26, and the length then still tells.
    for (int i = 0; i < 30000; ++i) payload += static_cast<char>('a' + i % 26);
    payload[100] = '\0';  // binary type: every byte travels unchanged
    // A CR LF pair followed by a bare LF: a transfer that converted line ends would change at
    // least one of them. The payload is now 30003 bytes.
    payload += "\r\n\n";
    kt::write_file(server.root() + "/package.bin", payload);

    Ftp ftp(yb_ftp_initialise("127.0.0.1", server.port(), "kelno", "s3cret"));
    ASSERT_TRUE(ftp);

    g_progress.clear();
    std::string got = server.local("got.bin");
    ASSERT_EQ(1, yb_ftp_get_file(ftp.get(), "package.bin", got.c_str(), record_progress));
    EXPECT_EQ(payload, kt::read_file(got));
    ASSERT_FALSE(g_progress.empty());
    // The calls must be 1, 2, 3 and so on, with no repeat and no gap. The last value is not
    // checked against 100.
    for (size_t i = 0; i < g_progress.size(); ++i)
        EXPECT_EQ(static_cast<int>(i) + 1, g_progress[i]);

    // Upload of a file larger than one chunk, then the listing shows it with its size.
    std::string up = server.local("up.bin");
    // 12305 bytes: three blocks of 4096 and a short tail of 17, so the loop's last, partial block
    // is covered too.
    std::string big(3 * 4096 + 17, 'x');
    kt::write_file(up, big);
    ASSERT_EQ(1, yb_ftp_send_file(ftp.get(), "uploaded.bin", up.c_str(), nullptr));
    EXPECT_EQ(big, kt::read_file(server.root() + "/uploaded.bin"));

    ASSERT_EQ(1, yb_ftp_mkdir(ftp.get(), "photos"));
    // The wrapper takes the returned list so that the early returns of the ASSERTs below need no
    // cleanup of their own.
    kt::List list(yb_ftp_list_file(ftp.get()));
    ASSERT_TRUE(list);
    int seen = 0;
    for (PELEM e = list->phead; e; e = e->pnext) {
        std::string name = yb_list_getprop(e, "NAME");
        ASSERT_NE(nullptr, yb_list_getprop(e, "TYPE"));
        if (name == "photos") {
            ++seen;
            ASSERT_NE(nullptr, yb_list_getprop(e, "DIR"));
            EXPECT_STREQ("1", yb_list_getprop(e, "DIR"));
        } else if (name == "uploaded.bin") {
            ++seen;
            // A plain file has no DIR property at all, as opposed to one with the value "0".
            EXPECT_EQ(nullptr, yb_list_getprop(e, "DIR"));
            // Properties are text, so the size is compared as the string "12305".
            EXPECT_EQ(std::to_string(big.size()), yb_list_getprop(e, "SIZE"));
        } else if (name == "package.bin") {
            ++seen;
        }
    }
    // Names are unique within a directory, so a count of 3 means that each expected entry was
    // found once; other entries would be ignored.
    EXPECT_EQ(3, seen);

    // The handle stays usable after each transfer: a second download on the same session.
    ASSERT_EQ(1, yb_ftp_get_file(ftp.get(), "uploaded.bin", got.c_str(), nullptr));
    // got.bin held 30003 bytes and now gets 12305, so equality also proves that the old, longer
    // content was truncated.
    EXPECT_EQ(big, kt::read_file(got));
}

// Each refusal is followed by a check that neither side was left with a stray file, and the
// download in between shows that the session survived the first refusal.
TEST(FtpServerTest, MissingFileStopsAtSize) {
    FtpServer server;
    ASSERT_TRUE(server.ready());
    Ftp ftp(yb_ftp_initialise("127.0.0.1", server.port(), "kelno", "s3cret"));
    ASSERT_TRUE(ftp);
    std::string got = server.local("never.bin");
    EXPECT_EQ(0, yb_ftp_get_file(ftp.get(), "absent.bin", got.c_str(), nullptr));
    EXPECT_FALSE(kt::file_exists(got));  // stopped before RETR: no local file made
    // The control stream is still in step.
    kt::write_file(server.root() + "/here.txt", "here");
    // Works only if the reply to the failed request was fully consumed; a leftover reply would be
    // taken for the answer to this one.
    ASSERT_EQ(1, yb_ftp_get_file(ftp.get(), "here.txt", got.c_str(), nullptr));
    EXPECT_EQ("here", kt::read_file(got));
    // A missing local file is refused before STOR: nothing appears on the server.
    EXPECT_EQ(0, yb_ftp_send_file(ftp.get(), "x.bin", server.local("none").c_str(), nullptr));
    EXPECT_FALSE(kt::file_exists(server.root() + "/x.bin"));
}

// A server that stalls half way through a download: the whole call, the data and the final
// reply together, ends by the caller's deadline, and the partial file is removed.
TEST(FtpServerTest, StalledServerEndsByTheDeadlineWithoutPartialFile) {
    FtpServer server("kelno test server ready.", "-", "stall");
    ASSERT_TRUE(server.ready());
    // The stalling handler sends just 5000 bytes whatever the file holds, so this transfer of
    // 100000 can never complete.
    kt::write_file(server.root() + "/package.bin", std::string(100000, 'p'));
    Ftp ftp(yb_ftp_initialise("127.0.0.1", server.port(), "kelno", "s3cret"));
    ASSERT_TRUE(ftp);
    // Set after the login, so the two seconds are there for the transfer alone.
    ASSERT_EQ(1, yb_ftp_set_deadline(ftp.get(), 2));
    std::string got = server.local("got.bin");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(0, yb_ftp_get_file(ftp.get(), "package.bin", got.c_str(), nullptr));
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The lower bound shows that the call really waited for the deadline and did not fail early
    // for another reason; it is below 2 to allow for time spent before the clock started.
    EXPECT_GE(secs, 1.5);
    EXPECT_LT(secs, 5.0) << "the deadline bounds every wait together";
    EXPECT_FALSE(kt::file_exists(got)) << "a failed download leaves no partial file";
    EXPECT_EQ(0, yb_ftp_set_deadline(nullptr, 2));
}

// Uses the steady clock, so a change of the system time during a test cannot distort the result.
double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A transfer that failed on the client's side (one byte beyond the limit) while the server has
// stopped answering: the server's final reply gets a short wait, not a whole I/O time-out.
TEST(FtpServerTest, FailedTransferWaitsShortlyForTheReply) {
    FtpServer server("kelno test server ready.", "-", "stall");
    ASSERT_TRUE(server.ready());
    kt::write_file(server.root() + "/package.bin", std::string(100000, 'p'));
    Ftp ftp(yb_ftp_initialise("127.0.0.1", server.port(), "kelno", "s3cret"));
    ASSERT_TRUE(ftp);
    const std::string path = server.local("fd.bin");
    // The test opens the descriptor and also closes it after the call; yb_ftp_get_fd is handed a
    // number, not a path.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    auto start = std::chrono::steady_clock::now();
    // The 5000 bytes sent exceed the limit of 100, so the client fails on the data at once. The
    // server then sleeps for 100 seconds, so ending within 10 means that its reply was not waited
    // for in full.
    EXPECT_EQ(0, yb_ftp_get_fd(ftp.get(), "package.bin", fd, 100, nullptr));
    EXPECT_LT(seconds_since(start), 10.0);
    close(fd);
}

// A download into an open descriptor: the whole file within its byte limit, a failure as soon
// as one byte more arrives, and the control connection still usable after that failure.
TEST(FtpServerTest, DownloadIntoDescriptorWithByteLimit) {
    FtpServer server;
    ASSERT_TRUE(server.ready());
    const std::string payload(3 * 4096 + 5, 'k');
    kt::write_file(server.root() + "/pkg.bin", payload);
    Ftp ftp(yb_ftp_initialise("127.0.0.1", server.port(), "kelno", "s3cret"));
    ASSERT_TRUE(ftp);
    // The payload is 12293 bytes. Limit 0 means no limit, 12293 is an exact fit and succeeds,
    // 12292 is one byte short and fails, and 100 fails within the first block.
    const struct {
        uint64_t limit;
        int result;
    } cases[] = {{0, 1}, {payload.size(), 1}, {payload.size() - 1, 0}, {100, 0}};
    for (const auto& c : cases) {
        const std::string path = server.local("fd.bin");
        // O_TRUNC empties the file left by the previous case, so the size and content checked
        // below belong to this case alone.
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(c.result, yb_ftp_get_fd(ftp.get(), "pkg.bin", fd, c.limit, nullptr))
            << "limit " << c.limit;
        close(fd);
        // Read back by path only after the close, independently of the offset the transfer left in
        // the descriptor.
        const std::string got = kt::read_file(path);
        if (c.result)
            EXPECT_EQ(payload, got);
        else
            EXPECT_LE(got.size(), c.limit) << "no byte beyond the limit is written";
    }
    // A negative descriptor is refused through the return value, like the other failures.
    EXPECT_EQ(0, yb_ftp_get_fd(ftp.get(), "pkg.bin", -1, 0, nullptr));
}

// The steps depend on the session's current directory: names are relative, so entering "a" and
// coming back up decide where each later command acts.
TEST(FtpServerTest, DirectoryCommands) {
    FtpServer server;
    ASSERT_TRUE(server.ready());
    Ftp ftp(yb_ftp_initialise("127.0.0.1", server.port(), "kelno", "s3cret"));
    ASSERT_TRUE(ftp);
    ASSERT_EQ(1, yb_ftp_mkdir(ftp.get(), "a"));
    EXPECT_TRUE(kt::file_exists(server.root() + "/a"));
    ASSERT_EQ(1, yb_ftp_change_dir(ftp.get(), "a"));
    std::string up = server.local("f.txt");
    kt::write_file(up, "content");
    ASSERT_EQ(1, yb_ftp_send_file(ftp.get(), "f.txt", up.c_str(), nullptr));
    // The file is looked for under /a on the disk, which proves that change_dir took effect on the
    // server and not just in its reply.
    EXPECT_EQ("content", kt::read_file(server.root() + "/a/f.txt"));
    EXPECT_EQ(1, yb_ftp_remove_file(ftp.get(), "f.txt"));
    EXPECT_FALSE(kt::file_exists(server.root() + "/a/f.txt"));
    // The same name a second time: the file is gone, so the server's refusal must come back as 0.
    EXPECT_EQ(0, yb_ftp_remove_file(ftp.get(), "f.txt"));
    // A refused change leaves the session in "a", which the next up_dir relies on to reach the
    // root.
    EXPECT_EQ(0, yb_ftp_change_dir(ftp.get(), "nowhere"));
    ASSERT_EQ(1, yb_ftp_up_dir(ftp.get()));
    // Succeeds because "a" was emptied above and the session is back in its parent.
    EXPECT_EQ(1, yb_ftp_rmdir(ftp.get(), "a"));
    EXPECT_FALSE(kt::file_exists(server.root() + "/a"));
    EXPECT_EQ(0, yb_ftp_rmdir(ftp.get(), "a"));
    EXPECT_EQ(0, yb_ftp_mkdir(ftp.get(), nullptr));
}

// Tells two failures apart by error code: a server that answers and rejects the password, and a
// port where no connection can be made. Both return null, so the code is the only difference a
// caller sees.
TEST(FtpServerTest, LoginRefusedAndNoServer) {
    FtpServer server;
    ASSERT_TRUE(server.ready());
    EXPECT_EQ(nullptr, yb_ftp_initialise("127.0.0.1", server.port(), "kelno", "wrong"));
    EXPECT_EQ(YB_CODE_BAD_LOGIN, top_error());
    kt::HeldPort refused;
    EXPECT_EQ(nullptr, yb_ftp_initialise("127.0.0.1", refused.port(), "kelno", "s3cret"));
    EXPECT_EQ(YB_CODE_CANT_CONNECT, top_error());
    // A null host gives a null handle, and closing a null handle returns 0.
    EXPECT_EQ(nullptr, yb_ftp_initialise(nullptr, server.port(), "kelno", "s3cret"));
    EXPECT_EQ(0, yb_ftp_close(nullptr));
}

// pyftpdlib sends a banner longer than 75 characters as "220-text" then "220 ".
TEST(FtpServerTest, MultiLineGreeting) {
    // 98 characters, over the 75 that trigger the multi-line form.
    FtpServer server(std::string(90, 'g') + " welcome");
    ASSERT_TRUE(server.ready());
    Ftp ftp(yb_ftp_initialise("127.0.0.1", server.port(), "kelno", "s3cret"));
    ASSERT_TRUE(ftp);
    // A successful command after the login shows that replies still match commands: a greeting
    // line left unread would have shifted each later reply by one.
    EXPECT_EQ(1, yb_ftp_mkdir(ftp.get(), "after-greeting"));
}

// A PASV reply naming another host: the data connection still goes to the control peer.
TEST(FtpServerTest, DataConnectionGoesToTheControlPeer) {
    // The third argument becomes the address announced in the PASV reply, where nothing of this
    // test listens; the download can complete only if the client ignores it and uses 127.0.0.1.
    FtpServer server("kelno test server ready.", "10.255.255.1");
    ASSERT_TRUE(server.ready());
    kt::write_file(server.root() + "/p.txt", "peer");
    Ftp ftp(yb_ftp_initialise("127.0.0.1", server.port(), "kelno", "s3cret"));
    ASSERT_TRUE(ftp);
    std::string got = server.local("p.txt");
    ASSERT_EQ(1, yb_ftp_get_file(ftp.get(), "p.txt", got.c_str(), nullptr));
    EXPECT_EQ("peer", kt::read_file(got));
}

// ---- scripted server ----------------------------------------------------------------------

// One exchange: what the server sends (each chunk in its own send, 50 ms apart) after it has
// read a line starting with `expect` ("" for the greeting).
struct Step {
    // Compared as a prefix, so "USER" matches "USER u". With an empty string the step sends
    // without reading first.
    std::string expect;
    // May be empty: the step then only reads its line, as in the case that hangs up after USER.
    std::vector<std::string> chunks;
    bool hangup = false;  // close the connection after this step
};

// Serves a single connection from its own thread. Steps run in order; on an unexpected line or
// silence the script stops, but the connection is still drained, so the recorded lines show what
// the client really sent.
class ScriptServer {
public:
    // The socket is listening before the thread starts and before the constructor returns, so a
    // client may connect as soon as it has the port.
    explicit ScriptServer(std::vector<Step> steps) : steps_(std::move(steps)) {
        listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // Zero initialisation leaves the port at 0, so the kernel picks a free one; getsockname
        // below reads it back.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        listen(listen_fd_, 1);
        thread_ = std::thread([this] { run(); });
    }
    ~ScriptServer() {
        // Wakes the thread if it is still polling for a client, which would otherwise take up to
        // 10 seconds. The descriptor itself is closed only after the join, so the thread never
        // uses a number that has been reused.
        shutdown(listen_fd_, SHUT_RDWR);
        thread_.join();
        close(listen_fd_);
    }
    int port() const { return port_; }
    // The lines the client sent, CR LF included.
    std::vector<std::string> received() {
        // Waiting for the thread makes lines_ readable without a lock. Close the client's handle
        // first: otherwise this returns only after the drain loop has seen 5 seconds of silence.
        thread_.join();
        // An empty thread takes the old one's place so that the join in the destructor, or in a
        // second call, remains valid.
        thread_ = std::thread([] {});
        return lines_;
    }

private:
    // Reads byte by byte so that nothing after the newline is taken from the next line. Returns
    // false on 5 seconds of silence, on a closed connection or on an error, and the callers then
    // drop the partial line.
    bool read_line(int fd, std::string* line) {
        line->clear();
        char c;
        while (true) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 5000) <= 0) return false;
            if (recv(fd, &c, 1, 0) != 1) return false;
            *line += c;
            if (c == '\n') return true;
        }
    }
    void run() {
        pollfd p{listen_fd_, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) return;
        int fd = accept(listen_fd_, nullptr, nullptr);
        if (fd < 0) return;
        for (const Step& s : steps_) {
            if (!s.expect.empty()) {
                std::string line;
                // Leaves the steps but not the function: the drain loop and the close below still
                // run.
                if (!read_line(fd, &line)) break;
                // Recorded before the comparison, so a line that does not match the script also
                // appears in received().
                lines_.push_back(line);
                if (line.compare(0, s.expect.size(), s.expect) != 0) break;
            }
            for (const std::string& chunk : s.chunks) {
                // MSG_NOSIGNAL: if the client has already closed, the send fails instead of
                // killing the test process with SIGPIPE.
                send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            if (s.hangup) {
                close(fd);
                return;
            }
        }
        // Whatever the client still sends (QUIT) until it closes.
        std::string line;
        while (read_line(fd, &line)) lines_.push_back(line);
        close(fd);
    }

    std::vector<Step> steps_;
    // Written by the thread alone while it runs; the test reads it after a join.
    std::vector<std::string> lines_;
    int listen_fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// Each case gives the server's script, the outcome and the exact lines the client must send, so a
// superfluous or missing command fails the test even when the login result is right.
TEST(FtpScripted, LoginVariants) {
    struct Case {
        const char* label;
        std::vector<Step> steps;
        bool logged_in;
        // Compared only when the login fails; the cases that succeed carry 0.
        int error;
        std::vector<std::string> sent;
    };
    const std::vector<Case> cases = {
        {"230 to USER: no PASS",
         {{"", {"220 ready\r\n"}}, {"USER", {"230 welcome\r\n"}}},
         true,
         0,
         {"USER u\r\n", "QUIT\r\n"}},
        {"332 to PASS: ACCT with an empty argument",
         {{"", {"220 ready\r\n"}},
          {"USER", {"331 password\r\n"}},
          {"PASS", {"332 account\r\n"}},
          {"ACCT", {"230 ok\r\n"}}},
         true,
         0,
         {"USER u\r\n", "PASS p\r\n", "ACCT\r\n", "QUIT\r\n"}},
        {"greeting and reply lines cut between reads",
         {{"", {"22", "0-first\r\n220-sec", "ond\r\n   free text\r\n220 last\r\n"}},
          {"USER", {"33", "1 pass", "word\r\n"}},
          {"PASS", {"230 ok\r", "\n"}}},
         true,
         0,
         {"USER u\r\n", "PASS p\r\n", "QUIT\r\n"}},
        {"530 to USER is a refusal",
         {{"", {"220 ready\r\n"}}, {"USER", {"530 no\r\n"}}},
         false,
         YB_CODE_BAD_LOGIN,
         {"USER u\r\n"}},
        {"530 to PASS is a refusal",
         {{"", {"220 ready\r\n"}}, {"USER", {"331 p\r\n"}}, {"PASS", {"530 no\r\n"}}},
         false,
         YB_CODE_BAD_LOGIN,
         {"USER u\r\n", "PASS p\r\n"}},
        {"server closes after the greeting",
         {{"", {"220 ready\r\n"}}, {"USER", {}, true}},
         false,
         YB_CODE_CANT_CONNECT,
         {"USER u\r\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScriptServer server(c.steps);
        yb_ftp* ftp = yb_ftp_initialise("127.0.0.1", server.port(), "u", "p");
        EXPECT_EQ(c.logged_in, ftp != nullptr);
        if (ftp) {
            // Must come before received(): closing sends the QUIT that the successful cases expect
            // and ends the server's drain loop.
            yb_ftp_close(ftp);
        } else {
            EXPECT_EQ(c.error, top_error());
        }
        EXPECT_EQ(c.sent, server.received());
    }
}

TEST(FtpScripted, RepliesAreReadOneAtATime) {
    // Two replies in one segment: each read returns its own.
    ScriptServer server({{"", {"220 ready\r\n"}},
                         {"USER", {"230 in\r\n"}},
                         {"NOOP", {"200 one\r\n250-two\r\n250 two end\r\n"}}});
    Ftp ftp(yb_ftp_initialise("127.0.0.1", server.port(), "u", "p"));
    ASSERT_TRUE(ftp);
    char text[YB_FTP_LINESZ];
    ASSERT_EQ(1, yb_ftp_send_cmd(ftp.get(), "NOOP", nullptr));
    // The first read must stop at the end of "200 one" and keep the rest of the segment for the
    // next call.
    EXPECT_EQ(200, yb_ftp_rcv_cmd(ftp.get(), text));
    // The text is what follows the three digits, with the space and the CR kept and the LF
    // removed.
    EXPECT_STREQ(" one\r", text);
    EXPECT_EQ(250, yb_ftp_rcv_cmd(ftp.get(), text));
    // For the multi-line reply the caller gets the text of its last line; "250-two" is read but
    // not returned.
    EXPECT_STREQ(" two end\r", text);
}

TEST(FtpScripted, LineBreaksAndLongArgumentsAreRefused) {
    ScriptServer server({{"", {"220 ready\r\n"}}, {"USER", {"230 in\r\n"}}});
    Ftp ftp(yb_ftp_initialise("127.0.0.1", server.port(), "u", "p"));
    ASSERT_TRUE(ftp);
    // Sent as it stands, this argument would reach the server as two commands; the call must
    // refuse it and write nothing.
    EXPECT_EQ(0, yb_ftp_send_cmd(ftp.get(), "DELE", "a\r\nDELE b"));
    EXPECT_EQ(0, yb_ftp_send_cmd(ftp.get(), "DELE", "a\nb"));
    // The same rule holds for a lone CR, and also through the directory call.
    EXPECT_EQ(0, yb_ftp_change_dir(ftp.get(), "x\rRMD y"));
    // "MKD " + argument + CR LF must fit 1023 bytes.
    EXPECT_EQ(0, yb_ftp_send_cmd(ftp.get(), "MKD", std::string(1018, 'd').c_str()));
    // 4 + 1017 + 2 = 1023 bytes just fits, while 1018 would make 1024. The script has no answer to
    // MKD, which does not matter because send_cmd does not wait for one.
    EXPECT_EQ(1, yb_ftp_send_cmd(ftp.get(), "MKD", std::string(1017, 'd').c_str()));
    // Closes the session, which sends QUIT and lets received() return without waiting for a
    // time-out.
    ftp.reset();
    std::vector<std::string> sent = server.received();
    // USER, the one MKD that fits, and QUIT: the refused commands left no bytes on the connection.
    ASSERT_EQ(3u, sent.size());
    EXPECT_EQ("USER u\r\n", sent[0]);
    EXPECT_EQ("MKD " + std::string(1017, 'd') + "\r\n", sent[1]);
    EXPECT_EQ("QUIT\r\n", sent[2]);
}

// One bound from the connect on, moved by the data: a server that never greets costs the bound;
// a download that lasts several bounds but keeps moving completes.
TEST(FtpServerTest, BoundedHandleEndsWithoutProgressOnly) {
    // With no steps the server accepts and says nothing, hanging up by itself only after 5 seconds
    // of silence; a return before that comes from the client's bound of 1 second.
    ScriptServer silent({});
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(nullptr, yb_ftp_initialise_bounded("127.0.0.1", silent.port(), "u", "p", 1));
    EXPECT_LT(seconds_since(start), 5.0);
    EXPECT_EQ(YB_CODE_CANT_CONNECT, top_error());

    FtpServer server("kelno test server ready.", "-", "slow");
    ASSERT_TRUE(server.ready());
    // 524288 bytes at 65536 a second take well over the 4-second bound below, while each pause of
    // up to two seconds stays under it. Changing the size, the rate or the bound must keep both
    // relations.
    const std::string payload(8 * 65536, 's');
    kt::write_file(server.root() + "/slow.bin", payload);
    Ftp ftp(yb_ftp_initialise_bounded("127.0.0.1", server.port(), "kelno", "s3cret", 4));
    ASSERT_TRUE(ftp);
    const std::string got = server.local("slow.bin");
    start = std::chrono::steady_clock::now();
    ASSERT_EQ(1, yb_ftp_get_file(ftp.get(), "slow.bin", got.c_str(), nullptr));
    EXPECT_GT(seconds_since(start), 4.0) << "the download outlasted the bound";
    EXPECT_EQ(payload, kt::read_file(got));
}

}  // namespace
