// Named pipes of the platform layer: the bounded wait for a client, a folder too deep for a
// socket address, and who the server hears.
#include <grp.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "testsupport.h"
#include "ybp_net.h"
#include "ybp_pipe.h"

namespace {

using namespace std::chrono;

TEST(YbpPipe, AcceptWaitsAtMostItsTime) {
    kt::TempDir d;
    int server = -1;
    ASSERT_EQ(1, ybp_pipe_listen(d.path().c_str(), "a.pipe", 5, &server));
    auto start = steady_clock::now();
    EXPECT_EQ(-1, ybp_pipe_accept(server, 200));
    EXPECT_EQ(ETIMEDOUT, errno);
    EXPECT_GE(steady_clock::now() - start, milliseconds(150));
    int client = -1;
    ASSERT_EQ(1, ybp_pipe_connect(d.path().c_str(), "a.pipe", &client));
    int peer = ybp_pipe_accept(server, 0);
    EXPECT_GE(peer, 0);
    close(peer);
    close(client);
    close(server);
}

TEST(YbpPipe, FolderDeeperThanASocketAddress) {
    kt::TempDir d;
    const std::string dir = d.path() + "/" + std::string(70, 'x') + "/" + std::string(70, 'y');
    kt::mkdirs(dir);
    int server = -1, client = -1;
    ASSERT_EQ(1, ybp_pipe_listen(dir.c_str(), "deep.pipe", 5, &server));
    EXPECT_TRUE(kt::file_exists(dir + "/deep.pipe"));
    ASSERT_EQ(1, ybp_pipe_connect(dir.c_str(), "deep.pipe", &client));
    int peer = ybp_pipe_accept(server, 2000);
    ASSERT_GE(peer, 0);
    EXPECT_EQ(3, ybp_pipe_write_some(client, "abc", 3));
    char buf[8];
    ASSERT_EQ(1, ybp_pipe_wait(peer, 0, 2000));
    EXPECT_EQ(3, ybp_pipe_read_some(peer, buf, sizeof buf));
    EXPECT_EQ(1, ybp_pipe_unlink(dir.c_str(), "deep.pipe"));
    EXPECT_FALSE(kt::file_exists(dir + "/deep.pipe"));
    // A name longer than any file name cannot be reached at all.
    EXPECT_EQ(0, ybp_pipe_connect(dir.c_str(), std::string(300, 'n').c_str(), &client));
    EXPECT_EQ(ENAMETOOLONG, errno);
    EXPECT_EQ(-1, client);
    close(peer);
    close(server);
}

// A client that finds the pipe's file is taken: the file appears only once the server
// listens, so a client that starts beside its server never sees a refusal.
TEST(YbpPipe, TheFileAppearsOnlyOnceTheServerListens) {
    kt::TempDir d;
    for (int round = 0; round < 200; ++round) {
        const std::string name = "p" + std::to_string(round);
        std::atomic<bool> stop{false};
        std::atomic<int> refused{0};
        std::thread client([&] {
            while (!stop) {
                int c = -1;
                if (ybp_pipe_connect(d.path().c_str(), name.c_str(), &c)) {
                    close(c);
                    return;
                }
                if (errno == ECONNREFUSED) ++refused;
            }
        });
        int server = -1;
        const int listened = ybp_pipe_listen(d.path().c_str(), name.c_str(), 5, &server);
        if (!listened) stop = true;
        client.join();
        ASSERT_EQ(1, listened);
        EXPECT_EQ(0, refused.load()) << "round " << round;
        close(server);
        ybp_pipe_unlink(d.path().c_str(), name.c_str());
    }
    // Nothing of the servers' own names is left in the folder.
    EXPECT_TRUE(std::filesystem::is_empty(d.path()));
}

// The server hears root, its own user and the members of the admitted group (its primary or a
// supplementary group); another local user who reaches the socket file is closed at once.
TEST(YbpPipe, ServerHearsTheAdmittedGroupOnly) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to switch users";
    const gid_t admitted = 61097;
    struct Client {
        const char* what;
        uid_t uid;
        gid_t gid;
        std::vector<gid_t> groups;
        bool heard;
    };
    const Client clients[] = {
        {"root", 0, 0, {}, true},
        {"a member by a supplementary group", 61095, 61095, {61098, admitted}, true},
        {"a member by its primary group", 61095, admitted, {}, true},
        {"a user outside the group", 61096, 61096, {61098}, false},
    };
    kt::TempDir d;
    ASSERT_EQ(0, chmod(d.path().c_str(), 0711));
    int server = -1;
    ASSERT_EQ(1, ybp_pipe_listen(d.path().c_str(), "c.pipe", 5, &server));
    // The file open to all: what refuses a stranger here is the server, not the file's mode.
    ASSERT_EQ(0, chmod((d.path() + "/c.pipe").c_str(), 0666));
    ybp_pipe_admit_group(admitted);
    for (const Client& c : clients) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (setgroups(c.groups.size(), c.groups.data()) != 0 || setgid(c.gid) != 0 ||
                setuid(c.uid) != 0)
                _exit(10);
            int fd = -1;
            if (!ybp_pipe_connect(d.path().c_str(), "c.pipe", &fd)) _exit(11);
            char b;
            // Heard: the server's byte; refused: the end of the stream.
            _exit(read(fd, &b, 1) == 1 ? 0 : 1);
        }
        const int peer = ybp_pipe_accept(server, c.heard ? 5000 : 700);
        if (c.heard) {
            EXPECT_GE(peer, 0) << c.what;
            if (peer >= 0) {
                EXPECT_EQ(1, ybp_pipe_write_some(peer, "x", 1));
            }
        } else {
            EXPECT_EQ(-1, peer) << c.what;
            EXPECT_EQ(ETIMEDOUT, errno) << c.what;
        }
        int status = 0;
        ASSERT_EQ(pid, waitpid(pid, &status, 0));
        EXPECT_TRUE(WIFEXITED(status)) << c.what;
        EXPECT_EQ(c.heard ? 0 : 1, WEXITSTATUS(status)) << c.what;
        if (peer >= 0) close(peer);
    }
    ybp_pipe_admit_group(static_cast<gid_t>(-1));
    close(server);
}

