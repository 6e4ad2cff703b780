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

#include <csignal>

#include <algorithm>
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
#include "yb_waits.h"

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
    OneByteStrangers(const char* from, int port, int n = 64) {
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
    }
    std::vector<int> fds_;
    std::atomic<bool> stop_{false};
    std::thread sender_;
};

// Strangers who come back: per_address connections from each of the loopback addresses
// `from` to port, each sending the 5-byte header of a 16-KiB TLS record as soon as it is
// connected, then one byte of its body every every_ms milliseconds; a connection that is closed
// or refused is made again at once (a refused one 100 ms later), for as long as the object lives.
// They reach the port as soon as it listens.
class RenewedStrangers {
public:
    RenewedStrangers(const std::vector<string>& from, int port, int per_address, int every_ms)
        : every_(every_ms) {
        for (const string& a : from)
            for (int i = 0; i < per_address; ++i) {
                Slot s;
                s.src.sin_family = AF_INET;
                inet_pton(AF_INET, a.c_str(), &s.src.sin_addr);
                slots_.push_back(s);
            }
        dst_.sin_family = AF_INET;
        inet_pton(AF_INET, "127.0.0.1", &dst_.sin_addr);
        dst_.sin_port = htons(static_cast<uint16_t>(port));
        thread_ = std::thread([this] { run(); });
    }
    ~RenewedStrangers() {
        stop_ = true;
        thread_.join();
        for (Slot& s : slots_)
            if (s.fd >= 0) close(s.fd);
    }
    RenewedStrangers(const RenewedStrangers&) = delete;
    RenewedStrangers& operator=(const RenewedStrangers&) = delete;
    // Connections that were connected and sent their header, and those closed by the far end
    // and made again.
    int connected() const { return connected_; }
    int renewed() const { return renewed_; }

private:
    struct Slot {
        sockaddr_in src{};
        int fd = -1;
        bool up = false;
        steady_clock::time_point next{};  // the next byte, or the next try
    };

    void drop(Slot& s, steady_clock::time_point retry) {
        close(s.fd);
        s.fd = -1;
        if (s.up) ++renewed_;
        s.up = false;
        s.next = retry;
    }

    void run() {
        static const char kHeader[] = {0x16, 0x03, 0x01, 0x40, 0x00};
        while (!stop_) {
            auto now = steady_clock::now();
            for (Slot& s : slots_) {
                if (s.fd >= 0 || now < s.next) continue;
                s.fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
                if (s.fd < 0) continue;
                if (bind(s.fd, reinterpret_cast<sockaddr*>(&s.src), sizeof s.src) != 0 ||
                    (connect(s.fd, reinterpret_cast<sockaddr*>(&dst_), sizeof dst_) != 0 &&
                     errno != EINPROGRESS))
                    drop(s, now + milliseconds(100));
            }
            std::vector<pollfd> p;
            std::vector<Slot*> of;
            for (Slot& s : slots_) {
                if (s.fd < 0) continue;
                p.push_back({s.fd, static_cast<short>(s.up ? POLLIN : POLLOUT), 0});
                of.push_back(&s);
            }
            if (poll(p.data(), p.size(), 20) < 0) continue;
            now = steady_clock::now();
            for (size_t i = 0; i < p.size(); ++i) {
                Slot& s = *of[i];
                if (!s.up && p[i].revents) {
                    int err = 0;
                    socklen_t len = sizeof err;
                    getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &err, &len);
                    if (err || send(s.fd, kHeader, sizeof kHeader, MSG_NOSIGNAL) !=
                                   static_cast<ssize_t>(sizeof kHeader)) {
                        drop(s, now + milliseconds(100));
                        continue;
                    }
                    s.up = true;
                    ++connected_;
                    s.next = now + milliseconds(every_);
                } else if (s.up && p[i].revents) {
                    char buf[4096];
                    const ssize_t n = recv(s.fd, buf, sizeof buf, MSG_DONTWAIT);
                    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) drop(s, now);
                }
            }
            for (Slot& s : slots_) {
                if (s.fd < 0 || !s.up || now < s.next) continue;
                const char byte = 0x01;
                if (send(s.fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1 && errno != EAGAIN)
                    drop(s, now);
                else
                    s.next += milliseconds(every_);
            }
        }
    }

    const int every_;
    sockaddr_in dst_{};
    std::vector<Slot> slots_;
    std::atomic<int> connected_{0}, renewed_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A doorkeeper in front of a passive open: a listener on 127.0.0.1 whose first `drops`
