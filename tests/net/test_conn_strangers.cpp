// Strangers at the door of the opens that wait for a peer (yb_probe conn-p2p, two processes
// with their own installations, TLS on loopback): a connection that comes first from anyone
// else, silent or with another host's certificate, neither ends the open nor holds it up.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "netsupport.h"
#include "pki.h"
#include "testsupport.h"

namespace {

using namespace std::chrono;
using std::string;

// Waits (up to 20 s, or until give_up says so) until a socket listens on port, seen in
// /proc/net/tcp without connecting to it (the held port refuses connections until the code under
// test listens).
bool wait_listening(int port, const std::function<bool()>& give_up = nullptr) {
    char tail[16];
    snprintf(tail, sizeof tail, ":%04X", port);
    const auto end = steady_clock::now() + seconds(20);
    while (steady_clock::now() < end) {
        std::istringstream in(kt::read_file("/proc/net/tcp"));
        string line;
        while (std::getline(in, line)) {
            std::istringstream f(line);
            string slot, local, remote, state;
            f >> slot >> local >> remote >> state;
            if (state == "0A" && local.size() > 5 && local.compare(local.size() - 5, 5, tail) == 0)
                return true;
        }
        if (give_up && give_up()) return false;
        std::this_thread::sleep_for(milliseconds(5));
    }
    return false;
}

// A plain TCP connection to 127.0.0.1:port once something listens there, or -1.
int connect_when_listening(int port) {
    return wait_listening(port) ? kt::connect_loopback(port) : -1;
}

// n strangers at port, each connecting from the loopback address `from` and sending one byte
// (the first byte of a TLS record) once connected, then nothing; their connections stay open
// while the object lives. The connects do not wait for each other: a full listening queue holds
// up only the connections behind it.
class OneByteStrangers {
public:
    // every_ms > 0: each sends one more byte every every_ms milliseconds, so that it never
    // stalls, until the object ends.
    OneByteStrangers(const char* from, int port, int n = 64, int every_ms = 0)
        : every_ms_(every_ms) {
        sockaddr_in src{}, dst{};
        src.sin_family = dst.sin_family = AF_INET;
        inet_pton(AF_INET, from, &src.sin_addr);
        inet_pton(AF_INET, "127.0.0.1", &dst.sin_addr);
        dst.sin_port = htons(static_cast<uint16_t>(port));
        for (int i = 0; i < n; ++i) {
            int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (fd < 0) continue;
            if (bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0 ||
                (connect(fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst) != 0 &&
                 errno != EINPROGRESS)) {
                close(fd);
                continue;
            }
            fds_.push_back(fd);
        }
        sender_ = std::thread([this] { send_bytes(); });
    }
    ~OneByteStrangers() {
        stop_ = true;
        sender_.join();
        for (int fd : fds_) close(fd);
    }
    OneByteStrangers(const OneByteStrangers&) = delete;
    OneByteStrangers& operator=(const OneByteStrangers&) = delete;
    size_t count() const { return fds_.size(); }

private:
    void send_bytes() {
        std::vector<bool> sent(fds_.size(), false);
        size_t left = fds_.size();
        while (left && !stop_) {
            std::vector<pollfd> p;
            for (size_t i = 0; i < fds_.size(); ++i)
                p.push_back({sent[i] ? -1 : fds_[i], POLLOUT, 0});
            if (poll(p.data(), p.size(), 100) <= 0) continue;
            for (size_t i = 0; i < p.size(); ++i) {
                if (sent[i] || !p[i].revents) continue;
                sent[i] = true;
                --left;
                const char byte = 0x16;
                if (p[i].revents & POLLOUT) (void)send(fds_[i], &byte, 1, MSG_NOSIGNAL);
            }
        }
        // The further bytes complete a TLS record header announcing a record of 16 KiB, whose
        // body follows a byte at a time: a handshake that never fails and never ends.
        static const char kHeader[] = {0x16, 0x03, 0x01, 0x40, 0x00};
        for (size_t k = 1; every_ms_ > 0 && !stop_; ++k) {
            std::this_thread::sleep_for(milliseconds(every_ms_));
            const char byte = k < sizeof kHeader ? kHeader[k] : 0x01;
            for (int fd : fds_) (void)send(fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        }
    }
    const int every_ms_;
    std::vector<int> fds_;
    std::atomic<bool> stop_{false};
    std::thread sender_;
};

// The TLS client handshake of another member of the group (its certificate is the right
// authority's, its host id not the one expected) on fd; the connection stays open.
void handshake_as(int fd, const string& security) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    ASSERT_NE(nullptr, ctx);
    const string pem = security + "/client.pem";
    ASSERT_EQ(1, SSL_CTX_use_certificate_chain_file(ctx, pem.c_str()));
    ASSERT_EQ(1, SSL_CTX_use_PrivateKey_file(ctx, pem.c_str(), SSL_FILETYPE_PEM));
    SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION);
    timeval tv{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    SSL_connect(ssl);  // the host may refuse our certificate in the handshake or after it
    SSL_free(ssl);
    SSL_CTX_free(ctx);
}

class Strangers : public ::testing::Test {
protected:
    kt::TempDir tmp;
    kt::Pki pki{make_dir("pki")};
    // 101 takes the TLS server role, 202 the client role; 303 is a stranger of the group.
    const string server_sec = pki.install_host(tmp / "a", "101");
    const string client_sec = pki.install_host(tmp / "b", "202");
    const string stranger_sec = pki.install_host(tmp / "r", "303");

