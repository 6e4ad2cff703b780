// The TLS session cache on disk, driven by real sessions from in-memory handshakes between two
// plain OpenSSL objects that carry the cache's callbacks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "pki.h"
#include "testsupport.h"
#include "yb_env.h"
#include "yb_file.h"
#include "yb_ssl.h"

namespace {

// Declaration order matters here: app is initialised from tmp.path(), so tmp has to stay above it.
// The constructor then works strictly in sequence: certificates first, then the application
// folder, then the TLS layer that loads them, and last the cache path the tests look into.
struct Installation {
    kt::TempDir tmp;
    std::string app = tmp.path() + "/app";
    std::string cache;
    Installation() {
        std::string pkidir = tmp.path() + "/pki";
        mkdir(pkidir.c_str(), 0700);
        kt::Pki pki(pkidir);
        pki.install_host(app, "1001");
        set_app_dir(app.c_str());
        // The file names are relative, so set_app_dir has to come first. abort() stands in for a
        // fatal assertion because ASSERT_* cannot be used in a constructor, and no test here means
        // anything without a working TLS layer.
        if (!init_ssl(nullptr, "client.pem", "ca_list.pem", "dhparam.pem")) abort();
        cache = app + "/temp/sessions";
    }
};

// One installation per test program: the TLS layer records its folders once per process.
Installation& inst() {
    // Built on the first call and never deleted, so its paths stay usable for callbacks that run
    // during static destruction at exit.
    static Installation* i = new Installation;
    return *i;
}

struct CtxFree {
    void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};
struct SslFree {
    void operator()(SSL* s) const { SSL_free(s); }
};
using Ctx = std::unique_ptr<SSL_CTX, CtxFree>;
using Ssl = std::unique_ptr<SSL, SslFree>;

// Both ends get the same recipe: one certificate file that also holds the key, one authority list,
// and the three cache callbacks under test. Calling inst() first guarantees that init_ssl has run
// before a callback can fire.
Ctx make_ctx() {
    std::string sec = inst().app + "/security";
    Ctx ctx(SSL_CTX_new(TLS_method()));
    // TLS 1.2 is pinned because there the session and its id are settled when the handshake ends.
    // Under TLS 1.3 a resumable session only reaches the client in a later message, and Pair::id()
    // would come too early.
    SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(ctx.get(), TLS1_2_VERSION);
    EXPECT_EQ(1, SSL_CTX_use_certificate_chain_file(ctx.get(), (sec + "/client.pem").c_str()));
    EXPECT_EQ(
        1, SSL_CTX_use_PrivateKey_file(ctx.get(), (sec + "/client.pem").c_str(), SSL_FILETYPE_PEM));
    EXPECT_EQ(1, SSL_CTX_load_verify_locations(ctx.get(), (sec + "/ca_list.pem").c_str(), nullptr));
    // OpenSSL calls the first when a session is established, the second when a context drops one
    // (also while the context is being freed), and the third on a server that is offered an id its
    // own memory does not hold.
    SSL_CTX_sess_set_new_cb(ctx.get(), new_session_cb);
    SSL_CTX_sess_set_remove_cb(ctx.get(), remove_session_cb);
    SSL_CTX_sess_set_get_cb(ctx.get(), get_session_cb);
    // OpenSSL stamps this value into a session and refuses to resume one under a different value.
    // It is the same for every context made here, so a session stored by one Pair can be resumed
    // by the next. With peer verification on, a server needs it set at all.
    static const unsigned char sid_ctx[4] = {1, 0, 0, 0};
    SSL_CTX_set_session_id_context(ctx.get(), sid_ctx, sizeof sid_ctx);
    // The client flag is needed for new_session_cb to run on the connecting side too.
    // NO_AUTO_CLEAR stops OpenSSL from flushing expired sessions on its own, which would call the
    // remove callback at moments a test does not control.
    SSL_CTX_set_session_cache_mode(
        ctx.get(), SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_SERVER | SSL_SESS_CACHE_NO_AUTO_CLEAR);
    // With tickets the client would carry the session state itself, and the server would resume
    // without looking up an id in the cache.
    SSL_CTX_set_options(ctx.get(), SSL_OP_NO_TICKET);
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
    return ctx;
}

// A full or resumed handshake between a client and a server over a BIO pair.
struct Pair {
    // Members are destroyed in reverse order, so the connections go before their contexts. Freeing
    // these drops the session and runs remove_session_cb, so a session's file normally disappears
    // together with its Pair.
    Ctx cctx = make_ctx();
    Ctx sctx = make_ctx();
    Ssl client{SSL_new(cctx.get())};
    Ssl server{SSL_new(sctx.get())};

