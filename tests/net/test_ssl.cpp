// The TLS layer on connection records: handshakes in both roles over a real socket pair, the
// time budget, context reuse, session bookkeeping, and the process start-up of the layer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <future>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "pki.h"
#include "netsupport.h"
#include "testsupport.h"
#include "yb_conn.h"
#include "yb_env.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_net.h"
#include "yb_ssl.h"
#include "yb_ssl_internal.h"

namespace {

struct Installation {
    kt::TempDir tmp;
    std::string app = tmp.path() + "/app";
    Installation() {
        std::string pkidir = tmp.path() + "/pki";
        mkdir(pkidir.c_str(), 0700);
        kt::Pki pki(pkidir);
        pki.install_host(app, "1001");
        set_app_dir(app.c_str());
        if (!init_network_with_ssl(1001, 7, nullptr, "client.pem", "ca_list.pem", "dhparam.pem"))
            abort();
    }
    std::string cache() const { return app + "/temp/sessions"; }
};

Installation& inst() {
    static Installation* i = new Installation;
    return *i;
}

// Two records on the ends of a socket pair; both records and sockets released at the end.
struct Link {
    PCONN client = yb_conn_new();
    PCONN server = yb_conn_new();
    int cok = 0, sok = 0;

    // tcp: a connection on loopback rather than a socket pair.
    Link(int copts = 0, int sopts = 0, bool tcp = false) {
        inst();
        int sv[2] = {-1, -1};
        if (tcp) {
            int ls = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t len = sizeof a;
            EXPECT_EQ(0, bind(ls, reinterpret_cast<sockaddr*>(&a), sizeof a));
            EXPECT_EQ(0, listen(ls, 1));
            EXPECT_EQ(0, getsockname(ls, reinterpret_cast<sockaddr*>(&a), &len));
            sv[0] = kt::connect_loopback(ntohs(a.sin_port));
            sv[1] = accept4(ls, nullptr, nullptr, SOCK_CLOEXEC);
            close(ls);
        } else {
            EXPECT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv));
        }
        client->sockfd = sv[0];
        server->sockfd = sv[1];
        client->options = YB_CONN_SSL | YB_CONN_SSL_CLIENT | copts;
        server->options = YB_CONN_SSL | YB_CONN_SSL_SERVER | sopts;
    }
    ~Link() {
        for (PCONN c : {client, server}) {
            conn_close(c);
            if (c->ssl_session) SSL_SESSION_free(c->ssl_session);
            c->ssl_session = nullptr;
            yb_conn_free(c);
        }
    }
    void handshake() {
        std::thread t([this] { sok = yb_ssl_initialize(server); });
        cok = yb_ssl_initialize(client);
        t.join();
    }
    // Ends TLS in an orderly way on both sides, keeping each record's context and session id.
    // Both close-notify alerts are consumed, so that the socket is clean for a new handshake.
    void end_tls() {
        EXPECT_EQ(1, yb_conn_ssl_shutdown(client, 0));
        EXPECT_EQ(1, yb_conn_ssl_shutdown(server, 1));
        EXPECT_EQ(1, yb_conn_ssl_shutdown(client, 1));
        for (PCONN c : {client, server}) EXPECT_EQ(1, yb_conn_ssl_close(c, 0));
    }
    // Sends text from the client's TLS object and returns what the server's reads (within a
    // second).
    std::string pass(const std::string& text) {
        EXPECT_EQ(static_cast<int>(text.size()),
                  SSL_write(client->ssl, text.data(), static_cast<int>(text.size())));
        std::string got(text.size(), '\0');
        int n = 0;
        for (int i = 0; i < 1000 && n <= 0; ++i) {
            n = SSL_read(server->ssl, got.data(), static_cast<int>(got.size()));
            if (n <= 0) usleep(1000);
        }
        got.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return got;
    }
    std::string session_file(PCONN c) const {
        char name[64];
        yb_ssl_convert_sessionid(c->ssl_session_id, name, sizeof name);
        return inst().cache() + "/" + name;
    }
};

}  // namespace