// Every socket the platform layer makes, listening, connecting, accepted or paired, is
// close-on-exec: a program started by one of ours never holds one of them open.
TEST(YbpPipe, EverySocketIsCloseOnExec) {
    kt::TempDir d;
    int server = -1, client = -1;
    ASSERT_EQ(1, ybp_pipe_listen(d.path().c_str(), "x.pipe", 5, &server));
    ASSERT_EQ(1, ybp_pipe_connect(d.path().c_str(), "x.pipe", &client));
    const int accepted = ybp_pipe_accept(server, 2000);
    int pair[2] = {-1, -1};
    ASSERT_EQ(0, ybp_net_socketpair(AF_UNIX, SOCK_STREAM, 0, pair));
    int port = 0;
    const int held = ybp_net_hold_loopback(&port, 0);
    const int listening = ybp_net_socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t alen = sizeof a;
    ASSERT_EQ(0, bind(listening, reinterpret_cast<sockaddr*>(&a), sizeof a));
    ASSERT_EQ(0, listen(listening, 1));
    ASSERT_EQ(0, getsockname(listening, reinterpret_cast<sockaddr*>(&a), &alen));
    const int connecting = ybp_net_socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(0, connect(connecting, reinterpret_cast<sockaddr*>(&a), sizeof a));
    const int taken = ybp_net_accept(listening, nullptr, nullptr);
    const struct {
        const char* what;
        int fd;
    } cases[] = {
        {"pipe listening", server},    {"pipe client", client},
        {"pipe accepted", accepted},   {"pair, one end", pair[0]},
        {"pair, other end", pair[1]},  {"loopback port held", held},
        {"TCP listening", listening},  {"TCP connecting", connecting},
        {"TCP accepted", taken},       {"UDP", ybp_net_socket(AF_INET, SOCK_DGRAM, 0)},
    };
    for (const auto& c : cases) {
        ASSERT_GE(c.fd, 0) << c.what;
        EXPECT_TRUE(fcntl(c.fd, F_GETFD) & FD_CLOEXEC) << c.what;
        close(c.fd);
    }
}

}  // namespace