    string make_dir(const string& name) {
        string d = tmp / name;
        mkdir(d.c_str(), 0700);
        return d;
    }

    // One end of the opening (conn-p2p), from port local to port peer.
    std::future<kt::RunResult> side(bool server, int local, int peer, const string& mode = "") {
        std::vector<string> args = {kt::program("yb_probe"),
                                    "conn-p2p",
                                    std::to_string(local),
                                    std::to_string(peer),
                                    server ? "101" : "202",
                                    server ? "from-a" : "from-b",
                                    "127.0.0.1",
                                    "30",
                                    mode,
                                    server ? "--tls" : "--tls-client",
                                    server ? server_sec : client_sec,
                                    "--expect",
                                    server ? "202" : "101"};
        return std::async(std::launch::async, [args] { return kt::run(args); });
    }

    static void expect_opened(const kt::RunResult& r, bool server) {
        EXPECT_EQ(0, r.status) << r.out << r.err;
        EXPECT_NE(string::npos, r.out.find(server ? "open peer=202" : "open peer=101")) << r.out;
        EXPECT_NE(string::npos, r.out.find(server ? "got from-b" : "got from-a")) << r.out;
    }
};

enum class Stranger { NONE, SILENT, WRONG_CERTIFICATE };

// Both ends open at once; one end starts first and, before the other end's connection, a
// stranger connects to its port. Both ends connect in about the time they take without it
// (before: the stranger's connection was the one taken, and both ends failed after a minute).
TEST_F(Strangers, SimultaneousOpenTakesThePeerNotTheFirstConnection) {
    struct Case {
        const char* what;
        Stranger stranger;
        bool server_first;  // the end that starts first (and that the stranger reaches)
    };
    const Case cases[] = {
        {"no stranger", Stranger::NONE, true},
        {"a silent stranger at the TLS server's port", Stranger::SILENT, true},
        {"a silent stranger at the TLS client's port", Stranger::SILENT, false},
        {"a stranger with another host's certificate", Stranger::WRONG_CERTIFICATE, true},
    };
    double alone = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kt::HeldPort hs(0, true), hc(0, true);
        const int first_port = c.server_first ? hs.port() : hc.port();
        auto first =
            c.server_first ? side(true, hs.port(), hc.port()) : side(false, hc.port(), hs.port());
        ASSERT_TRUE(wait_listening(first_port));
        int fd = c.stranger == Stranger::NONE ? -1 : kt::connect_loopback(first_port);
        ASSERT_TRUE(c.stranger == Stranger::NONE || fd >= 0);
        std::thread tls;
        if (c.stranger == Stranger::WRONG_CERTIFICATE)
            tls = std::thread(handshake_as, fd, stranger_sec);
        const auto start = steady_clock::now();
        auto second =
            c.server_first ? side(false, hc.port(), hs.port()) : side(true, hs.port(), hc.port());
        kt::RunResult r1 = first.get(), r2 = second.get();
        const double took = duration<double>(steady_clock::now() - start).count();
        if (tls.joinable()) tls.join();
        if (fd >= 0) close(fd);
        expect_opened(r1, c.server_first);
        expect_opened(r2, !c.server_first);
        if (c.stranger == Stranger::NONE) {
            alone = took;
        } else {
            EXPECT_LT(took, alone + 3) << "without a stranger: " << alone << " s";
        }
    }
}