TEST(Ssl, HandshakeInBothRolesChecksThePeer) {
    Link l;
    l.client->hostid_r = 1001;
    l.handshake();
    ASSERT_EQ(1, l.cok);
    ASSERT_EQ(1, l.sok);
    for (PCONN c : {l.client, l.server}) {
        EXPECT_NE(nullptr, c->ssl);
        EXPECT_NE(nullptr, c->ssl_ctx);
        EXPECT_EQ(1, c->v_cert);
        EXPECT_EQ(1001u, c->hostid_r) << "the server learns the id of an any-host peer";
        EXPECT_STREQ("TLSv1.2", SSL_get_version(c->ssl));
        EXPECT_NE(nullptr, strstr(SSL_get_cipher_name(c->ssl), "ECDHE"));
        ASSERT_NE(nullptr, c->ssl_session_id);
        EXPECT_EQ(0, memcmp(l.client->ssl_session_id, c->ssl_session_id, 32));
    }
    EXPECT_TRUE(kt::file_exists(l.session_file(l.client)));

    EXPECT_EQ("under TLS", l.pass("under TLS"));
}

TEST(Ssl, HandshakeTimeIsTakenFromTheRecordTimer) {
    Link l;
    l.client->timer = 5;
    l.server->timer = -1;
    l.handshake();
    ASSERT_EQ(1, l.cok);
    EXPECT_GE(l.client->timer, 0);
    EXPECT_LE(l.client->timer, 5);
    EXPECT_EQ(-1, l.server->timer);
}

TEST(Ssl, ReadsNeverBlockWhateverTheSocketMode) {
    // The connection layer waits on the socket itself, within the record's limit: a TLS
    // socket that something put back into blocking mode must not make a read wait for data.
    Link l;
    l.handshake();
    ASSERT_EQ(1, l.cok);
    int flags = fcntl(l.server->sockfd, F_GETFL);
    ASSERT_EQ(0, fcntl(l.server->sockfd, F_SETFL, flags & ~O_NONBLOCK));
    l.server->timer = 1;
    // Should a read block, the peer's hang-up after 10 s ends it (and the check below fails).
    // The watch ends with the test: it must not touch the link once the test has gone.
    std::mutex m;
    std::condition_variable cv;
    bool read_over = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> g(m);
        if (!cv.wait_for(g, std::chrono::seconds(10), [&] { return read_over; }))
            shutdown(l.client->sockfd, SHUT_RDWR);
    });
    uint8_t buf[16];
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(0, conn_really_read(l.server, buf, sizeof buf, 5));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    {
        std::lock_guard<std::mutex> g(m);
        read_over = true;
    }
    cv.notify_one();
    watchdog.join();
}

TEST(Ssl, PeerThatHangsUpFailsAndLeavesTheRecordClean) {
    Link l;
    l.client->timer = 1;
    shutdown(l.server->sockfd, SHUT_WR);  // the server side says nothing and hangs up
    EXPECT_EQ(0, yb_ssl_initialize(l.client));
    EXPECT_EQ(nullptr, l.client->ssl);
    EXPECT_EQ(nullptr, l.client->ssl_ctx);
    EXPECT_GE(l.client->timer, 0);
}

TEST(Ssl, SecondHandshakeReusesContextAndResumesTheSession) {
    Link l;
    l.handshake();
    ASSERT_EQ(1, l.cok);
    SSL_CTX* cctx = l.client->ssl_ctx;
    SSL_CTX* sctx = l.server->ssl_ctx;
    uint8_t first[32];
    memcpy(first, l.client->ssl_session_id, 32);
    l.end_tls();
    EXPECT_EQ(nullptr, l.client->ssl);

    // Without the key files a new context could not be built: the records' own are used.
    std::string key = inst().app + "/security/client.pem";
    ASSERT_EQ(0, rename(key.c_str(), (key + ".away").c_str()));
    l.handshake();
    rename((key + ".away").c_str(), key.c_str());
    ASSERT_EQ(1, l.cok);
    ASSERT_EQ(1, l.sok);
    EXPECT_EQ(cctx, l.client->ssl_ctx);
    EXPECT_EQ(sctx, l.server->ssl_ctx);
    EXPECT_EQ(1, SSL_session_reused(l.client->ssl));
    EXPECT_EQ(0, memcmp(first, l.client->ssl_session_id, 32)) << "a resumed session keeps its id";
    EXPECT_TRUE(kt::file_exists(l.session_file(l.client)));
}

