// Named pipes of the platform layer: the bounded wait for a client, and a folder too deep for
// a socket address.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "testsupport.h"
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

}  // namespace
