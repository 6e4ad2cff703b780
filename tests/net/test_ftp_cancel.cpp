// The FTP login's cancel word: every wait of the connection and of the login gives up soon
// after the word is set (the control connection's own time-outs are minutes), with
// YB_CODE_CANT_CONNECT; a word left at 0 changes nothing. Peers on 127.0.0.1 only.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "yb_ftp.h"
#include "yb_xerror.h"

namespace {

using Clock = std::chrono::steady_clock;

int loopback_listener(int backlog, int* port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(fd, backlog) != 0)
        return -1;
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    return fd;
}

// A non-blocking connect to the port, left as it goes.
int connect_to(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return fd;
}

// A peer that stalls at one point of the login: it never accepts (the connect itself hangs
// once its queue is full), accepts and never greets, or greets and never answers USER.
class StallingPeer {
public:
    enum Kind { FULL_QUEUE, NO_GREETING, NO_ANSWER };
    explicit StallingPeer(Kind kind) : kind_(kind) {
        listen_fd_ = loopback_listener(kind == FULL_QUEUE ? 0 : 4, &port_);
        if (kind == FULL_QUEUE) {
            // Connections nobody accepts fill the queue: the next SYN gets no answer.
            for (int i = 0; i < 3; ++i) fillers_.push_back(connect_to(port_));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } else if (kind == NO_ANSWER) {
            thread_ = std::thread([this] { greet_and_hold(); });
        }
    }
    ~StallingPeer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        for (int fd : fillers_) close(fd);
        close(listen_fd_);
    }
    int port() const { return port_; }
    bool ok() const { return listen_fd_ >= 0; }
    // Connections accepted (the greeting peer only).
    int accepted() const { return accepted_; }

private:
    void greet_and_hold() {
        int fd = -1;
        while (!stop_ && fd < 0) {
            pollfd p{listen_fd_, POLLIN, 0};
            if (poll(&p, 1, 50) > 0) fd = accept(listen_fd_, nullptr, nullptr);
        }
        if (fd < 0) return;
        ++accepted_;
        const char greeting[] = "220 hello\r\n";
        send(fd, greeting, sizeof greeting - 1, MSG_NOSIGNAL);
        while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        close(fd);
    }

    Kind kind_;
    int listen_fd_ = -1;
    int port_ = 0;
    std::vector<int> fillers_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
};

int top_error() {
    int code = -1;
    xerror_get_code_default(&code);
    return code;
}

TEST(FtpCancel, EveryWaitGivesUpOnceTheWordIsSet) {
    const struct {
        const char* label;
        StallingPeer::Kind kind;
        int set_after_ms;  // -1: set before the call
    } cases[] = {
        {"connect to a peer whose queue is full", StallingPeer::FULL_QUEUE, 200},
        {"waiting for the greeting", StallingPeer::NO_GREETING, 200},
        {"waiting for the answer to USER", StallingPeer::NO_ANSWER, 300},
        {"word set before the call", StallingPeer::NO_ANSWER, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        StallingPeer peer(c.kind);
        ASSERT_TRUE(peer.ok());
        std::atomic<int> cancel{c.set_after_ms < 0 ? 1 : 0};
        std::thread setter([&] {
            if (c.set_after_ms < 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(c.set_after_ms));
            cancel.store(1);
        });
        const auto start = Clock::now();
        yb_ftp* ftp = yb_ftp_initialise2("127.0.0.1", peer.port(), "u", "p", &cancel);
        const auto took = Clock::now() - start;
        setter.join();
        EXPECT_EQ(nullptr, ftp);
        if (ftp) yb_ftp_close(ftp);
        EXPECT_EQ(YB_CODE_CANT_CONNECT, top_error());
        // The peer would hold the call for the control connection's time-outs (minutes):
        // seconds mean the word ended it.
        EXPECT_LT(took, std::chrono::seconds(10));
        // It was really waiting there until the word came.
        if (c.set_after_ms > 0) {
            EXPECT_GE(took, std::chrono::milliseconds(c.set_after_ms - 20));
        }
        if (c.set_after_ms < 0) {
            EXPECT_EQ(0, peer.accepted()) << "no connection is made";
        }
    }
}

TEST(FtpCancel, AWordLeftAtZeroChangesNothingAndIsForgottenAfterTheLogin) {
    // greet, 331 to USER, 230 to PASS, then one answer to NOOP.
    int port = 0;
    int lfd = loopback_listener(1, &port);
    ASSERT_GE(lfd, 0);
    std::vector<std::string> got;
    std::thread server([&] {
        pollfd p{lfd, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) return;
        int fd = accept(lfd, nullptr, nullptr);
        auto say = [&](const char* line) { send(fd, line, strlen(line), MSG_NOSIGNAL); };
        auto hear = [&] {
            std::string line;
            char ch;
            pollfd q{fd, POLLIN, 0};
            while (poll(&q, 1, 5000) > 0 && recv(fd, &ch, 1, 0) == 1 && ch != '\n') line += ch;
            got.push_back(line);
        };
        say("220 hi\r\n");
        hear();
        say("331 password\r\n");
        hear();
        say("230 in\r\n");
        hear();
        say("200 noop\r\n");
        hear();
        close(fd);
    });
    std::atomic<int> cancel{0};
    yb_ftp* ftp = yb_ftp_initialise2("127.0.0.1", port, "u", nullptr, &cancel);
    ASSERT_NE(nullptr, ftp);
    // Set after the login: later commands do not watch it.
    cancel.store(1);
    char text[YB_FTP_LINESZ];
    EXPECT_EQ(1, yb_ftp_send_cmd(ftp, "NOOP", nullptr));
    EXPECT_EQ(200, yb_ftp_rcv_cmd(ftp, text));
    yb_ftp_close(ftp);
    server.join();
    close(lfd);
    // No password: PASS alone.
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ("USER u\r", got[0]);
    EXPECT_EQ("PASS\r", got[1]);
    EXPECT_EQ("NOOP\r", got[2]);
}

}  // namespace