TEST(Ssl, ReplacedSessionLeavesTheDiskCache) {
    Link l;
    l.handshake();
    ASSERT_EQ(1, l.cok);
    std::string old_file = l.session_file(l.client);
    ASSERT_TRUE(kt::file_exists(old_file));
    l.end_tls();

    // A server that does not resume makes the client negotiate a new session; the client
    // record then drops the files of the session it replaces.
    static const unsigned char other_ctx[] = "another service";
    SSL_CTX_set_session_id_context(l.server->ssl_ctx, other_ctx, sizeof other_ctx);
    ASSERT_TRUE(kt::file_exists(old_file));
    l.handshake();
    ASSERT_EQ(1, l.cok);
    EXPECT_EQ(0, SSL_session_reused(l.client->ssl));
    EXPECT_EQ(SSL_get_session(l.client->ssl), l.client->ssl_session)
        << "the new session is kept on the record";
    EXPECT_FALSE(kt::file_exists(old_file));
    EXPECT_TRUE(kt::file_exists(l.session_file(l.client)));
}

// A connection handed to a child: the parent shuts TLS down and releases its record, and the
// child's new record, knowing only the session id, resumes that session from the disk cache.
// The parent's release must not take the session out of the cache, whenever it comes.
TEST(Ssl, ReleaseOfAHandedOverRecordLeavesItsSessionForTheChild) {
    Link l;
    l.handshake();
    ASSERT_EQ(1, l.cok);
    l.end_tls();
    std::string file = l.session_file(l.client);
    ASSERT_TRUE(kt::file_exists(file));

    PCONN child = yb_conn_new();
    child->sockfd = dup(l.client->sockfd);
    child->options = l.client->options;
    child->ssl_session_id = static_cast<uint8_t*>(yb_malloc(YB_SSL_SESSION_ID_BLOCK));
    memcpy(child->ssl_session_id, l.client->ssl_session_id, YB_SSL_SESSION_ID_BLOCK);
    l.client->options |= YB_CONN_NO_CLOSE | YB_CONN_HANDED_OVER;
    conn_close(l.client);
    EXPECT_TRUE(kt::file_exists(file));

    std::thread t([&] { l.sok = yb_ssl_initialize(l.server); });
    int cok = yb_ssl_initialize(child);
    t.join();
    ASSERT_EQ(1, cok);
    ASSERT_EQ(1, l.sok);
    EXPECT_EQ(1, SSL_session_reused(child->ssl));
    conn_close(child);
    if (child->ssl_session) SSL_SESSION_free(child->ssl_session);
    child->ssl_session = nullptr;
    yb_conn_free(child);
}

TEST(Ssl, ServerWithoutCertificateRequirementAcceptsAnonymousClient) {
    Link l(YB_CONN_SSL_NO_HOSTKEY, YB_CONN_SSL_CERT_NO_REQUIRED);
    l.handshake();
    ASSERT_EQ(1, l.cok);
    ASSERT_EQ(1, l.sok);
    EXPECT_EQ(0, l.server->v_cert);
    EXPECT_EQ(1, l.client->v_cert);

    Link strict(YB_CONN_SSL_NO_HOSTKEY, 0);
    strict.handshake();
    EXPECT_EQ(0, strict.sok);
    EXPECT_EQ(0, strict.cok);
}

TEST(Ssl, ExpectedIdMustMatchTheCertificate) {
    Link l;
    l.client->hostid_r = 77;
    l.handshake();
    EXPECT_EQ(0, l.cok);
    EXPECT_EQ(nullptr, l.client->ssl);
    EXPECT_EQ(77u, l.client->hostid_r);
}

