// Connection probes: a packet echo server for raw-peer tests and one side of a simultaneous
// open.
//
//   yb_probe conn-echo PORT HOSTID GROUPID [OPTION...]
//     Passive opens on PORT (every local address; 0: the system picks it), one connection
//     after another, with HOSTID and GROUPID in its headers. Prints "ready PORT" once. Echoes
//     the payload of every DATA packet it receives and flushes when that packet had PUSH; goes
//     on until killed. --tls SECURITYDIR: TLS server
//     role with that installation's key files, a client certificate from its CA required.
//   yb_probe conn-send PORT KBIT PIECES HOLD
//     A limited upload of PIECES KiB to 127.0.0.1:PORT, then HOLD seconds idle and a close (see
//     below).
//   yb_probe conn-p2p LOCALPORT PEERPORT HOSTID TEXT [PEERIP [SECONDS [active|passive]]]
//                     [--tls SECURITYDIR | --tls-client SECURITYDIR] [--expect ID]
//     Simultaneous open from LOCALPORT to 127.0.0.1:PEERPORT (30-s wait), sends TEXT, reads the
//     peer's text, prints "open peer=HOSTID", "got TEXT" and "close ok=N". --tls and
//     --tls-client: TLS in the server or client role with that installation's key files;
//     --expect: the peer's host id that the opening must prove (0, any, by default).
//
// YB_PROBE_LEVEL sets the log level (lines go to standard error).
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "probe.h"
#include "probe_net.h"
#include "yb_conn.h"
#include "yb_log.h"
#include "yb_xerror.h"

// TLS server options of conn-echo --tls, from probe_tls.cpp; -1 on failure.
int probe_tls_echo_options(const char* securitydir);

namespace {

void start_log() {
    const char* level = getenv("YB_PROBE_LEVEL");
    yb_log_init(".", "yb_probe", level ? atoi(level) : 1, 0);
    init_xerror();
}

struct EchoOptions {
    int conn_options = 0;  // YB_CONN_* bits of every passive open
};

// Parses the options after the three positional arguments; false on an unknown one.
bool parse_echo_options(int argc, char** argv, EchoOptions* o) {
    for (int i = 4; i < argc; ++i) {
        if (strcmp(argv[i], "--tls") == 0 && i + 1 < argc) {
            int tls = probe_tls_echo_options(argv[++i]);  // in probe_tls.cpp
            if (tls < 0) return false;
            o->conn_options |= tls;
            continue;
        }
        fprintf(stderr, "unknown option %s\n", argv[i]);
        return false;
    }
    return true;
}

// Echoes one connection until its peer closes it or a transfer fails.
void echo(PCONN c) {
    c->timer = -1;
    for (;;) {
        CONN_PKT_INFO info;
        if (!yb_conn_recv_pkt(c, &info, 1)) return;
        if (info.flag & YB_CONN_PKT_CLOSE) return;  // the passive close has run
        if (!(info.flag & YB_CONN_PKT_DATA)) continue;
        if (!yb_conn_recv_pkt_data(c, &info, c->ct_buf_i)) return;
        if ((info.flag & YB_CONN_PKT_ACK) && !yb_conn_send_pkt(c, YB_CONN_PKT_ACK, nullptr, 0)) {
            return;
        }
        int n = static_cast<int>(info.blocksz);
        if (n > 0 && yb_conn_write(c, c->ct_buf_i, n) != n) return;
        if ((info.flag & YB_CONN_PKT_PUSH) && !yb_conn_write_flush(c)) return;
    }
}

}  // namespace

PROBE_COMMAND_NAMED(conn_echo, "conn-echo", "PORT HOSTID GROUPID [OPTION...]") {
    if (argc < 4) return probe_usage("conn-echo");
    EchoOptions opts;
    if (!parse_echo_options(argc, argv, &opts)) return probe_usage("conn-echo");
    start_log();
    // The probe listens itself, on every local address, so that port 0 lets the system pick
    // the port that "ready" names; each accepted connection gets a passive open.
    int lfd = probe_listen_any(atoi(argv[1]), 16, SOCK_CLOEXEC);
    if (lfd < 0) {
        fprintf(stderr, "cannot listen on %s\n", argv[1]);
        return PROBE_FAILED;
    }
    init_conn(static_cast<uint32_t>(strtoul(argv[2], nullptr, 10)),
              static_cast<uint32_t>(strtoul(argv[3], nullptr, 10)));
    printf("ready %d\n", probe_bound_port(lfd));
    fflush(stdout);
    for (;;) {
        int fd = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return PROBE_FAILED;
        }
        PCONN c = yb_conn_open_passive(fd, 0, -1, opts.conn_options);
        if (!c) continue;  // a bad opening from the peer (the socket is closed with it)
        echo(c);
        if (c->status != CONN_CLOSED) yb_conn_close(c);
        yb_conn_free(c);
    }
}

