// Relay benchmark (not a test): 512 MiB one way between two ends of the library under TLS through
// the relay loop that bridgewright runs (yb_conn_conn2conn, TLS ended on each leg), against a
// plain TCP relay (a splice loop), a TLS-terminating relay on plain OpenSSL with the same cipher
// suite, and the direct pair of library ends; all in the same run. Prints MiB/s and the ratios;
// asserts nothing. The relay's own figure is the one to hold against the OpenSSL relay (target:
// at least 0.7 of it).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "../tests/support/pki.h"
#include "bench_net.h"
#include "testsupport.h"
#include "yb_conn.h"
#include "yb_env.h"
#include "yb_net.h"

namespace {

using bench::connect_to;
using bench::listen_any;
using bench::plain_ctx;

constexpr int64_t kTotal = 512LL << 20;
constexpr int kChunk = 1 << 20;
constexpr int kTls = YB_CONN_SSL;

using Clock = std::chrono::steady_clock;
double since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

PCONN lib_accept(int ls, int role) {
    int s = accept4(ls, nullptr, nullptr, SOCK_CLOEXEC);
    return s < 0 ? nullptr : yb_conn_open_passive2(s, 0, 0, 30, kTls | role);
}

PCONN lib_connect(int port) {
    return yb_conn_open(0, 0, nullptr, "127.0.0.1", port, kTls | YB_CONN_SSL_CLIENT);
}

// Reads until kTotal bytes came; the count.
int64_t lib_drain(PCONN c) {
    std::vector<char> in(kChunk);
    int64_t got = 0;
    while (got < kTotal && yb_conn_read(c, in.data(), kChunk, kChunk) == kChunk) got += kChunk;
    return got;
}

void lib_send(PCONN c) {
    std::vector<char> buf(kChunk, 'r');
    for (int64_t sent = 0; sent < kTotal; sent += kChunk)
        if (yb_conn_write(c, buf.data(), kChunk) != kChunk) exit(4);
    yb_conn_write_flush(c);
}

// Sender -> (owner leg) relay (provider leg) -> receiver, or sender -> receiver with no relay.
double library(bool relay, std::string* cipher) {
    int pr = 0, pb = 0;
    int lr = listen_any(&pr), lb = listen_any(&pb);
    int64_t got = 0;
    Clock::time_point drained;
    std::thread receiver([&] {
        PCONN c = lib_accept(lb, YB_CONN_SSL_SERVER);
        if (!c) exit(3);
        got = lib_drain(c);
        drained = Clock::now();
        yb_conn_close(c);
        yb_conn_free(c);
    });
    std::thread relay_thread;
    if (relay) {
        relay_thread = std::thread([&] {
            PCONN provider = lib_connect(pb);
            PCONN owner = lib_accept(lr, YB_CONN_SSL_SERVER);
            if (!provider || !owner) exit(3);
            yb_conn_conn2conn(owner, provider);
            yb_conn_free(owner);
            yb_conn_close(provider);
            yb_conn_free(provider);
        });
    }
    PCONN c = lib_connect(relay ? pr : pb);
    if (!c) exit(3);
    if (cipher) *cipher = SSL_get_cipher_name(c->ssl);
    auto t0 = Clock::now();
    lib_send(c);
    // The figure is the transfer: from the first byte sent to the last one received. Each
    // end's close waits for the other's, so the sender closes while the receiver does (a
    // receiver joined first waited out its close's whole bound for a sender not yet closing).
    yb_conn_close(c);
    receiver.join();
    double s = std::chrono::duration<double>(drained - t0).count();
    yb_conn_free(c);
    if (relay) relay_thread.join();
    close(lr);
    close(lb);
    if (got != kTotal) exit(5);
    return s;
}

// The plain TCP relay: the bytes moved by splice through a pipe, never copied to user space.
double splice_relay() {
    int pr = 0, pb = 0;
    int lr = listen_any(&pr), lb = listen_any(&pb);
    int64_t got = 0;
    std::thread receiver([&] {
        int fd = accept(lb, nullptr, nullptr);
        std::vector<char> in(kChunk);
        ssize_t n;
        while (got < kTotal && (n = read(fd, in.data(), in.size())) > 0) got += n;
        close(fd);
    });
    std::thread relay([&] {
        int out = connect_to(pb);
        int in = accept(lr, nullptr, nullptr);
        int p[2];
        if (pipe(p) != 0) exit(2);
        for (;;) {
            ssize_t n = splice(in, nullptr, p[1], nullptr, kChunk, SPLICE_F_MOVE);
            if (n <= 0) break;
            while (n > 0) {
                ssize_t m = splice(p[0], nullptr, out, nullptr, static_cast<size_t>(n),
                                   SPLICE_F_MOVE);
                if (m <= 0) exit(6);
                n -= m;
            }
        }
        close(p[0]);
        close(p[1]);
        close(in);
        close(out);
    });
    int fd = connect_to(pr);
    std::vector<char> buf(kChunk, 's');
    auto t0 = Clock::now();
    for (int64_t sent = 0; sent < kTotal; sent += kChunk)
        if (write(fd, buf.data(), kChunk) != kChunk) exit(4);
    receiver.join();
    double s = since(t0);
    close(fd);
    relay.join();
    close(lr);
    close(lb);
    return s;
}

SSL* tls_end(SSL_CTX* ctx, int fd, bool server) {
    SSL* s = SSL_new(ctx);
    SSL_set_fd(s, fd);
    if ((server ? SSL_accept(s) : SSL_connect(s)) != 1) exit(6);
    return s;
}

// The TLS-terminating relay on plain OpenSSL: SSL_read on one leg, SSL_write on the other.
double openssl_relay(SSL_CTX* ctx) {
    int pr = 0, pb = 0;
    int lr = listen_any(&pr), lb = listen_any(&pb);
    int64_t got = 0;
    std::thread receiver([&] {
        int fd = accept(lb, nullptr, nullptr);
        SSL* s = tls_end(ctx, fd, true);
        std::vector<char> in(kChunk);
        int n;
        while (got < kTotal && (n = SSL_read(s, in.data(), kChunk)) > 0) got += n;
        SSL_free(s);
        close(fd);
    });
    std::thread relay([&] {
        int ofd = connect_to(pb);
        SSL* out = tls_end(ctx, ofd, false);
        int ifd = accept(lr, nullptr, nullptr);
        SSL* in = tls_end(ctx, ifd, true);
        std::vector<char> buf(kChunk);
        int64_t moved = 0;
        int n;
        while (moved < kTotal && (n = SSL_read(in, buf.data(), kChunk)) > 0) {
            if (SSL_write(out, buf.data(), n) != n) exit(7);
            moved += n;
        }
        SSL_free(in);
        SSL_free(out);
        close(ifd);
        close(ofd);
    });
    int fd = connect_to(pr);
    SSL* c = tls_end(ctx, fd, false);
    std::vector<char> buf(kChunk, 'o');
    auto t0 = Clock::now();
    for (int64_t sent = 0; sent < kTotal; sent += kChunk)
        if (SSL_write(c, buf.data(), kChunk) != kChunk) exit(7);
    receiver.join();
    double s = since(t0);
    relay.join();
    SSL_free(c);
    close(fd);
    close(lr);
    close(lb);
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (int rc = kt::bench_args(argc, argv,
                                "Prints the MiB/s of 512 MiB sent one way under TLS through the "
                                "relay loop of bridgewright, beside a splice relay, a "
                                "TLS-terminating relay on plain OpenSSL and the direct pair.");
        rc >= 0)
        return rc;
    kt::TempDir tmp;
    std::string pkidir = tmp / "pki";
    mkdir(pkidir.c_str(), 0700);
    kt::Pki pki(pkidir);
    std::string app = tmp / "app";
    std::string sec = pki.install_host(app, "1003");
    set_app_dir(app.c_str());
    if (!init_network_with_ssl(1003, 1, nullptr, "client.pem", "ca_list.pem", "dhparam.pem"))
        return 1;
    std::string cipher;
    const double mib = static_cast<double>(kTotal >> 20);
    double relay = mib / library(true, &cipher);
    SSL_CTX* ctx = plain_ctx(sec, cipher);
    double ossl = mib / openssl_relay(ctx);
    double spliced = mib / splice_relay();
    double direct = mib / library(false, nullptr);
    SSL_CTX_free(ctx);
    printf("relay (bridgewright's loop, %s): %.1f MiB/s\n", cipher.c_str(), relay);
    printf("OpenSSL TLS-terminating relay:   %.1f MiB/s  (ratio %.2f, target >= 0.70)\n", ossl,
           relay / ossl);
    printf("plain TCP splice relay:          %.1f MiB/s  (ratio %.2f)\n", spliced,
           relay / spliced);
    printf("direct library pair:             %.1f MiB/s  (ratio %.2f)\n", direct, relay / direct);
    return 0;
}
