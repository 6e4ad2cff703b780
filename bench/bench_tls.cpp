// TLS benchmark (not a test): 256 MiB one way over loopback through two connections of the
// library under TLS, against the same bytes through a plain SSL_write / SSL_read pair with
// the same cipher suite and socket options, each timed from the first write until the reader
// has the last byte (the closes, whose lingering differs, are left out); then full and
// resumed handshakes per second, library against plain OpenSSL. Five rounds, each measuring
// the library and its baseline back to back; prints the median of the rounds for each figure
// and ratio; asserts nothing.
//
// bench_tls [transfer|full|resumed] runs only that part (for a profiler); transfer-library and
// transfer-plain run one side of the transfer alone, once, for a tracer to count its calls.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "../tests/support/pki.h"
#include "bench_net.h"
#include "testsupport.h"
#include "yb_conn.h"
#include "yb_env.h"
#include "yb_mem.h"
#include "yb_net.h"
#include "yb_ssl.h"

namespace {

using bench::as_the_library_sets;
using bench::connect_to;
using bench::listen_any;
using bench::plain_ctx;

constexpr int64_t kTotal = 256LL << 20;
constexpr int kRounds = 5;
constexpr int kChunk = 1 << 20;
constexpr int kHandshakes = 100;

using Clock = std::chrono::steady_clock;
double seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}
double since(Clock::time_point t) {
    return seconds(t, Clock::now());
}

void release(PCONN c) {
    conn_close(c);
    if (c->ssl_session) SSL_SESSION_free(c->ssl_session);
    c->ssl_session = nullptr;
    yb_conn_free(c);
}

// The library: connections opened and transferred through the connection layer under TLS.
int64_t library_transfer_bytes = kTotal;

double library_transfer(std::string* cipher) {
    const int64_t total = library_transfer_bytes;
    int port = 0;
    close(listen_any(&port));
    std::vector<char> buf(kChunk, 'k');
    int64_t received = 0;
    Clock::time_point done;
    std::thread server([&] {
        PCONN c = yb_conn_open_passive2(0, port, 0, 30, YB_CONN_SSL | YB_CONN_SSL_SERVER);
        if (!c) exit(3);
        std::vector<char> in(kChunk);
        while (received < total) {
            int n = yb_conn_read(c, in.data(), kChunk, kChunk);
            if (n <= 0) break;
            received += n;
        }
        done = Clock::now();
        release(c);
    });
    PCONN c = nullptr;
    for (int i = 0; i < 100 && !c; ++i) {
        c = yb_conn_open(0, 0, nullptr, "127.0.0.1", port, YB_CONN_SSL | YB_CONN_SSL_CLIENT);
        if (!c) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!c) exit(3);
    *cipher = SSL_get_cipher_name(c->ssl);
    auto t0 = Clock::now();
    for (int64_t sent = 0; sent < total; sent += kChunk)
        if (yb_conn_write(c, buf.data(), kChunk) != kChunk) exit(4);
    yb_conn_write_flush(c);
    server.join();
    const double s = seconds(t0, done);
    release(c);
    if (received != total) exit(5);
    return s;
}

double plain_transfer(SSL_CTX* ctx) {
    int port = 0;
    int ls = listen_any(&port);
    int64_t received = 0;
    Clock::time_point done;
    std::thread server([&] {
        int fd = accept(ls, nullptr, nullptr);
        as_the_library_sets(fd, true);
        SSL* s = SSL_new(ctx);
        SSL_set_fd(s, fd);
        if (SSL_accept(s) != 1) exit(6);
        std::vector<char> in(kChunk);
        while (received < kTotal) {
            int n = SSL_read(s, in.data(), kChunk);
            if (n <= 0) break;
            received += n;
        }
        done = Clock::now();
        SSL_free(s);
        close(fd);
    });
    int fd = connect_to(port);
    as_the_library_sets(fd, false);
    SSL* c = SSL_new(ctx);
    SSL_set_fd(c, fd);
    if (SSL_connect(c) != 1) exit(6);
    std::vector<char> buf(kChunk, 'p');
    auto t0 = Clock::now();
    for (int64_t sent = 0; sent < kTotal; sent += kChunk)
        if (SSL_write(c, buf.data(), kChunk) != kChunk) exit(7);
    server.join();
    const double s = seconds(t0, done);
    SSL_free(c);
    close(fd);
    close(ls);
    return s;
}

