// Connection benchmark (not a test): 512 MiB one way over loopback through two connections of
// the library, against the same bytes through a plain TCP socket pair; then the time of one
// open + close of the library against a plain connect + close. Prints the figures and their
// ratios; asserts nothing.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <vector>

#include "netsupport.h"
#include "testsupport.h"
#include "yb_conn.h"

namespace {

using Clock = std::chrono::steady_clock;
// 512 MiB is an exact multiple of the 1 MiB chunk, so the library's write loop ends on kTotal
// after 512 writes.
constexpr size_t kTotal = size_t{512} << 20;
constexpr size_t kChunk = size_t{1} << 20;
constexpr int kOpens = 200;
constexpr int kRounds = 3;

double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Both sides of a library connection over one accepted socket of a plain listener.
struct LibPair {
    PCONN client = nullptr;
    PCONN server = nullptr;
};

// Opens both ends and returns when both have finished. Either pointer is null if its side failed,
// so callers test both.
LibPair lib_open(int lfd, int port) {
    LibPair p;
    // The passive side needs its own thread, since accept blocks until the client connects. The
    // async policy forces one: a deferred task would not start before get(), after the client's
    // open.
    auto server = std::async(std::launch::async, [&] {
        int s = accept(lfd, nullptr, nullptr);
        return s < 0 ? nullptr : yb_conn_open_passive(s, 0, 10, 0);
    });
    p.client = yb_conn_open(0, 0, nullptr, "127.0.0.1", port, 0);
    p.server = server.get();
    return p;
}

double lib_transfer(int lfd, int port) {
    LibPair p = lib_open(lfd, port);
    if (!p.client || !p.server) return 0;
    // Separate buffers, because the writer and the reader thread run at the same time.
    std::vector<char> out(kChunk, 'k'), in(kChunk);
    // Both ends are already open, so the cost of opening is not part of the figure.
    auto t0 = Clock::now();
    auto reader = std::async(std::launch::async, [&] {
        size_t got = 0;
        while (got < kTotal) {
            int n = yb_conn_read(p.server, in.data(), static_cast<int>(kChunk),
                                 static_cast<int>(kChunk));
            // An error or an early end leaves got short of kTotal, which makes the whole transfer
            // count as 0.
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        return got;
    });
    for (size_t sent = 0; sent < kTotal; sent += kChunk) {
        if (yb_conn_write(p.client, out.data(), static_cast<int>(kChunk)) <= 0) break;
    }
    // Must come before the wait below: the reader stops only at the full count, so bytes still
    // held on the sending side would keep it waiting.
    yb_conn_write_flush(p.client);
    size_t got = reader.get();
    // Read after the reader has finished, so the time runs to the last byte received, not to the
    // last one written.
    double s = seconds_since(t0);
    // The server sees the CLOSE in its read and answers it while the client closes.
    auto server_end = std::async(std::launch::async, [&] {
        char b;
        yb_conn_read(p.server, &b, 1, 1);
    });
    yb_conn_close(p.client);
    // The thread is still using p.server, so it has to end before the connection is freed.
    server_end.get();
    yb_conn_free(p.client);
    yb_conn_free(p.server);
    // For example, 512 MiB in 0.5 s gives 1024 MiB/s.
    return got == kTotal ? (kTotal >> 20) / s : 0;
}

// Uses the same total, chunk size and clock positions as lib_transfer, so that the two figures can
// be compared.
double plain_transfer(int lfd, int port) {
    auto accepted = std::async(std::launch::async, [&] { return accept(lfd, nullptr, nullptr); });
    int c = kt::connect_loopback(port);
    int s = accepted.get();
    if (c < 0 || s < 0) return 0;
    std::vector<char> out(kChunk, 'k'), in(kChunk);
    auto t0 = Clock::now();
    auto reader = std::async(std::launch::async, [&] {
        size_t got = 0;
        while (got < kTotal) {
            ssize_t n = recv(s, in.data(), kChunk, 0);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        return got;
    });
    for (size_t sent = 0; sent < kTotal;) {
        ssize_t n = send(c, out.data(), kChunk, 0);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    size_t got = reader.get();
    double secs = seconds_since(t0);
    close(c);
    close(s);
    return got == kTotal ? (kTotal >> 20) / secs : 0;
}

// Times whole rounds, including the start of the server thread. plain_open_close pays for a thread
// per round too, so that cost weighs on both figures.
double lib_open_close(int lfd, int port) {
    auto t0 = Clock::now();
    for (int i = 0; i < kOpens; ++i) {
        auto server = std::async(std::launch::async, [&] {
            int s = accept(lfd, nullptr, nullptr);
            PCONN c = s < 0 ? nullptr : yb_conn_open_passive(s, 0, 10, 0);
            if (!c) return;
            char b;
            yb_conn_read(c, &b, 1, 1);  // ends at the peer's CLOSE, after the passive close
            yb_conn_free(c);
        });
        PCONN c = yb_conn_open(0, 0, nullptr, "127.0.0.1", port, 0);
        if (c) {
            yb_conn_close(c);
            yb_conn_free(c);
        }
        // Ends the round before the next begins, so no two accepts wait on the listener at once
        // and each client meets its own server.
        server.get();
    }
    // Seconds to microseconds per round: 0.05 s for 200 rounds gives 250.
    return seconds_since(t0) * 1e6 / kOpens;
}

double plain_open_close(int lfd, int port) {
    auto t0 = Clock::now();
    for (int i = 0; i < kOpens; ++i) {
        auto server = std::async(std::launch::async, [&] {
            int s = accept(lfd, nullptr, nullptr);
            char b;
            // recv returns 0 once the client has closed, so the server closes second, as it does
            // in the library's version.
            if (s >= 0 && recv(s, &b, 1, 0) >= 0) close(s);
        });
        int c = kt::connect_loopback(port);
        if (c >= 0) close(c);
        server.get();
    }
    return seconds_since(t0) * 1e6 / kOpens;
}

}  // namespace

int main(int argc, char** argv) {
    // A result of 0 or more is the exit code and ends the program here; a negative one lets the
    // benchmark run.
    if (int rc = kt::bench_args(argc, argv,
                                "Prints the MiB/s of 512 MiB sent one way through two library "
                                "connections beside a plain TCP socket pair, and the time of one "
                                "open + close beside a plain connect + close.");
        rc >= 0)
        return rc;
    init_conn(1, 1);
    kt::Listener listener;
    const int lfd = listener.fd;
    const int port = listener.port;
    // Rounds alternate between the two, and the best of each counts: other work on the machine
    // then weighs on both alike.
    double lib = 0, plain = 0;
    // A failed transfer returns 0, so max ignores it as long as another round succeeded.
    for (int round = 0; round < kRounds; ++round) {
        lib = std::max(lib, lib_transfer(lfd, port));
        plain = std::max(plain, plain_transfer(lfd, port));
    }
    printf("one-way transfer of %zu MiB over loopback, best of %d rounds\n", kTotal >> 20, kRounds);
    printf("  library connection : %8.1f MiB/s\n", lib);
    printf("  plain TCP socket   : %8.1f MiB/s\n", plain);
    // Higher is better here: 1400 against 2000 MiB/s gives 0.70, just on target. The test avoids
    // dividing by 0 when every plain round failed.
    printf("  ratio              : %8.2f (target >= 0.70)\n", plain > 0 ? lib / plain : 0.0);
    double lib_us = lib_open_close(lfd, port);
    double plain_us = plain_open_close(lfd, port);
    printf("open + close, mean of %d\n", kOpens);
    printf("  library connection : %8.1f us\n", lib_us);
    printf("  plain connect      : %8.1f us\n", plain_us);
    // These are times, so a lower ratio is better, the opposite of the transfer ratio: 150 us
    // against 50 us gives 3.00.
    printf("  ratio              : %8.2f\n", plain_us > 0 ? lib_us / plain_us : 0.0);
    return 0;
}