TEST(Ssl, CloseKeepsOrExpiresTheSession) {
    EXPECT_EQ(0, yb_ssl_close(nullptr, 1, 0));
    Link l;
    l.handshake();
    ASSERT_EQ(1, l.cok);
    SSL_SESSION* s = SSL_get_session(l.client->ssl);
    EXPECT_EQ(1, yb_ssl_close(l.client->ssl, 0, 0));  // keeps a counted reference
    l.client->ssl = nullptr;
    EXPECT_GT(SSL_SESSION_get_timeout(s), 0);
    SSL_SESSION_free(s);

    SSL_SESSION* t = SSL_get_session(l.server->ssl);
    SSL_SESSION_up_ref(t);
    EXPECT_EQ(1, yb_ssl_close(l.server->ssl, 1, 0));
    l.server->ssl = nullptr;
    EXPECT_EQ(0, SSL_SESSION_get_timeout(t));
    SSL_SESSION_free(t);
}

// A packet of several TLS records goes out whole, and the socket is left uncorked once the
// packet is written, so nothing of it (nor of a later small packet) waits in the socket for a
// cork's timer.
TEST(Ssl, PacketOfManyRecordsLeavesTheSocketUncorked) {
    Link l(0, 0, true);
    l.handshake();
    ASSERT_EQ(1, l.cok);
    ASSERT_EQ(1, l.sok);
    l.client->timer = l.server->timer = 10;
    l.client->last_ack = l.client->seq_num;  // no acknowledgement asked for
    std::vector<uint8_t> out(YB_CONN_BUFSZ), in(YB_CONN_BUFSZ);
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i * 7);
    std::thread writer([&] {
        EXPECT_EQ(1, yb_conn_send_pkt(l.client, YB_CONN_PKT_DATA, out.data(), YB_CONN_BUFSZ));
        EXPECT_EQ(1, yb_conn_send_pkt(l.client, YB_CONN_PKT_PUSH, nullptr, 0));
    });
    CONN_PKT_INFO info;
    ASSERT_EQ(1, yb_conn_recv_pkt(l.server, &info, 1));
    ASSERT_EQ(1, yb_conn_recv_pkt_data(l.server, &info, in.data()));
    EXPECT_EQ(out, in);
    writer.join();
    // The payload was read ahead of TLS, but never past its own records: the next packet is
    // still in the socket, where a wait on the socket (the relay's) sees it.
    EXPECT_EQ(0u, yb_ssl_read_ahead_held(l.server->ssl));
    EXPECT_EQ(0, SSL_pending(l.server->ssl));
    pollfd p{l.server->sockfd, POLLIN, 0};
    EXPECT_EQ(1, poll(&p, 1, 0));
    ASSERT_EQ(1, yb_conn_recv_pkt(l.server, &info, 1));
    EXPECT_EQ(YB_CONN_PKT_PUSH, info.flag);
    int corked = -1;
    socklen_t len = sizeof corked;
    ASSERT_EQ(0, getsockopt(l.client->sockfd, IPPROTO_TCP, TCP_CORK, &corked, &len));
    EXPECT_EQ(0, corked);
}