// Handshakes per second through yb_ssl_initialize on fresh records (each gets a context of its
// own, as every connection of the library does: a new one or one that a closed connection left);
// resumed ones offer the previous session id, which both sides find in the disk cache.
double library_handshakes(bool resumed) {
    int port = 0;
    int ls = listen_any(&port);
    uint8_t last[YB_SSL_SESSION_ID_BLOCK] = {};
    bool have_last = false;
    auto t0 = Clock::now();
    for (int i = 0; i < kHandshakes; ++i) {
        PCONN srv = yb_conn_new();
        std::thread server([&] {
            srv->sockfd = accept(ls, nullptr, nullptr);
            srv->options = YB_CONN_SSL | YB_CONN_SSL_SERVER;
            if (!yb_ssl_initialize(srv)) exit(8);
        });
        PCONN cli = yb_conn_new();
        cli->sockfd = connect_to(port);
        cli->options = YB_CONN_SSL | YB_CONN_SSL_CLIENT | YB_CONN_SSL_KEEP_SESSION;
        if (resumed && have_last) {
            cli->ssl_session_id = static_cast<uint8_t*>(yb_malloc(YB_SSL_SESSION_ID_BLOCK));
            memcpy(cli->ssl_session_id, last, sizeof last);
        }
        if (!yb_ssl_initialize(cli)) exit(8);
        server.join();
        memcpy(last, cli->ssl_session_id, YB_SSL_SESSION_ID_LEN);
        have_last = true;
        // Releasing a record's context would delete its sessions' files: keep them on disk
        // for the next round, as a connection closed with its session kept would.
        if (resumed) SSL_CTX_sess_set_remove_cb(srv->ssl_ctx, nullptr);
        if (resumed) SSL_CTX_sess_set_remove_cb(cli->ssl_ctx, nullptr);
        release(srv);
        release(cli);
    }
    double s = since(t0);
    close(ls);
    return kHandshakes / s;
}