// The passive open with twenty silent connections ahead of the peer's, more than it runs
// handshakes at once: the silent ones are dropped within seconds and the peer is taken
// (before: they held every place for the attempt's 30 s, and the attempt failed).
TEST_F(Strangers, PassiveOpenDropsSilentConnectionsWithinSeconds) {
    kt::HeldPort hs(0, true), hc(0, true);
    auto waiting = side(true, hs.port(), hc.port(), "passive");
    std::vector<int> silent;
    for (int i = 0; i < 20; ++i) {
        int fd = connect_when_listening(hs.port());
        ASSERT_GE(fd, 0);
        silent.push_back(fd);
    }
    const auto start = steady_clock::now();
    auto opening = side(false, hc.port(), hs.port(), "active");
    kt::RunResult rs = waiting.get(), rc = opening.get();
    const double took = duration<double>(steady_clock::now() - start).count();
    for (int fd : silent) close(fd);
    expect_opened(rs, true);
    expect_opened(rc, false);
    EXPECT_LT(took, 12) << "the peer waited behind the silent connections";
}

// 64 strangers per listening port, each sending one byte and then nothing, ahead of the peer:
// from another address, and from the peer's own address. The passive open, and both ends of the
// simultaneous open (the strangers reach each end's port as soon as it listens), take the peer
// within 10 s (before: the strangers kept every place for the 30-s handshake bound, and the
// opens failed or lost 30 s).
TEST_F(Strangers, OneByteStrangersPerPortLeaveThePeerItsPlace) {
    struct Case {
        const char* what;
        bool simultaneous;
        const char* from;  // the strangers' address; the peer's is 127.0.0.1
    };
    const Case cases[] = {
        {"passive open, strangers from another address", false, "127.0.0.2"},
        {"passive open, strangers from the peer's address", false, "127.0.0.1"},
        {"simultaneous open, strangers from another address", true, "127.0.0.3"},
        {"simultaneous open, strangers from the peer's address", true, "127.0.0.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kt::HeldPort hs(0, true), hc(0, true);
        auto first = side(true, hs.port(), hc.port(), c.simultaneous ? "" : "passive");
        ASSERT_TRUE(wait_listening(hs.port()));
        OneByteStrangers at_first(c.from, hs.port());
        ASSERT_EQ(64u, at_first.count());
        const auto start = steady_clock::now();
        auto second = side(false, hc.port(), hs.port(), c.simultaneous ? "" : "active");
        // The second end listens until its open completes, which may come first.
        std::unique_ptr<OneByteStrangers> at_second;
        if (c.simultaneous && wait_listening(hc.port(), [&] {
                return second.wait_for(milliseconds(0)) == std::future_status::ready;
            }))
            at_second = std::make_unique<OneByteStrangers>(c.from, hc.port());
        kt::RunResult r1 = first.get(), r2 = second.get();
        const double took = duration<double>(steady_clock::now() - start).count();
        expect_opened(r1, true);
        expect_opened(r2, false);
        EXPECT_LT(took, 10) << "the peer waited behind the strangers";
    }
}

// Strangers that never stall hold every place of a passive open, half from each of two
// addresses, each sending a byte every half second: the peer's connection waits in the listening
// queue until their handshakes reach their bound, 10 s after their first byte, and is taken then
// (before: 30 s, the whole bound of a handshake, and the peer's attempt had failed by then).
TEST_F(Strangers, TricklingStrangersKeepThePlacesForTenSecondsAtMost) {
    kt::HeldPort hs(0, true), hc(0, true);
    auto waiting = side(true, hs.port(), hc.port(), "passive");
    ASSERT_TRUE(wait_listening(hs.port()));
    OneByteStrangers one("127.0.0.2", hs.port(), 16, 500), two("127.0.0.3", hs.port(), 16, 500);
    std::this_thread::sleep_for(milliseconds(300));  // they are in before the peer
    const auto start = steady_clock::now();
    auto opening = side(false, hc.port(), hs.port(), "active");
    kt::RunResult rs = waiting.get(), rc = opening.get();
    const double took = duration<double>(steady_clock::now() - start).count();
    expect_opened(rs, true);
    expect_opened(rc, false);
    EXPECT_LT(took, 16) << "the strangers kept their places past the handshake's bound";
}

}  // namespace
