// The peer connection of linkwright and bridgewright, for tests and the relay benchmark.
//
//   yb_probe ladder MODE L P E
//     The connection ladder of mode MODE (1: the server's order) for local port L, the peer's
//     private port P and emergency port E: 11 lines "LOCAL PEER" in attempt order.
//   yb_probe rung NP PEER_NP WAITS
//     The rung of the ladder's attempts for this host's and the peer's NAT profiles, with this
//     end waiting when both are open (WAITS 1) or not (0): "simultaneous open", "active open",
//     "wait" or "none".
//   yb_probe relay-end send|recv APPDIR RDVS_ID RDVS_HOST RDVS_PORT GROUP HOST TASK LOCALPORT
//                      [--bytes N | --hold]
//     The peer lookup and linkwright's opening, in mode 0 (send) or 1 (recv), with the TLS
//     files of APPDIR/security; then "connected PEER_HOSTID". The sender sends N bytes (64 MiB
//     by default: the 8-byte little-endian word indexes 0, 1, 2, ...) behind their count as
//     DATA and closes: "sent N". The receiver reads them
//     and the close: "received N SHA1 MIBPS". With --hold either end sends nothing once
//     connected and waits (up to 120 s) for the connection to end: "closed" when it did.
#include <openssl/evp.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "clientcommon.h"
#include "peerconn.h"
#include "probe.h"
#include "probe_net.h"
#include "yb_conn.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_xerror.h"