// A closed connection's context serves a later connection. At the close its sessions leave
// its cache as when the context was freed: their files go, unless the remove callback was
// taken off. What the closed connection's user changed on the context is set back.
TEST(SslContexts, ClosedConnectionsContextServesTheNextOneEmptiedAndReset) {
    for (bool keep_files : {false, true}) {
        SCOPED_TRACE(keep_files ? "remove callback taken off" : "remove callback set");
        uint8_t id[YB_SSL_SESSION_ID_BLOCK];
        std::string file;
        SSL_CTX* cctx = nullptr;
        SSL_CTX* sctx = nullptr;
        {
            // Kept sessions: only the release of the contexts can take their files away.
            Link l(YB_CONN_SSL_KEEP_SESSION, YB_CONN_SSL_KEEP_SESSION);
            l.handshake();
            ASSERT_EQ(1, l.cok);
            ASSERT_EQ(1, l.sok);
            memcpy(id, l.client->ssl_session_id, sizeof id);
            file = l.session_file(l.client);
            ASSERT_TRUE(kt::file_exists(file));
            cctx = l.client->ssl_ctx;
            sctx = l.server->ssl_ctx;
            static const unsigned char other[] = "another service";
            for (SSL_CTX* x : {cctx, sctx}) {
                SSL_CTX_set_session_id_context(x, other, sizeof other);
                SSL_CTX_set_timeout(x, 1);
                SSL_CTX_set_options(x, SSL_OP_NO_RENEGOTIATION);
                if (keep_files) SSL_CTX_sess_set_remove_cb(x, nullptr);
            }
        }
        EXPECT_EQ(keep_files, kt::file_exists(file));

        Link next;
        next.client->ssl_session_id = static_cast<uint8_t*>(yb_malloc(YB_SSL_SESSION_ID_BLOCK));
        memcpy(next.client->ssl_session_id, id, sizeof id);
        next.handshake();
        ASSERT_EQ(1, next.cok);
        ASSERT_EQ(1, next.sok);
        EXPECT_EQ((std::set<SSL_CTX*>{cctx, sctx}),
                  (std::set<SSL_CTX*>{next.client->ssl_ctx, next.server->ssl_ctx}));
        for (SSL_CTX* x : {next.client->ssl_ctx, next.server->ssl_ctx}) {
            EXPECT_EQ(&remove_session_cb, SSL_CTX_sess_get_remove_cb(x));
            EXPECT_GT(SSL_CTX_get_timeout(x), 1);
            EXPECT_EQ(0u, SSL_CTX_get_options(x) & SSL_OP_NO_RENEGOTIATION);
        }
        // Resumption needs the session id context of the layer on both contexts again.
        EXPECT_EQ(keep_files ? 1 : 0, SSL_session_reused(next.client->ssl));
        EXPECT_EQ("after reuse", next.pass("after reuse"));
    }
}

// The layer's process-wide start-up, each case in a fresh process.
TEST(SslStartup, InitRefusesMissingNamesAndStaysRetryable) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each child makes its own folder and removes it before it ends with _exit.
    EXPECT_EXIT(
        {
            bool ok;
            {
                kt::TempDir d;
                yb_log_init(d.path().c_str(), "test_ssl", 3, 0);
                int no_app = init_ssl(nullptr, "client.pem", "ca_list.pem", "dhparam.pem");
                set_app_dir(d.path().c_str());
                int no_ca = init_network_with_ssl(1, 2, nullptr, "client.pem", nullptr, "dh.pem");
                int good = init_ssl(nullptr, "client.pem", "ca_list.pem", "dhparam.pem");
                int again = init_ssl(nullptr, nullptr, nullptr, nullptr);
                int ids = init_network_with_ssl(3, 4, nullptr, "a", "b", "c");
                ok = no_app == 0 && no_ca == 0 && good == 1 && again == 1 && ids == 1 &&
                     yb_conn_get_local_hostid() == 1 && yb_conn_get_local_groupid() == 2;
            }
            fflush(stderr);
            _exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0),
        "Warning: _application_dir value must be set(.|\n)*Undefined CA certificate file");
    EXPECT_EXIT(
        {
            bool ok;
            {
                kt::TempDir d;
                yb_log_init(d.path().c_str(), "test_ssl", 3, 0);
                set_app_dir(d.path().c_str());
                int a = init_ssl(nullptr, nullptr, "ca", "dh");
                int b = init_ssl(nullptr, "key", "ca", nullptr);
                int c = init_ssl("../outside", "key", "ca", "dh");
                ok = a == 0 && b == 0 && c == 0;
            }
            fflush(stderr);
            _exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0),
        "Undefined HOST certificate file(.|\n)*Undefined DH certificate file");
}

