// The relay loop between two connected connections: one end (the owner's) is a peer that writes
// the fuzz bytes as connection packets, then ends its direction; the other end (the provider's)
// only reads. Whatever the input, the loop ends within its idle bound, and every DATA payload
// the provider's end receives is a run of the input's bytes (the relay passes data on, it never
// makes any up), no more of them than the input holds. The idle bound is short (the programs
// relay with whole seconds): an input that leaves both ends quiet ends within it, and the
// harness goes on to the next.
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "fuzz_net.h"
#include "fuzz_support.h"
#include "yb_conn.h"

namespace {

constexpr int64_t kIdleMs = 50;
constexpr size_t kHeader = 36;

uint32_t get32(const std::string& s, size_t at) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data() + at);
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// A connected record on one socket of a pair: no TLS, the handshake taken as done.
PCONN connected(int fd) {
    PCONN c = yb_conn_new();
    if (!c) abort();
    c->sockfd = fd;
    c->status = CONN_CONNECTED;
    // The far ends never answer a closing exchange, and no wait lasts long.
    c->options |= YB_CONN_NO_CLOSE;
    c->timer = 2;
    return c;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fz::start_quiet();
    init_conn(31, 41);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fz::InputScope scope;
    const std::string input(reinterpret_cast<const char*>(data), size);
    int a[2], b[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, a) != 0) return 0;
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, b) != 0) {
        close(a[0]);
        close(a[1]);
        return 0;
    }
    // The provider's far end keeps what it receives and acknowledges each DATA packet that asks
    // for it, as a provider does: the relay's writes never wait out a time limit on it.
    std::string out;
    PCONN far_end = connected(b[1]);
    std::thread reader([&] {
        char buf[65536];
        size_t scanned = 0;
        for (;;) {
            ssize_t n = recv(b[1], buf, sizeof buf, 0);
            if (n <= 0) break;
            out.append(buf, static_cast<size_t>(n));
            while (out.size() - scanned >= kHeader) {
                const uint8_t flag = static_cast<uint8_t>(out[scanned + 12]);
                const size_t payload = (flag & YB_CONN_PKT_DATA) ? get32(out, scanned + 20) : 0;
                if (out.size() - scanned - kHeader < payload) break;
                scanned += kHeader + payload;
                if ((flag & YB_CONN_PKT_DATA) && (flag & YB_CONN_PKT_ACK))
                    yb_conn_send_pkt(far_end, YB_CONN_PKT_ACK, nullptr, 0);
            }
        }
    });
    const auto start = std::chrono::steady_clock::now();
    {
        fz::Peer owner_end(a[1], input);
        PCONN owner = connected(a[0]);
        PCONN provider = connected(b[0]);
        yb_conn_conn2conn_ms(owner, provider, kIdleMs);
        const auto took = std::chrono::steady_clock::now() - start;
        FZ_CHECK(took < std::chrono::seconds(30));
        if (owner->sockfd >= 0) close(owner->sockfd);
        if (provider->sockfd >= 0) close(provider->sockfd);
        yb_conn_free(owner);
        yb_conn_free(provider);
    }
    reader.join();
    yb_conn_free(far_end);
    close(b[1]);
    // The provider's end: whole packets of a valid header, the DATA payloads taken from the
    // input.
    size_t at = 0, relayed = 0;
    while (out.size() - at >= kHeader) {
        const uint8_t flag = static_cast<uint8_t>(out[at + 12]) & 0xFE;
        const uint32_t blocksz = get32(out, at + 20);
        FZ_CHECK(static_cast<uint8_t>(out[at]) == 0x80 && static_cast<uint8_t>(out[at + 1]) == 0x4F);
        at += kHeader;
        if (!(flag & YB_CONN_PKT_DATA)) continue;
        FZ_CHECK(blocksz <= out.size() - at);
        if (blocksz > 0) FZ_CHECK(input.find(out.substr(at, blocksz)) != std::string::npos);
        relayed += blocksz;
        at += blocksz;
    }
    FZ_CHECK(relayed <= input.size());
    return 0;
}