namespace {

bool whole(const char* s, long long lo, long long hi, long long* out) {
    char* end = nullptr;
    long long v = strtoll(s, &end, 10);
    if (!*s || *end || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// Deterministic bytes, so that a test can tell what was sent: the stream is its 8-byte word
// indexes, little-endian (the word at byte 8k holds k), so that a lost, doubled or misplaced
// block changes the digest. offset is a multiple of 8.
void fill(std::vector<uint8_t>& buf, uint64_t offset) {
    uint64_t k = offset / 8;
    for (size_t i = 0; i < buf.size(); i += 8, ++k)
        for (size_t b = 0; b < 8 && i + b < buf.size(); ++b)
            buf[i + b] = static_cast<uint8_t>(k >> (8 * b));
}

int send_all(PCONN c, long long total) {
    uint8_t head[8];
    for (int i = 0; i < 8; ++i) head[i] = static_cast<uint8_t>(total >> (56 - 8 * i));
    if (yb_conn_write(c, head, 8) != 8) return PROBE_FAILED;
    std::vector<uint8_t> buf(1 << 20);
    for (long long off = 0; off < total;) {
        int n = static_cast<int>(std::min<long long>(static_cast<long long>(buf.size()), total - off));
        buf.resize(static_cast<size_t>(n));
        fill(buf, static_cast<uint64_t>(off));
        if (yb_conn_write(c, buf.data(), n) != n) return PROBE_FAILED;
        off += n;
    }
    if (!yb_conn_write_flush(c)) return PROBE_FAILED;
    int closed = yb_conn_close(c);
    yb_conn_free(c);
    printf("sent %lld\n", total);
    return closed ? PROBE_OK : PROBE_FAILED;
}

int receive_all(PCONN c) {
    const auto start = std::chrono::steady_clock::now();
    uint8_t head[8];
    if (yb_conn_read(c, head, 8, 8) != 8) return PROBE_FAILED;
    long long total = 0;
    for (int i = 0; i < 8; ++i) total = (total << 8) | head[i];
    if (total < 0 || total > (1LL << 40)) return PROBE_FAILED;
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    EVP_DigestInit_ex(md, EVP_sha1(), nullptr);
    std::vector<uint8_t> buf(1 << 20);
    long long got = 0;
    while (got < total) {
        int n = static_cast<int>(std::min<long long>(static_cast<long long>(buf.size()), total - got));
        if (yb_conn_read(c, buf.data(), n, n) != n) break;
        EVP_DigestUpdate(md, buf.data(), static_cast<size_t>(n));
        got += n;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_DigestFinal_ex(md, digest, &len);
    EVP_MD_CTX_free(md);
    // The sender's close follows its data.
    CONN_PKT_INFO info;
    bool closed = got == total && yb_conn_recv_pkt(c, &info, 1) && (info.flag & YB_CONN_PKT_CLOSE);
    if (closed) yb_conn_close_passive(c);
    yb_conn_free(c);
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    printf("received %lld %s %.1f\n", got, probe_hex(digest, len).c_str(),
           s > 0 ? static_cast<double>(got) / (1 << 20) / s : 0.0);
    return got == total && closed ? PROBE_OK : PROBE_FAILED;
}

// Sends nothing and waits for the other side (or the relay between) to end the connection.
int hold_until_closed(PCONN c) {
    pollfd p{c->sockfd, POLLIN, 0};
    const int r = poll(&p, 1, 120000);
    printf(r > 0 ? "closed\n" : "still open\n");
    yb_conn_free(c);
    return r > 0 ? PROBE_OK : PROBE_FAILED;
}

}  // namespace

PROBE_COMMAND(ladder, "MODE L P E") {
    long long mode = 0, l = 0, p = 0, e = 0;
    if (argc != 5 || !whole(argv[1], 0, 3, &mode) || !whole(argv[2], 0, 65535, &l) ||
        !whole(argv[3], 0, 65535, &p) || !whole(argv[4], 0, 65535, &e))
        return probe_usage("ladder");
    for (const pc_attempt& a : peerconn_ladder(mode == 1, static_cast<int>(l),
                                               static_cast<int>(p), static_cast<int>(e)))
        printf("%d %d\n", a.local, a.peer);
    return PROBE_OK;
}

PROBE_COMMAND(rung, "NP PEER_NP WAITS") {
    long long np = 0, peer = 0, waits = 0;
    if (argc != 4 || !whole(argv[1], 0, 65535, &np) || !whole(argv[2], 0, 65535, &peer) ||
        !whole(argv[3], 0, 1, &waits))
        return probe_usage("rung");
    printf("%s\n", peerconn_rung_name(peerconn_rung(static_cast<int16_t>(np),
                                                    static_cast<int16_t>(peer), waits != 0)));
    return PROBE_OK;
}

PROBE_COMMAND_NAMED(relay_end, "relay-end",
                    "send|recv APPDIR RDVS_ID RDVS_HOST RDVS_PORT GROUP HOST TASK LOCALPORT "
                    "[--bytes N | --hold]") {
    long long rdvs_id = 0, rdvs_port = 0, group = 0, host = 0, task = 0, local = 0;
    long long bytes = 64LL << 20;
    bool hold = false;
    if (argc == 11 && strcmp(argv[10], "--hold") == 0) {
        hold = true;
        --argc;
    }
    if (argc != 10 && argc != 12) return probe_usage("relay-end");
    const std::string role = argv[1];
    if ((role != "send" && role != "recv") || !whole(argv[3], 1, UINT32_MAX, &rdvs_id) ||
        !whole(argv[5], 1, 65535, &rdvs_port) || !whole(argv[6], 0, UINT32_MAX, &group) ||
        !whole(argv[7], 1, UINT32_MAX, &host) || !whole(argv[8], 0, UINT32_MAX, &task) ||
        !whole(argv[9], 0, 65535, &local) ||
        (argc == 12 && (strcmp(argv[10], "--bytes") != 0 || !whole(argv[11], 0, 1LL << 40, &bytes))))
        return probe_usage("relay-end");
    const char* level = getenv("YB_PROBE_LEVEL");
    yb_log_init(".", "yb_probe", level ? atoi(level) : 1, 0);
    init_xerror();
    if (!probe_init_network(std::string(argv[2]) + "/security", static_cast<uint32_t>(host),
                            static_cast<uint32_t>(group))) {
        printf("network failed\n");
        return PROBE_FAILED;
    }
    const bool server = role == "recv";
    int port = static_cast<int>(local);
    yb_list* info = nullptr;
    PSESS rdvs = get_peer_info(&port, static_cast<uint32_t>(rdvs_id), argv[4],
                               static_cast<int>(rdvs_port), static_cast<uint32_t>(group),
                               static_cast<uint32_t>(host), static_cast<uint32_t>(task), 0, &info);
    pc_peer peer;
    bool ok = rdvs && peerconn_read_peer(info, server ? pc_leg::link_server : pc_leg::link_initiator,
                                         port, &peer);
    if (info) yb_list_del(info);
    if (!ok) {
        peerconn_drop(&rdvs);
        printf("lookup failed\n");
        return PROBE_FAILED;
    }
    pc_mapping map;
    PCONN c = peerconn_connect(
        peerconn_target(peer, server ? pc_end::server : pc_end::initiator, port,
                        server ? PEERCONN_SERVER_OPTIONS : PEERCONN_INITIATOR_OPTIONS, &map),
        peer, server);
    peerconn_drop(&rdvs);
    if (!c) {
        peerconn_unmap(&map);
        printf("connect failed\n");
        return PROBE_FAILED;
    }
    printf("connected %u\n", c->hostid_r);
    fflush(stdout);
    int rc = hold ? hold_until_closed(c) : server ? receive_all(c) : send_all(c, bytes);
    peerconn_unmap(&map);
    return rc;
}