// The connection layer restarts TLS by itself: the writer that finds TLS shut down starts a
// client handshake, the reader that receives the close-notify answers it and accepts. A large
// first message is read with the socket read ahead, and the reader starts only once the
// close-notify is in the socket right behind its records: the restart still finds it.
TEST(Ssl, ConnectionLayerRestartsTlsInsideATransfer) {
    inst();
    for (size_t first_len : {size_t{5}, size_t{48} << 10}) {
        SCOPED_TRACE(first_len);
        kt::Listener listener;
        const int port = listener.port;
        PCONN srv = nullptr;
        std::string first(first_len, '\0'), got1, got2;
        for (size_t i = 0; i < first.size(); ++i) first[i] = static_cast<char>('a' + i % 23);
        int restarted_peer = 0, resumed = -1;
        std::promise<void> notified;
        std::thread server([&] {
            int fd = listener.accept_fd();
            if (fd < 0) return;
            srv = yb_conn_open_passive2(fd, 0, 0, 30, YB_CONN_SSL | YB_CONN_SSL_SERVER);
            if (!srv) return;
            notified.get_future().wait();
            std::string buf(first.size(), '\0');
            const int n = static_cast<int>(buf.size());
            if (yb_conn_read(srv, buf.data(), n, n) == n) got1 = buf;
            char again[6] = {};
            if (yb_conn_read(srv, again, sizeof again, 5) == 5) got2 = again;  // restart here
            restarted_peer = static_cast<int>(srv->hostid_r);
            resumed = srv->ssl ? SSL_session_reused(srv->ssl) : -1;
        });
        PCONN cli =
            yb_conn_open(0, 1001, nullptr, "127.0.0.1", port, YB_CONN_SSL | YB_CONN_SSL_CLIENT);
        if (!cli) {
            notified.set_value();
            server.join();  // the server's accept gives up by itself
        }
        ASSERT_NE(nullptr, cli);
        const int n = static_cast<int>(first.size());
        EXPECT_EQ(n, yb_conn_write(cli, first.data(), n));
        EXPECT_EQ(1, yb_conn_write_flush(cli));
        // As before a hand-over: TLS ended and its object released, the socket kept.
        EXPECT_EQ(1, yb_conn_ssl_shutdown(cli, 0));
        notified.set_value();
        EXPECT_EQ(1, yb_conn_ssl_shutdown(cli, 1));
        EXPECT_EQ(1, yb_conn_ssl_close(cli, 0));
        EXPECT_EQ(nullptr, cli->ssl);
        EXPECT_EQ(5, yb_conn_write(cli, "again", 5));
        EXPECT_EQ(1, yb_conn_write_flush(cli));
        server.join();
        ASSERT_NE(nullptr, srv);
        EXPECT_TRUE(got1 == first);
        EXPECT_EQ("again", got2);
        EXPECT_EQ(1001, restarted_peer);
        EXPECT_EQ(1, resumed);
        ASSERT_NE(nullptr, cli->ssl);
        EXPECT_EQ(1, SSL_session_reused(cli->ssl));
        EXPECT_EQ(1001u, cli->hostid_r);
        // Both ends close at once: each one's CLOSE finds the other reading.
        std::thread closer([&] { yb_conn_close(srv); });
        yb_conn_close(cli);
        closer.join();
        yb_conn_free(cli);
        yb_conn_free(srv);
    }
}

// Key material is read once and shared: contexts are per connection, their key, certificate
// and CA store are the same objects.
TEST(SslMaterial, ContextsOfConnectionsShareKeyCertificateAndStore) {
    Link a, b;
    a.handshake();
    b.handshake();
    ASSERT_EQ(1, a.cok);
    ASSERT_EQ(1, b.cok);
    SSL_CTX* x = a.client->ssl_ctx;
    SSL_CTX* y = b.server->ssl_ctx;
    EXPECT_NE(x, y);
    ASSERT_NE(nullptr, SSL_CTX_get0_privatekey(x));
    EXPECT_EQ(SSL_CTX_get0_privatekey(x), SSL_CTX_get0_privatekey(y));
    EXPECT_EQ(SSL_CTX_get0_certificate(x), SSL_CTX_get0_certificate(y));
    EXPECT_EQ(SSL_CTX_get_cert_store(x), SSL_CTX_get_cert_store(y));
}

namespace {

// Replaces the installation's key files by those of another host of another authority, and
// puts the originals back at the end.
struct OtherIdentity {
    std::string sec = inst().app + "/security";
    std::string key = kt::read_file(sec + "/client.pem");
    std::string ca = kt::read_file(sec + "/ca_list.pem");
    kt::TempDir tmp;
    ~OtherIdentity() { restore(); }
    void install(const std::string& cn) {
        std::string pkidir = tmp.path() + "/pki";
        mkdir(pkidir.c_str(), 0700);
        kt::Pki pki(pkidir);
        pki.install_host(inst().app, cn);
    }
    void restore() {
        kt::write_file(sec + "/client.pem", key);
        kt::write_file(sec + "/ca_list.pem", ca);
    }
};

}  // namespace