double plain_handshakes(SSL_CTX* ctx, bool resumed) {
    int port = 0;
    int ls = listen_any(&port);
    SSL_SESSION* last = nullptr;
    auto t0 = Clock::now();
    for (int i = 0; i < kHandshakes; ++i) {
        std::thread server([&] {
            int fd = accept(ls, nullptr, nullptr);
            SSL* s = SSL_new(ctx);
            SSL_set_fd(s, fd);
            if (SSL_accept(s) != 1) exit(9);
            SSL_shutdown(s);
            SSL_free(s);
            close(fd);
        });
        int fd = connect_to(port);
        SSL* c = SSL_new(ctx);
        SSL_set_fd(c, fd);
        if (resumed && last) SSL_set_session(c, last);
        if (SSL_connect(c) != 1) exit(9);
        server.join();
        if (resumed && !last) last = SSL_get1_session(c);
        SSL_shutdown(c);
        SSL_free(c);
        close(fd);
    }
    double s = since(t0);
    SSL_SESSION_free(last);
    close(ls);
    return kHandshakes / s;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One figure of the library beside its baseline, round by round.
struct Figure {
    std::vector<double> lib, plain, ratio;
    void add(double l, double p, double r) {
        lib.push_back(l);
        plain.push_back(p);
        ratio.push_back(r);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (int rc = kt::bench_args(argc, argv,
                                "Prints the MiB/s of 256 MiB sent one way under TLS through the "
                                "library beside plain OpenSSL, and full and resumed handshakes "
                                "per second of both (median of five rounds); a part named runs "
                                "alone.",
                                "[transfer|transfer-library|transfer-plain|full|resumed]");
        rc >= 0)
        return rc;
    const std::string only = argc > 1 ? argv[1] : "";
    const bool one_side = only == "transfer-library" || only == "transfer-plain";
    auto wanted = [&](const char* part) { return only.empty() || only == part; };
    kt::TempDir tmp;
    std::string pkidir = tmp / "pki";
    mkdir(pkidir.c_str(), 0700);
    kt::Pki pki(pkidir);
    std::string app = tmp / "app";
    std::string sec = pki.install_host(app, "1001");
    set_app_dir(app.c_str());
    if (!init_network_with_ssl(1001, 1, nullptr, "client.pem", "ca_list.pem", "dhparam.pem"))
        return 1;

    std::string cipher;
    // The suite that the library negotiates, for the baseline to use the same.
    library_transfer_bytes = 1 << 20;
    library_transfer(&cipher);
    library_transfer_bytes = kTotal;
    SSL_CTX* ctx = plain_ctx(sec, cipher);
    const double mib = static_cast<double>(kTotal >> 20);
    if (one_side) {
        rusage r0{}, r1{};
        getrusage(RUSAGE_SELF, &r0);
        timespec m0{}, m1{};
        clock_gettime(CLOCK_MONOTONIC, &m0);
        double s = only == "transfer-library" ? library_transfer(&cipher) : plain_transfer(ctx);
        clock_gettime(CLOCK_MONOTONIC, &m1);
        getrusage(RUSAGE_SELF, &r1);
        auto secs = [](const timeval& a, const timeval& b) {
            return static_cast<double>(b.tv_sec - a.tv_sec) + (b.tv_usec - a.tv_usec) / 1e6;
        };
        printf(
            "%s (%s, %.0f MiB): %.1f MiB/s, %.3f s wall, %.3f s user + %.3f s system, %.0f "
            "waits and %.0f preemptions per MiB\n",
            only.c_str(), cipher.c_str(), mib, mib / s, s, secs(r0.ru_utime, r1.ru_utime),
            secs(r0.ru_stime, r1.ru_stime), (r1.ru_nvcsw - r0.ru_nvcsw) / mib,
            (r1.ru_nivcsw - r0.ru_nivcsw) / mib);
        // The span on the monotonic clock, for a profile recorded on it (perf -k monotonic).
        printf("monotonic span %ld.%09ld,%ld.%09ld\n", static_cast<long>(m0.tv_sec), m0.tv_nsec,
               static_cast<long>(m1.tv_sec), m1.tv_nsec);
        SSL_CTX_free(ctx);
        return 0;
    }
    Figure transfer, full, resumed;
    for (int round = 0; round < kRounds; ++round) {
        // Every other round runs the baseline first, so that a drift of the machine's load
        // does not favour one side.
        const bool lib_first = round % 2 == 0;
        if (wanted("transfer")) {
            double lib = 0, plain = 0;
            if (!lib_first) plain = plain_transfer(ctx);
            lib = library_transfer(&cipher);
            if (lib_first) plain = plain_transfer(ctx);
            transfer.add(mib / lib, mib / plain, plain / lib);
        }
        for (bool resume : {false, true}) {
            if (!wanted(resume ? "resumed" : "full")) continue;
            double l = 0, p = 0;
            if (!lib_first) p = plain_handshakes(ctx, resume);
            l = library_handshakes(resume);
            if (lib_first) p = plain_handshakes(ctx, resume);
            (resume ? resumed : full).add(l, p, l / p);
        }
    }
    if (wanted("transfer"))
        printf(
            "tls transfer (%s, %.0f MiB), median of %d rounds: library %.1f MiB/s, plain OpenSSL "
            "%.1f MiB/s, ratio %.2f (target >= 0.8)\n",
            cipher.c_str(), mib, kRounds, median(transfer.lib), median(transfer.plain),
            median(transfer.ratio));
    if (wanted("full"))
        printf(
            "tls full handshakes/s, median of %d rounds: library %.0f, plain OpenSSL %.0f, ratio "
            "%.2f (target >= 0.8)\n",
            kRounds, median(full.lib), median(full.plain), median(full.ratio));
    if (wanted("resumed"))
        printf(
            "tls resumed handshakes/s, median of %d rounds: library %.0f, plain OpenSSL %.0f, "
            "ratio "
            "%.2f (target >= 0.5)\n",
            kRounds, median(resumed.lib), median(resumed.plain), median(resumed.ratio));
    SSL_CTX_free(ctx);
    return 0;
}