    // Both ends run in this one thread. Each SSL object reads and writes through its own half of
    // the BIO pair, and SSL_set_bio takes that half over, so nothing is freed here.
    explicit Pair(SSL_SESSION* offer = nullptr) {
        BIO *a = nullptr, *b = nullptr;
        BIO_new_bio_pair(&a, 0, &b, 0);
        SSL_set_bio(client.get(), a, a);
        SSL_set_bio(server.get(), b, b);
        SSL_set_connect_state(client.get());
        SSL_set_accept_state(server.get());
        // SSL_set_session takes a reference of its own, so the caller still frees the offer. It
        // has to be set before the handshake starts, since the id travels in the first message.
        if (offer) {
            EXPECT_EQ(1, SSL_set_session(client.get(), offer));
        }
        bool cdone = false, sdone = false;
        // A side that runs out of input returns something other than 1 and is called again after
        // the other has written. The limit of 100 rounds turns a failed handshake into a test
        // failure instead of an endless loop.
        for (int i = 0; i < 100 && !(cdone && sdone); ++i) {
            if (!cdone) cdone = SSL_do_handshake(client.get()) == 1;
            if (!sdone) sdone = SSL_do_handshake(server.get()) == 1;
        }
        EXPECT_TRUE(cdone && sdone) << ERR_error_string(ERR_get_error(), nullptr);
    }
    // A borrowed pointer: SSL_get_session adds no reference, so it must not be freed and is valid
    // only while the client lives.
    SSL_SESSION* session() const { return SSL_get_session(client.get()); }
    // Raw bytes, which may include zeros, hence the string is built with an explicit length.
    std::string id() const {
        unsigned int len = 0;
        const unsigned char* p = SSL_SESSION_get_id(session(), &len);
        return std::string(reinterpret_cast<const char*>(p), len);
    }
};

// The id must be 32 bytes long, because the conversion is given no length for it. The 64-byte
// buffer is well above the 33 it needs.
std::string name_of(const std::string& id) {
    char buf[64];
    EXPECT_EQ(1, yb_ssl_convert_sessionid(reinterpret_cast<const unsigned char*>(id.data()), buf,
                                          sizeof buf));
    return buf;
}

// Keeps both digits of a byte, unlike name_of: 0x1F becomes "1f" here and "1" there. The loop
// variable is unsigned because a negative char would index outside the digit table.
std::string hex(const std::string& s) {
    static const char d[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

// Equal master keys show that two session objects carry the same secret, which comparing ids alone
// would not.
std::string master_of(SSL_SESSION* s) {
    unsigned char m[SSL_MAX_MASTER_KEY_LENGTH];
    size_t n = SSL_SESSION_get_master_key(s, m, sizeof m);
    return std::string(reinterpret_cast<char*>(m), n);
}

const unsigned char* bytes(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

// lstat reports on a link itself rather than its target. For a missing path the zeroed struct
// gives mode 0, which fails the comparisons below.
mode_t mode_of(const std::string& path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

TEST(SslCache, ConvertSessionIdTakesTheHighDigitOfEachByte) {
    unsigned char id[32];
    id[0] = 0x00;
    id[1] = 0x1F;
    id[2] = 0xA0;
    id[3] = 0xFF;
    // Fills bytes 4 to 31, so the expected name is 0, 1, a, f from the first four bytes, followed
    // by 28 fives.
    memset(id + 4, 0x55, 28);
    char buf[40];
    memset(buf, 'x', sizeof buf);
    // 32 digits and the terminator need 33 bytes, so a size of 32 is refused and 33 is the
    // smallest accepted.
    EXPECT_EQ(0, yb_ssl_convert_sessionid(id, buf, 32));
    EXPECT_EQ(std::string(40, 'x'), std::string(buf, 40)) << "a refused call leaves the buffer";
    EXPECT_EQ(0, yb_ssl_convert_sessionid(nullptr, buf, 40));
    EXPECT_EQ(0, yb_ssl_convert_sessionid(id, nullptr, 40));
    EXPECT_EQ(1, yb_ssl_convert_sessionid(id, buf, 33));
    EXPECT_EQ("01af" + std::string(28, '5'), std::string(buf));
}

TEST(SslCache, NewSessionIsStoredPrivatelyAndReadBack) {
    Pair p;
    std::string id = p.id();
    // A fatal check, since name_of and the lookups below read 32 bytes from this string.
    ASSERT_EQ(32u, id.size());
    std::string file = inst().cache + "/" + name_of(id);
    ASSERT_TRUE(kt::file_exists(file));
    EXPECT_EQ(0600u, mode_of(file));
    EXPECT_EQ(0700u, mode_of(inst().cache));
    EXPECT_EQ(0600u, mode_of(inst().app + "/security/" YB_SSL_CACHE_SECRET_FILE));
    // The lock of a session is named ".l", then the file name, then ".lck". None may remain once
    // the handshake has stored the session.
    EXPECT_FALSE(kt::file_exists(inst().cache + "/.l" + name_of(id) + ".lck"));

    // Encrypted under the installation's secret, with the label the cache has always used.
    std::string text = kt::read_file(file);
    EXPECT_EQ(0u, text.find("-----BEGIN SSL SESSION PARAMETERS-----"));
    EXPECT_NE(std::string::npos, text.find("Proc-Type: 4,ENCRYPTED"));
    EXPECT_NE(std::string::npos, text.find("AES-256-CBC"));

    // The returned session belongs to the caller, who frees it. Id and master key are both
    // compared, so a file that decodes to the wrong session would be noticed.
    SSL_SESSION* back = yb_ssl_get_session(bytes(id));
    ASSERT_NE(nullptr, back);
    unsigned int len = 0;
    const unsigned char* bid = SSL_SESSION_get_id(back, &len);
    EXPECT_EQ(id, std::string(reinterpret_cast<const char*>(bid), len));
    EXPECT_EQ(master_of(p.session()), master_of(back));
    SSL_SESSION_free(back);

    // Another program of the installation reads the same session.
    kt::RunResult r = kt::run({kt::program("yb_probe"), "tls-cache-get", inst().app, hex(id)});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_NE(std::string::npos,
              r.out.find("id=" + hex(id) + " master=" + hex(master_of(p.session()))))
        << r.out;
}

TEST(SslCache, EachLookupGetsASessionOfItsOwn) {
    // A process decodes a session file once and hands out copies: what one connection does to
    // its session (its close expires it) reaches neither the next lookup nor the file.
    Pair p;
    std::string id = p.id();
    SSL_SESSION* first = yb_ssl_get_session(bytes(id));
    ASSERT_NE(nullptr, first);
    const long timeout = SSL_SESSION_get_timeout(first);
    // A positive timeout is required for the next step to show anything: had it been 0 already,
    // setting it to 0 would change nothing.
    ASSERT_GT(timeout, 0);
    EXPECT_EQ(1, SSL_SESSION_set_timeout(first, 0));
    SSL_SESSION* second = yb_ssl_get_session(bytes(id));
    ASSERT_NE(nullptr, second);
    // Comparing addresses is meaningful because first is still held; once freed, its memory could
    // be handed out again.
    EXPECT_NE(first, second);
    EXPECT_EQ(timeout, SSL_SESSION_get_timeout(second));
    EXPECT_EQ(master_of(p.session()), master_of(second));
    int copy = 1;
    // The server callback is checked for the same independence as the direct lookup.
    SSL_SESSION* served = get_session_cb(p.server.get(), bytes(id), 32, &copy);
    ASSERT_NE(nullptr, served);
    EXPECT_EQ(timeout, SSL_SESSION_get_timeout(served));
    for (SSL_SESSION* s : {first, second, served}) SSL_SESSION_free(s);

    // A file stored again (a new text) is read anew, and a removed one is not served from
    // memory.
    std::string file = inst().cache + "/" + name_of(id);
    std::string text = kt::read_file(file);
    unlink(file.c_str());
    EXPECT_EQ(nullptr, yb_ssl_get_session(bytes(id)));
    kt::write_file(file, text);
    SSL_SESSION* back = yb_ssl_get_session(bytes(id));
    EXPECT_NE(nullptr, back);
    SSL_SESSION_free(back);
}

TEST(SslCache, ServerResumesFromTheDiskWhenItsOwnCacheIsEmpty) {
    std::string id;
    {
        Pair first;
        id = first.id();
        // SSL_free removes a session from its context when the connection was never shut down, so
        // both ends send their close first.
        SSL_shutdown(first.client.get());
        SSL_shutdown(first.server.get());
        // Contexts released without removing files: as a program that exits with its
        // connection open would leave them.
        SSL_CTX_sess_set_remove_cb(first.cctx.get(), nullptr);
        SSL_CTX_sess_set_remove_cb(first.sctx.get(), nullptr);
    }
    // Fresh contexts on both sides: only the disk knows the session.
    SSL_SESSION* offer = yb_ssl_get_session(bytes(id));
    ASSERT_NE(nullptr, offer);
    Pair second(offer);
    // The second server's context is new and its memory empty, so a resumption there has to pass
    // through get_session_cb. The unchanged id confirms it, as a full handshake would have created
    // a new one.
    EXPECT_EQ(1, SSL_session_reused(second.client.get()));
    EXPECT_EQ(1, SSL_session_reused(second.server.get()));
    EXPECT_EQ(id, second.id());
    SSL_SESSION_free(offer);
}

TEST(SslCache, RemovalDeletesTheFileAndNoLockStays) {
    Pair p;
    std::string id = p.id();
    std::string file = inst().cache + "/" + name_of(id);
    ASSERT_TRUE(kt::file_exists(file));
    // Removed by hand while the connection is still open. When p is destroyed later, the remove
    // callback meets an id without files, the case the last call of this block expects to succeed.
    EXPECT_EQ(1, yb_ssl_remove_session(bytes(id)));
    EXPECT_FALSE(kt::file_exists(file));
    EXPECT_FALSE(kt::file_exists(inst().cache + "/.l" + name_of(id) + ".lck"));
    EXPECT_EQ(nullptr, yb_ssl_get_session(bytes(id)));
    EXPECT_EQ(1, yb_ssl_remove_session(bytes(id))) << "an id without files";

    // The library's own removal (context released) goes through remove_session_cb.
    std::string id2;
    {
        // The inner scope makes q's destruction happen before the final check. The file is
        // confirmed inside it, so its absence afterwards means it was deleted, not that it was
        // never written.
        Pair q;
        id2 = q.id();
        ASSERT_TRUE(kt::file_exists(inst().cache + "/" + name_of(id2)));
    }
    EXPECT_FALSE(kt::file_exists(inst().cache + "/" + name_of(id2)));
}

TEST(SslCache, StaleLockOfADeadProgramDoesNotDelayALookup) {
    Pair p;
    std::string id = p.id();
    std::string lock = inst().cache + "/.l" + name_of(id);
    pid_t pid = fork();
    if (pid == 0) {
        int h = -1;
        // _exit skips the exit handlers and static destructors inherited from the parent, and
        // leaves the lock file behind. The exit status tells the parent whether the lock was
        // really taken.
        _exit(yb_lock_file(lock.c_str(), 1, &h) ? 0 : 1);  // dies holding it
    }
    int st = 0;
    // Waiting also reaps the child, so its process no longer exists in any form when the lookup
    // meets the lock.
    waitpid(pid, &st, 0);
    ASSERT_EQ(0, WEXITSTATUS(st));
    ASSERT_TRUE(kt::file_exists(lock + ".lck"));

    auto t0 = std::chrono::steady_clock::now();
    int copy = 1;
    SSL_SESSION* s = get_session_cb(p.server.get(), bytes(id), 32, &copy);
    // The test of a live owner expects more than 0.5 seconds, so staying below that shows the
    // lookup did not sit out the wait.
    EXPECT_LT(seconds_since(t0), 0.5);
    ASSERT_NE(nullptr, s);
    // copy started as 1, so the callback must have written the 0. It tells OpenSSL not to add a
    // reference: the one returned belongs to the receiver, hence the free below.
    EXPECT_EQ(0, copy);
    SSL_SESSION_free(s);
}

TEST(SslCache, LockHeldByALiveOwnerGivesUpAfterAboutASecond) {
    Pair p;
    std::string id = p.id();
    std::string lock = inst().cache + "/.l" + name_of(id);
    int h = -1;
    // Held by this very process, so the owner is certainly alive throughout the lookup.
    ASSERT_EQ(1, yb_lock_file(lock.c_str(), 1, &h));

    auto t0 = std::chrono::steady_clock::now();
    int copy = 1;
    EXPECT_EQ(nullptr, get_session_cb(p.server.get(), bytes(id), 32, &copy));
    double waited = seconds_since(t0);
    // The lower bound proves that the callback waited for the lock, the upper one that it gave up.
    // The gap between them leaves room for a slow machine.
    EXPECT_GT(waited, 0.5);
    EXPECT_LT(waited, 3.0);

    // The client-side lookup reads the (always whole) file all the same.
    SSL_SESSION* s = yb_ssl_get_session(bytes(id));
    EXPECT_NE(nullptr, s);
    SSL_SESSION_free(s);
    // Released while p still exists, because destroying p runs remove_session_cb for the same id.
    yb_unlock_file(lock.c_str(), h);
}

TEST(SslCache, DamagedOrForeignFilesGiveNoSession) {
    Pair p;
    std::string id = p.id();
    std::string file = inst().cache + "/" + name_of(id);
    std::string good = kt::read_file(file);

    // Another session stored under the same name (the name keeps half of each id byte).
    std::string other = id;
    // Flipping the lowest bit changes only the low digit: a last byte 0x5A would become 0x5B, and
    // both give "5" in the name. The lookup must therefore compare the full id inside the file
    // with the one requested.
    other[31] = static_cast<char>(other[31] ^ 0x01);
    ASSERT_EQ(name_of(id), name_of(other));
    EXPECT_EQ(nullptr, yb_ssl_get_session(bytes(other)));

    kt::write_file(file, "-----BEGIN SSL SESSION PARAMETERS-----\ngarbage\n");
    EXPECT_EQ(nullptr, yb_ssl_get_session(bytes(id)));
    kt::write_file(file, "");
    EXPECT_EQ(nullptr, yb_ssl_get_session(bytes(id)));

    // A link planted in the cache folder is neither followed on reading nor written through.
    std::string target = inst().tmp.path() + "/target";
    // The target holds a valid session, so a lookup that followed the link would succeed. A null
    // result can then only mean that the link itself was refused.
    kt::write_file(target, good);
    unlink(file.c_str());
    ASSERT_EQ(0, symlink(target.c_str(), file.c_str()));
    EXPECT_EQ(nullptr, yb_ssl_get_session(bytes(id)));
    // Returning 0 tells OpenSSL that the callback kept no reference to the session, so ownership
    // is unchanged.
    EXPECT_EQ(0, new_session_cb(p.client.get(), p.session()));
    EXPECT_EQ(good, kt::read_file(target));
    struct stat st {};
    // Checks the name itself, without following it: storing has put a regular file where the link
    // was, and the lookup after it works again.
    ASSERT_EQ(0, lstat(file.c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    SSL_SESSION* s = yb_ssl_get_session(bytes(id));
    EXPECT_NE(nullptr, s);
    SSL_SESSION_free(s);
}

TEST(SslCache, SessionCleanExpiresAndDeletes) {
    Pair p;
    std::string id = p.id();
    // Returns 1 for a session that was found. The second call finds no file any more and returns
    // 0, as does a null id.
    EXPECT_EQ(1, yb_ssl_session_clean(bytes(id)));
    EXPECT_FALSE(kt::file_exists(inst().cache + "/" + name_of(id)));
    EXPECT_EQ(0, yb_ssl_session_clean(bytes(id)));
    EXPECT_EQ(0, yb_ssl_session_clean(nullptr));
}