// A replaced key file and CA list are read again before the next connection; connections of
// the old material go on with it.
TEST(SslMaterial, ReplacedKeyFilesServeTheNextConnection) {
    Link before;
    before.handshake();
    ASSERT_EQ(1, before.cok);
    const EVP_PKEY* old_key = SSL_CTX_get0_privatekey(before.client->ssl_ctx);
    EXPECT_EQ(1001u, before.server->hostid_r);

    OtherIdentity other;
    other.install("2002");
    Link after;
    after.handshake();
    ASSERT_EQ(1, after.cok);
    ASSERT_EQ(1, after.sok);
    EXPECT_EQ(2002u, after.server->hostid_r) << "the new certificate is presented";
    EXPECT_NE(old_key, SSL_CTX_get0_privatekey(after.client->ssl_ctx));
    EXPECT_NE(SSL_CTX_get_cert_store(before.client->ssl_ctx),
              SSL_CTX_get_cert_store(after.client->ssl_ctx));

    // The first connection still holds its own references.
    EXPECT_EQ(old_key, SSL_CTX_get0_privatekey(before.client->ssl_ctx));
    EXPECT_EQ("old material", before.pass("old material"));
}

// A damaged key file or CA list fails every connection the same clean way, without a TLS
// object left behind, until a good file is back.
TEST(SslMaterial, DamagedFilesFailEachConnectionUntilRepaired) {
    OtherIdentity saved;
    const struct {
        const char* file;
        std::string content;
    } cases[] = {
        {"client.pem", "-----BEGIN CERTIFICATE-----\nnot base64\n-----END CERTIFICATE-----\n"},
        {"client.pem", kt::read_file(saved.sec + "/client.pem").substr(0, 900)},
        {"client.pem", saved.ca},  // a certificate without its key
        {"ca_list.pem", "no certificate here\n"},
    };
    for (const auto& c : cases) {
        kt::write_file(saved.sec + "/" + c.file, c.content);
        for (int attempt = 0; attempt < 2; ++attempt) {
            Link l;
            l.handshake();
            EXPECT_EQ(0, l.cok) << c.file << " attempt " << attempt;
            EXPECT_EQ(0, l.sok) << c.file << " attempt " << attempt;
            EXPECT_EQ(nullptr, l.client->ssl);
            EXPECT_EQ(nullptr, l.client->ssl_ctx);
        }
        saved.restore();
        Link good;
        good.handshake();
        EXPECT_EQ(1, good.cok) << "after repairing " << c.file;
        EXPECT_EQ(1, good.sok) << "after repairing " << c.file;
    }
}

// Threads that build contexts while the key file is replaced each get one whole identity.
TEST(SslMaterial, ReloadWhileOtherThreadsConnect) {
    OtherIdentity other;
    other.install("2002");
    const std::string keys[2] = {other.key, kt::read_file(other.sec + "/client.pem")};
    // Both authorities are trusted throughout: any pair of the two identities verifies.
    kt::write_file(other.sec + "/ca_list.pem",
                   other.ca + kt::read_file(other.sec + "/ca_list.pem"));
    std::atomic<int> failures{0}, done{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 3; ++t) {
        workers.emplace_back([&] {
            for (int i = 0; i < 10; ++i) {
                Link l;
                l.handshake();
                if (l.cok != 1 || l.sok != 1 ||
                    (l.server->hostid_r != 1001 && l.server->hostid_r != 2002))
                    ++failures;
                ++done;
            }
        });
    }
    // Written whole and renamed into place, as an installer replaces the file.
    std::string path = other.sec + "/client.pem";
    for (int round = 0; round < 6; ++round) {
        kt::write_file(path + ".new", keys[round % 2]);
        rename((path + ".new").c_str(), path.c_str());
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    for (auto& w : workers) w.join();
    EXPECT_EQ(30, done.load());
    EXPECT_EQ(0, failures.load());
}
