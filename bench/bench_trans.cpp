// PING round trips per second on one session, plain and under TLS, beside a ping-pong of the
// same bytes on a raw TCP socket (and a raw OpenSSL connection) measured in the same run.
//
// Each library round trip is one request (start_trans, login, name, version, one UINT4, LAST)
// and one answer row (the UINT4, LAST), each one session DATA packet inside one connection
// DATA packet. The baseline sends messages of exactly those sizes back and forth. Every loop is
// bounded in count and time; all traffic stays on 127.0.0.1.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "netsupport.h"
#include "testsupport.h"
#include "yb_env.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_net.h"
#include "yb_sess.h"
#include "yb_ssl.h"
#include "yb_trans.h"
#include "yb_xerror.h"

namespace {

// Both timed loops stop at whichever limit comes first. The time limit is loose, because the loops
// refresh their elapsed time once in 64 rounds.
constexpr int kMaxRounds = 20000;
constexpr double kMaxSeconds = 2.0;

using Clock = std::chrono::steady_clock;

// Gives the stream size of one text item: eleven fixed bytes, the characters and one more byte.
// "PING" gives 5 + 6 + 4 + 1 = 16.
size_t text_size(const char* s) {
    return 5 + 6 + strlen(s) + 1;
}

// Wire bytes of one request and one answer (connection header, session header, stream).
const size_t kRequest = 36 + 28 + text_size("start_trans") + 2 * text_size("unused") +
                        text_size("PING") + (5 + 7) + (5 + 11) + 5;
// Adds up to 36 + 28 + 16 + 5 = 85 bytes, against 172 for kRequest. Both sums follow the library's
// wire layout by hand, so a change of that layout must be repeated here or the baselines will move
// messages of another size.
const size_t kAnswer = 36 + 28 + (5 + 11) + 5;

using kt::Listener;

// Returns a connected socket that the caller must close, or -1 after closing it here. The kernel
// completes the connection from the listen queue, so a caller can connect first and call accept
// afterwards on the same thread.
int connect_to(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Turns off Nagle's algorithm, which could hold back a small segment while earlier data is
// unacknowledged and so distort a ping-pong of short messages.
void nodelay(int fd) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// ---- Library -----------------------------------------------------------------------------

int ping(PTRANS t, int count, void** values, int* types) {
    yb_trans_args args{count, values, types};
    int ok = yb_trans_write(t, count, values, types, 1);
    return ok;
}

// Runs both ends in this process: a thread accepts one connection and serves it, while the calling
// thread is the client and keeps the time. Returns completed round trips per second, or 0 if the
// session or the service could not be started.
double library_rate(bool tls) {
    int opts = tls ? YB_CONN_SSL : 0;
    Listener l;
    std::thread server([&] {
        int fd = accept(l.fd, nullptr, nullptr);
        PSESS s = yb_session_open_passive(0, fd, l.port, 30, opts | (tls ? YB_CONN_SSL_SERVER : 0));
        if (!s) return;
        char name[YB_SESS_SERVICE_BUFSZ] = {};
        // The service exchange is the counterpart of yb_session_start_service on the client, so it
        // has to succeed before the thread starts waiting for transactions.
        if (yb_session_provide_service(s, name) && yb_session_final_service_ack(s))
            yb_trans_wait(s, 1, [](const char*, const char*) { return 1; });
        // yb_session_free leaves the session record itself allocated, so yb_free must follow it,
        // here and on the client side.
        yb_session_free(s);
        yb_free(s);
        yb_conn_thread_close();
        yb_ssl_thread_close();
    });
    PSESS c = yb_session_open(0, 0, nullptr, "127.0.0.1", l.port, nullptr, nullptr,
                              opts | (tls ? YB_CONN_SSL_CLIENT : 0));
    double rate = 0;
    if (c && yb_session_start_service(c, "serv_bench")) {
        int rounds = 0;
        auto start = Clock::now();
        double secs = 0;
        for (; rounds < kMaxRounds && secs < kMaxSeconds; ++rounds) {
            // The round number is the payload, so an answer left over from another round would
            // fail the comparison below.
            uint32_t v = static_cast<uint32_t>(rounds);
            void* values[] = {&v};
            int types[] = {YB_UINT4};
            PTRANS t = yb_trans_send(c, "PING", 1, 1, values, types, 1);
            if (!t) break;
            int last = 0;
            yb_trans_args got;
            // The order of the tests matters: values[0] may be read only after the read succeeded
            // and delivered exactly one value.
            bool ok = got.read(t, &last, 4) && got.count == 1 &&
                      *static_cast<uint32_t*>(got.values[0]) == v;
            // Closed before the result is looked at, so a bad round does not leave its transaction
            // open. The break then skips the increment, and rounds counts completed round trips.
            yb_trans_close(t);
            if (!ok) break;
            // Reads the clock at rounds 0, 64, 128 and so on, which keeps its cost out of the
            // other rounds.
            if ((rounds & 63) == 0)
                secs = std::chrono::duration<double>(Clock::now() - start).count();
        }
        // Measured again because the value from the loop can be up to 63 rounds old.
        secs = std::chrono::duration<double>(Clock::now() - start).count();
        rate = rounds / secs;
    }
    if (c) {
        yb_session_free(c);
        yb_free(c);
    } else {
        // Without a client session the server thread may still be blocked in accept. Shutting the
        // listener down wakes it, otherwise the join below could wait forever.
        shutdown(l.fd, SHUT_RDWR);
    }
    server.join();
    return rate;
}

// ---- Raw baselines -----------------------------------------------------------------------

struct Io {
    // Lets pingpong run the same loop over a plain socket and over TLS. Both calls move exactly n
    // bytes or return false, and after false the position in the stream is unknown.
    virtual ~Io() = default;
    virtual bool put(const char* p, size_t n) = 0;
    virtual bool get(char* p, size_t n) = 0;
};

// Takes ownership of the socket and closes it on destruction.
struct TcpIo : Io {
    int fd;
    explicit TcpIo(int f) : fd(f) { nodelay(fd); }
    ~TcpIo() override { close(fd); }
    bool put(const char* p, size_t n) override {
        while (n) {
            // send may take just a part of the data, hence the loop. MSG_NOSIGNAL turns a closed
            // peer into an error return instead of a SIGPIPE that would end the process.
            ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
            if (w <= 0) return false;
            p += w;
            n -= static_cast<size_t>(w);
        }
        return true;
    }
    bool get(char* p, size_t n) override {
        while (n) {
            // TCP keeps no message borders, so one message may arrive in several pieces. A result
            // of 0 means that the peer has closed.
            ssize_t r = recv(fd, p, n, 0);
            if (r <= 0) return false;
            p += r;
            n -= static_cast<size_t>(r);
        }
        return true;
    }
};

// Owns the SSL object and the socket. SSL_set_fd does not hand the socket over to OpenSSL, so it
// is closed here, and last, because SSL_shutdown still sends on it.
struct SslIo : Io {
    SSL* ssl;
    int fd;
    SslIo(SSL* s, int f) : ssl(s), fd(f) { nodelay(fd); }
    ~SslIo() override {
        SSL_shutdown(ssl);
        SSL_free(ssl);
        close(fd);
    }
    bool put(const char* p, size_t n) override {
        return SSL_write(ssl, p, static_cast<int>(n)) == static_cast<int>(n);
    }
    bool get(char* p, size_t n) override {
        while (n) {
            // One SSL_read returns data from at most one TLS record, so the loop collects until n
            // bytes are there.
            int r = SSL_read(ssl, p, static_cast<int>(n));
            if (r <= 0) return false;
            p += r;
            n -= static_cast<size_t>(r);
        }
        return true;
    }
};

// The echo thread uses the server end and the calling thread the client end, so neither object is
// shared while the loop runs. Returns completed rounds per second.
double pingpong(Io& client, Io& server) {
    std::thread echo([&] {
        std::vector<char> in(kRequest), out(kAnswer, 'a');
        while (server.get(in.data(), in.size()) && in[0] != 'q') server.put(out.data(), out.size());
    });
    std::vector<char> req(kRequest, 'r'), ans(kAnswer);
    int rounds = 0;
    auto start = Clock::now();
    double secs = 0;
    for (; rounds < kMaxRounds && secs < kMaxSeconds; ++rounds) {
        if (!client.put(req.data(), req.size()) || !client.get(ans.data(), ans.size())) break;
        if ((rounds & 63) == 0) secs = std::chrono::duration<double>(Clock::now() - start).count();
    }
    secs = std::chrono::duration<double>(Clock::now() - start).count();
    // A request starting with 'q' ends the echo thread. It must have the full request size,
    // because the server's get waits for that many bytes. It is sent after the clock is read, so
    // stopping is not timed.
    req[0] = 'q';
    client.put(req.data(), req.size());
    echo.join();
    return rounds / secs;
}

double raw_tcp_rate() {
    Listener l;
    int c = connect_to(l.port);
    int s = accept(l.fd, nullptr, nullptr);
    TcpIo ci(c), si(s);
    return pingpong(ci, si);
}

// Fixes TLS 1.2 and one cipher suite, so the baseline does not depend on what the OpenSSL defaults
// would negotiate. The pem file is loaded for the server alone and must hold both certificate and
// key. The caller frees the context.
SSL_CTX* raw_ctx(bool server, const std::string& pem) {
    SSL_CTX* ctx = SSL_CTX_new(server ? TLS_server_method() : TLS_client_method());
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_cipher_list(ctx, "ECDHE-RSA-AES128-GCM-SHA256");
    if (server) {
        SSL_CTX_use_certificate_chain_file(ctx, pem.c_str());
        SSL_CTX_use_PrivateKey_file(ctx, pem.c_str(), SSL_FILETYPE_PEM);
    }
    return ctx;
}

double raw_ssl_rate(const std::string& pem) {
    Listener l;
    SSL_CTX* sctx = raw_ctx(true, pem);
    SSL_CTX* cctx = raw_ctx(false, pem);
    int c = connect_to(l.port);
    int s = accept(l.fd, nullptr, nullptr);
    SSL* ss = SSL_new(sctx);
    SSL* cs = SSL_new(cctx);
    SSL_set_fd(ss, s);
    SSL_set_fd(cs, c);
    int accepted = 0;
    // Both handshake calls block until the other side answers, so they must run at the same time.
    // The join also makes accepted readable here.
    std::thread t([&] { accepted = SSL_accept(ss); });
    int connected = SSL_connect(cs);
    t.join();
    double rate = 0;
    {
        // The inner scope ends both connections before the contexts are freed, and it does so
        // after a failed handshake too, when pingpong is skipped and the rate stays 0.
        SslIo ci(cs, c), si(ss, s);
        if (connected == 1 && accepted == 1) rate = pingpong(ci, si);
    }
    SSL_CTX_free(sctx);
    SSL_CTX_free(cctx);
    return rate;
}

// ---- Test installation -------------------------------------------------------------------

bool sh(const std::vector<std::string>& args) {
    std::string cmd;
    // Single quotes make the shell take blanks and special characters in an argument literally.
    for (const auto& a : args) cmd += "'" + a + "' ";
    cmd += ">/dev/null 2>&1";
    return system(cmd.c_str()) == 0;
}

// An application folder with a self-signed host certificate (CN 1), made with openssl.
bool make_installation(const std::string& app) {
    std::string sec = app + "/security";
    // The results of mkdir are not tested, since main passes a temporary folder that exists
    // already.
    mkdir(app.c_str(), 0700);
    mkdir(sec.c_str(), 0700);
    // The -nodes option leaves the key without a passphrase, so loading it needs no prompt.
    if (!sh({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
             sec + "/key.pem", "-out", sec + "/cert.pem", "-days", "1", "-subj", "/CN=1"}) ||
        !sh({"openssl", "genpkey", "-genparam", "-algorithm", "DH", "-pkeyopt", "group:ffdhe2048",
             "-out", sec + "/dhparam.pem"}))
        return false;
    // client.pem holds the certificate followed by its key. The certificate is self-signed and
    // thus its own issuer, so a copy of it serves as the CA list. The command goes straight to
    // system because sh would quote the redirection, the && and the final wildcard.
    std::string cmd = "cat '" + sec + "/cert.pem' '" + sec + "/key.pem' > '" + sec +
                      "/client.pem' && cp '" + sec + "/cert.pem' '" + sec +
                      "/ca_list.pem' && chmod 600 '" + sec + "'/*";
    return system(cmd.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    // A result of 0 or more becomes the exit code at once; a negative one lets the benchmark run.
    if (int rc = kt::bench_args(argc, argv,
                                "Prints PING round trips per second on one session, plain and "
                                "under TLS, beside a raw TCP and a raw OpenSSL ping-pong of the "
                                "same sizes.");
        rc >= 0)
        return rc;
    kt::TempDir tmp;  // removed also when the benchmark is interrupted
    std::string app = tmp.path();
    yb_log_init(".", "bench_trans", 0, 0);
    init_xerror();
    if (!make_installation(app)) {
        fprintf(stderr, "cannot make the test certificates\n");
        return 1;
    }
    // The folder is set before the network starts, because the file names passed there are bare
    // and belong to the files just made in the security folder.
    set_app_dir(app.c_str());
    if (!init_network_with_ssl(1, 1, nullptr, "client.pem", "ca_list.pem", "dhparam.pem")) {
        fprintf(stderr, "network start failed\n");
        return 1;
    }
    // Registered before library_rate starts its server thread. The name and version must match
    // those in yb_trans_send.
    yb_trans_add("PING", 1, ping);

    // Library and baseline runs alternate, so the two figures of a ratio are taken directly after
    // one another.
    double lib_plain = library_rate(false);
    double raw_plain = raw_tcp_rate();
    double lib_tls = library_rate(true);
    double raw_tls = raw_ssl_rate(app + "/security/client.pem");
    printf("bench_trans: PING round trips per second on one session (%zu + %zu bytes)\n", kRequest,
           kAnswer);
    // A baseline of 0 prints a ratio of 0 instead of dividing by it. The target is information for
    // the reader and does not affect the exit code.
    printf("  plain: library %.0f/s, raw TCP %.0f/s, ratio %.2f (target >= 0.5)\n", lib_plain,
           raw_plain, raw_plain > 0 ? lib_plain / raw_plain : 0.0);
    printf("  TLS:   library %.0f/s, raw OpenSSL %.0f/s, ratio %.2f (target >= 0.5)\n", lib_tls,
           raw_tls, raw_tls > 0 ? lib_tls / raw_tls : 0.0);
    yb_trans_freeall();
    return 0;
}