// connections each get `answer` once their first TLS record has come whole (nothing read and
// no answer when answer is empty: the connection is closed at once), then the close; every
// later one is carried both ways to the passive end's port.
class Doorkeeper {
public:
    Doorkeeper(int to_port, int drops, string answer)
        : to_(to_port), drops_(drops), answer_(std::move(answer)) {
        thread_ = std::thread([this] { run(); });
    }
    ~Doorkeeper() {
        stop_ = true;
        thread_.join();
    }
    Doorkeeper(const Doorkeeper&) = delete;
    Doorkeeper& operator=(const Doorkeeper&) = delete;
    int port() const { return listener_.port; }
    int connections() const { return connections_; }

private:
    // Reads from fd until n bytes in all are in buf; false on the end, an error or 5 s.
    static bool read_n(int fd, string& buf, size_t n) {
        while (buf.size() < n) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 5000) != 1) return false;
            char b[4096];
            const ssize_t got = recv(fd, b, std::min(sizeof b, n - buf.size()), 0);
            if (got <= 0) return false;
            buf.append(b, static_cast<size_t>(got));
        }
        return true;
    }
    void turn_away(int fd) {
        if (!answer_.empty()) {
            string rec;
            if (read_n(fd, rec, 5) &&
                read_n(fd, rec, 5 + ((static_cast<unsigned char>(rec[3]) << 8) |
                                     static_cast<unsigned char>(rec[4])))) {
                (void)send(fd, answer_.data(), answer_.size(), MSG_NOSIGNAL);
                // A plain close (FIN), nothing left unread: the client reads the answer first.
                shutdown(fd, SHUT_WR);
                string rest;
                read_n(fd, rest, 1 << 20);
            }
        }
        close(fd);
    }
    void carry(int fd) {
        int to = connect_when_listening(to_);
        std::vector<pollfd> p = {{fd, POLLIN, 0}, {to, POLLIN, 0}};
        while (to >= 0 && !stop_ && poll(p.data(), 2, 100) >= 0) {
            bool ended = false;
            for (int i = 0; i < 2 && !ended; ++i) {
                if (!p[i].revents) continue;
                char b[16384];
                const ssize_t got = recv(p[i].fd, b, sizeof b, 0);
                ended = got <= 0 || send(p[1 - i].fd, b, static_cast<size_t>(got),
                                         MSG_NOSIGNAL) != got;
            }
            if (ended) break;
        }
        if (to >= 0) close(to);
        close(fd);
    }
    void run() {
        while (!stop_) {
            const int fd = listener_.accept_fd(100);
            if (fd < 0) continue;
            if (connections_++ < drops_)
                turn_away(fd);
            else
                carry(fd);
        }
    }

    kt::Listener listener_;
    const int to_, drops_;
    const string answer_;
    std::atomic<int> connections_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The TLS client handshake of another member of the group (its certificate is the right
// authority's, its host id not the one expected) on fd; the connection stays open.
void handshake_as(int fd, const string& security) {
    // The host may cut the connection while TLS writes: an error of the write, not the end of
    // the test's process.
    signal(SIGPIPE, SIG_IGN);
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
    // named: the peer's address as the opening knows it (the passive open expects it there).
    std::future<kt::RunResult> side(bool server, int local, int peer, const string& mode = "",
                                    const string& named = "127.0.0.1") {
        std::vector<string> args = {kt::program("yb_probe"),
                                    "conn-p2p",
                                    std::to_string(local),
                                    std::to_string(peer),
                                    server ? "101" : "202",
                                    server ? "from-a" : "from-b",
                                    named,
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
        // The first end listens once it has started; if it ends (or never listens), what it
        // printed says why.
        if (!wait_listening(first_port, [&] {
                return first.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
            })) {
            const kt::RunResult r = first.get();
            FAIL() << "the first end never listened on port " << first_port << " (status "
                   << r.status << ")\n" << r.out << r.err;
        }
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

// Strangers who come back for the whole attempt, from two and from eight addresses, each
// connection sending a TLS record's header and then a byte of it every half second, and
// connecting again as soon as it is closed: they hold every place, and as many more wait in the
// listening queue again and again. The peer is connected within YB_WAIT_CANDIDATE_HANDSHAKE on the passive open
// (where the peer is expected at the address the rendezvous server named, and where it comes
// from another address than the one named) and on both ends of the simultaneous open (before:
// the places went to whoever was first in the queue and a trickling stranger kept its own for
// 10 s: the passive open took the peer after 17 s from two addresses and not at all from
// eight, the simultaneous open failed on both ends).
TEST_F(Strangers, StrangersWhoComeBackLeaveThePeerItsPlace) {
    struct Case {
        const char* what;
        const char* mode;     // conn-p2p's: "" (simultaneous) or "passive"
        const char* named;    // the address the passive end expects the peer from
        int addresses;        // the strangers' addresses: 127.0.0.2 on
        bool at_peer;         // and the peer's own address (127.0.0.1), as behind its NAT
        int per_address;      // 0: enough to hold every place and as many again waiting
    };
    const Case cases[] = {
        {"passive open, two addresses", "passive", "127.0.0.1", 2, false, 0},
        {"passive open, eight addresses", "passive", "127.0.0.1", 8, false, 0},
        {"passive open, the peer not at the address named, eight addresses", "passive",
         "127.0.0.250", 8, false, 0},
        {"simultaneous open, two addresses", "", "127.0.0.1", 2, false, 0},
        {"simultaneous open, eight addresses", "", "127.0.0.1", 8, false, 0},
        // Strangers who share the peer's address (a carrier NAT, an office) crowd the places
        // that address is given first (before: the peer's fresh connection was the one that had
        // sent least and gave its place to the next stranger; the passive open never took it).
        {"passive open, 32 strangers at the peer's own address", "passive", "127.0.0.1", 0,
         true, 32},
        // With seven other addresses holding the other half of the places, the strangers at
        // the peer's address outnumber their half and keep every place there young (before:
        // the peer's connection was refused until a place aged, a draw against strangers who
        // came back at once, and was taken after up to 17 s or not at all).
        {"passive open, the peer's address and seven others", "passive", "127.0.0.1", 7, true,
         0},
        {"simultaneous open, 32 strangers at the peer's own address", "", "127.0.0.1", 0, true,
         32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<string> from;
        if (c.at_peer) from.push_back("127.0.0.1");
        for (int i = 0; i < c.addresses; ++i) from.push_back("127.0.0." + std::to_string(2 + i));
        // Enough to hold every place (32, 16 per address) and more than as many again waiting
        // in the listening queue (a queue of 64 once overflowed with them).
        const int per_address = c.per_address ? c.per_address
                                              : std::max(16, 160 / static_cast<int>(from.size()));
        kt::HeldPort hs(0, true), hc(0, true);
        RenewedStrangers at_server(from, hs.port(), per_address, 500);
        // The simultaneous open's other end too, whenever it listens.
        std::unique_ptr<RenewedStrangers> at_client;
        if (!*c.mode)
            at_client = std::make_unique<RenewedStrangers>(from, hc.port(), per_address, 500);
        auto first = side(true, hs.port(), hc.port(), c.mode, c.named);
        ASSERT_TRUE(wait_listening(hs.port()));
        // The strangers are in before the peer, and have been sent away at least once.
        const auto in_by = steady_clock::now() + seconds(YB_WAIT_CANDIDATE_HANDSHAKE);
        while (at_server.renewed() < 1 && steady_clock::now() < in_by)
            std::this_thread::sleep_for(milliseconds(20));
        ASSERT_GE(at_server.renewed(), 1) << "the strangers hold the places first";
        const auto start = steady_clock::now();
        auto second = side(false, hc.port(), hs.port(), *c.mode ? "active" : "");
        kt::RunResult r1 = first.get(), r2 = second.get();
        const double took = duration<double>(steady_clock::now() - start).count();
        expect_opened(r1, true);
        expect_opened(r2, false);
        EXPECT_LT(took, YB_WAIT_CANDIDATE_HANDSHAKE) << "the peer waited behind the strangers";
    }
}

// The active end whose connection the far end closes before the handshake ends (its passive
// open had no place for it, or dropped it among strangers) connects again within its attempt
// and is taken; a far end that answers with a TLS alert refuses it, and the open fails at once
// (before: a connection closed after a few bytes of the far end's answer ended the open).
TEST_F(Strangers, ActiveOpenConnectsAgainWhenClosedBeforeItsHandshake) {
    struct Case {
        const char* what;
        const char* answer;  // to each connection turned away, after its first record
        size_t size;
        bool opens;
    };
    const Case cases[] = {
        {"closed unheard", "", 0, true},
        {"closed in the midst of the far end's first record", "\x16\x03\x03\x00\x40" "abc", 8,
         true},
        {"a TLS alert", "\x15\x03\x03\x00\x02\x02\x28", 7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kt::HeldPort hs(0, true), hc(0, true);
        Doorkeeper door(hs.port(), 2, string(c.answer, c.size));
        const auto start = steady_clock::now();
        std::future<kt::RunResult> waiting;
        if (c.opens) waiting = side(true, hs.port(), hc.port(), "passive");
        kt::RunResult rc = side(false, hc.port(), door.port(), "active").get();
        const double took = duration<double>(steady_clock::now() - start).count();
        if (c.opens) {
            kt::RunResult rs = waiting.get();
            expect_opened(rs, true);
            expect_opened(rc, false);
            EXPECT_EQ(3, door.connections()) << "two turned away, the third carried";
        } else {
            EXPECT_NE(0, rc.status);
            EXPECT_NE(string::npos, rc.out.find("open failed")) << rc.out;
            EXPECT_EQ(1, door.connections()) << "a refusal is not tried again";
        }
        EXPECT_LT(took, 10) << "the open waited for its attempt's end";
    }
}

}  // namespace