// PEERIP (127.0.0.1 by default) and SECONDS (a bound on the opening, none by default) serve
// the tests across NAT routers; "active" opens actively instead of simultaneously, "passive"
// waits on LOCALPORT (SECONDS, 30 by default) for the peer's active open, expected from PEERIP.
PROBE_COMMAND_NAMED(conn_p2p, "conn-p2p",
                    "LOCALPORT PEERPORT HOSTID TEXT [PEERIP [SECONDS [active|passive]]] "
                    "[--tls|--tls-client SECURITYDIR] [--expect ID]") {
    // The options follow the words.
    int words = 1;
    while (words < argc && strncmp(argv[words], "--", 2) != 0) ++words;
    int options = YB_CONN_SHORT_WAIT;
    uint32_t expect = 0;
    for (int i = words; i < argc; ++i) {
        const bool tls = strcmp(argv[i], "--tls") == 0,
                   client = strcmp(argv[i], "--tls-client") == 0;
        if ((tls || client) && i + 1 < argc) {
            int o = probe_tls_echo_options(argv[++i]);  // in probe_tls.cpp: the server role
            if (o < 0) return probe_usage("conn-p2p");
            if (client) o = (o & ~YB_CONN_SSL_SERVER) | YB_CONN_SSL_CLIENT;
            options |= o;
        } else if (strcmp(argv[i], "--expect") == 0 && i + 1 < argc) {
            expect = static_cast<uint32_t>(strtoul(argv[++i], nullptr, 10));
        } else {
            return probe_usage("conn-p2p");
        }
    }
    argc = words;
    if (argc < 5) return probe_usage("conn-p2p");
    start_log();
    init_conn(static_cast<uint32_t>(strtoul(argv[3], nullptr, 10)), 1);
    const char* peer_ip = argc > 5 ? argv[5] : "127.0.0.1";
    const int seconds = argc > 6 ? atoi(argv[6]) : 0;
    if (seconds > 0)
        yb_conn_set_open_until(yb_conn_now_ms() + static_cast<uint64_t>(seconds) * 1000);
    const char* mode = argc > 7 ? argv[7] : "";
    const int local = atoi(argv[1]), peer = atoi(argv[2]);
    PCONN c = strcmp(mode, "active") == 0
                  ? yb_conn_open(local, expect, nullptr, peer_ip, peer, options)
              : strcmp(mode, "passive") == 0
                  ? yb_conn_open_passive_from(local, expect, peer_ip, seconds > 0 ? seconds : 30,
                                              options)
                  : yb_conn_p2p_open(local, expect, peer_ip, peer, options);
    yb_conn_set_open_until(0);
    if (!c) {
        printf("open failed\n");
        return PROBE_FAILED;
    }
    printf("open peer=%u\n", c->hostid_r);
    fflush(stdout);
    c->timer = 30;
    char text[1024];
    int ok = yb_conn_snd_text(c, argv[4]) && yb_conn_write_flush(c) &&
             yb_conn_rcv_text(c, text, sizeof text - 1) != 0;
    if (ok) printf("got %s\n", text);
    // Both sides close at once here: the crossed CLOSE packets must still end cleanly.
    int closed = yb_conn_close(c);
    printf("close ok=%d\n", closed);
    yb_conn_free(c);
    return ok && closed ? PROBE_OK : PROBE_FAILED;
}

// A limited upload that goes idle: opens to 127.0.0.1:PORT, reads one text from the peer (its
// request for keep-alives comes before it), sets the upload limit to KBIT kbit/s, sends PIECES
// pieces of 1 KiB each in a packet of its own under the limit, stays idle for HOLD seconds (the
// keep-alives the peer asked for go on meanwhile), then closes. Prints "sent BYTES" and
// "close ok=N".
PROBE_COMMAND_NAMED(conn_send, "conn-send", "PORT KBIT PIECES HOLD") {
    if (argc != 5) return probe_usage("conn-send");
    start_log();
    init_conn(1, 1);
    PCONN c = yb_conn_open(0, 0, nullptr, "127.0.0.1", atoi(argv[1]), 0);
    if (!c) {
        printf("open failed\n");
        return PROBE_FAILED;
    }
    c->timer = 30;
    char text[64];
    if (!yb_conn_rcv_text(c, text, sizeof text - 1)) {
        printf("no text\n");
        return PROBE_FAILED;
    }
    yb_conn_set_average_uspeed(c, atoi(argv[2]));
    const int pieces = atoi(argv[3]);
    char piece[1024];
    memset(piece, 'u', sizeof piece);
    int sent = 0;
    for (int i = 0; i < pieces; ++i) {
        if (yb_conn_write(c, piece, sizeof piece) != static_cast<int>(sizeof piece) ||
            !yb_conn_write_flush(c))
            break;
        sent += static_cast<int>(sizeof piece);
    }
    printf("sent %d\n", sent);
    fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(atoi(argv[4])));
    const int closed = yb_conn_close(c);
    printf("close ok=%d\n", closed);
    yb_conn_free(c);
    return sent == pieces * 1024 && closed ? PROBE_OK : PROBE_FAILED;
}
