// TLS layer: process set-up, per-connection contexts, handshakes, the peer check, release and
// restart of TLS on a live connection.
#include "yb_ssl.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <poll.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "yb_conn.h"
#include "yb_env.h"
#include "yb_log.h"
#include "yb_log_repeat.h"
#include "yb_mem.h"
#include "yb_ssl_internal.h"
#include "yb_thread.h"
#include "yb_time.h"
#include "yb_xerror.h"
#include "ybp_file.h"
#include "ybp_net.h"

namespace {

// TLS 1.2 only: the disk cache of session ids and the shut-down-then-handshake-again of a
// handed-over connection rely on its session semantics. Forward-secret AEAD suites only.
constexpr const char* kCipherList =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";

constexpr int kMinHandshakeSeconds = YB_WAIT_HANDSHAKE;

struct SslState {
    std::once_flag once;
    YB_MUTEX mutex = nullptr;
    // Set, with release order, only once every path below is filled: readers that see it true
    // read the paths without a lock, as they never change afterwards.
    std::atomic<bool> init_done{false};
    std::string cache_dir;
    std::string dirsec;
    std::string hostkey;
    std::string authkey;
    std::string dhkey;
};

SslState& state() {
    static SslState* s = new SslState;  // never released: used until the process ends
    return *s;
}

struct ThreadWord {
    std::unique_ptr<int32_t> word;
};
thread_local ThreadWord t_word;

struct CtxFree {
    void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};
struct SslFree {
    void operator()(SSL* s) const { SSL_free(s); }
};
using CtxPtr = std::unique_ptr<SSL_CTX, CtxFree>;
using SslPtr = std::unique_ptr<SSL, SslFree>;

std::string last_ssl_error() {
    unsigned long e = ERR_peek_last_error();
    if (!e) return "no error";
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    return buf;
}

// ---- Key material shared by every context of the process ----------------------------------
//
// Every connection has its own context, but parsing the host key, its certificate chain and
// the CA list again for each one would cost more than the handshake itself. They are read once
// and shared by reference between contexts; a file that changes (another device, inode, size
// or modification time) is read again before the next context is built. A file that fails to
// load is remembered with its stamp, so that every connection fails the same clean way without
// parsing it again, until the file changes.

constexpr off_t kMaxKeyFile = 1 << 20;

struct FileStamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    int64_t mtime_ns = -1;
    bool operator==(const FileStamp&) const = default;
};

FileStamp stamp_of(const struct stat& st) {
    return {st.st_dev, st.st_ino, st.st_size,
            static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// The stamp of a regular file; false when there is none at the path. A key file must be a
// regular file of its own: a link (which could point the layer at another key), a FIFO or a
// device (which the reader would wait on) is refused with a line that says so.
bool stamp_path(const std::string& path, FileStamp* out) {
    struct stat st;
    if (path.empty() || lstat(path.c_str(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode)) {
        YB_LOG(1, "The key file %s is a %s, not a regular file", path.c_str(),
               ybp_file_type_name(st.st_mode & S_IFMT));
        return false;
    }
    *out = stamp_of(st);
    return true;
}

// Reads a whole regular file of bounded size, with the stamp of what was read.
bool read_key_file(const std::string& path, std::string* out, FileStamp* stamp) {
    int fd = ybp_file_open_regular(path.c_str(), O_RDONLY, 0, 1, nullptr);
    if (fd < 0) return false;
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxKeyFile) return false;
    *stamp = stamp_of(st);
    out->assign(static_cast<size_t>(st.st_size), '\0');
    size_t got = 0;
    while (got < out->size()) {
        ssize_t r = read(fd, out->data() + got, out->size() - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        got += static_cast<size_t>(r);
    }
    return true;
}

struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;

BioPtr mem_bio(const std::string& data) {
    return BioPtr(BIO_new_mem_buf(data.data(), static_cast<int>(data.size())));
}

// The host's identity: private key, certificate and the chain certificates after it, all from
// one PEM file. Never changed once built; contexts take their own references.
struct HostMaterial {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509) * chain = nullptr;
    HostMaterial() = default;
    HostMaterial(const HostMaterial&) = delete;
    HostMaterial& operator=(const HostMaterial&) = delete;
    ~HostMaterial() {
        EVP_PKEY_free(key);
        X509_free(cert);
        sk_X509_pop_free(chain, X509_free);
    }
};

// The certificate authorities (and their revocation lists) that peers' certificates are
// checked against. The store locks itself: contexts of several threads share it.
struct CaMaterial {
    X509_STORE* store = nullptr;
    CaMaterial() = default;
    CaMaterial(const CaMaterial&) = delete;
    CaMaterial& operator=(const CaMaterial&) = delete;
    ~CaMaterial() { X509_STORE_free(store); }
};

// The end of a PEM text: what a loop reading "one more block" meets last.
bool only_pem_end_left() {
    unsigned long e = ERR_peek_last_error();
    if (ERR_GET_LIB(e) == ERR_LIB_PEM && ERR_GET_REASON(e) == PEM_R_NO_START_LINE) {
        ERR_clear_error();
        return true;
    }
    return false;
}

std::shared_ptr<const HostMaterial> parse_host(const std::string& pem) {
    auto m = std::make_shared<HostMaterial>();
    BioPtr b = mem_bio(pem);
    if (!b || !(m->cert = PEM_read_bio_X509_AUX(b.get(), nullptr, nullptr, nullptr)))
        return nullptr;
    if (!(m->chain = sk_X509_new_null())) return nullptr;
    while (X509* extra = PEM_read_bio_X509(b.get(), nullptr, nullptr, nullptr)) {
        if (!sk_X509_push(m->chain, extra)) {
            X509_free(extra);
            return nullptr;
        }
    }
    if (!only_pem_end_left()) return nullptr;
    b = mem_bio(pem);
    if (!b || !(m->key = PEM_read_bio_PrivateKey(b.get(), nullptr, nullptr, nullptr)) ||
        X509_check_private_key(m->cert, m->key) != 1)
        return nullptr;
    return m;
}

std::shared_ptr<const CaMaterial> parse_ca(const std::string& pem) {
    auto m = std::make_shared<CaMaterial>();
    BioPtr b = mem_bio(pem);
    STACK_OF(X509_INFO)* infos =
        b ? PEM_X509_INFO_read_bio(b.get(), nullptr, nullptr, nullptr) : nullptr;
    if (!infos) return nullptr;
    std::unique_ptr<STACK_OF(X509_INFO), void (*)(STACK_OF(X509_INFO)*)> hold(
        infos, [](STACK_OF(X509_INFO) * s) { sk_X509_INFO_pop_free(s, X509_INFO_free); });
    if (!(m->store = X509_STORE_new())) return nullptr;
    int count = 0;
    for (int i = 0; i < sk_X509_INFO_num(infos); ++i) {
        X509_INFO* info = sk_X509_INFO_value(infos, i);
        if (info->x509) {
            if (!X509_STORE_add_cert(m->store, info->x509)) return nullptr;
            ++count;
        }
        if (info->crl) {
            if (!X509_STORE_add_crl(m->store, info->crl)) return nullptr;
            ++count;
        }
    }
    return count > 0 ? m : nullptr;
}

// One key file and what was made of it at its last load (null when that load failed).
template <class T>
class SharedFile {
public:
    enum class Status { missing, failed, loaded };
    using Parse = std::shared_ptr<const T> (*)(const std::string& pem);

    // The material of the file at path, read again when the file changed since the last load.
    Status get(const std::string& path, Parse parse, std::shared_ptr<const T>* out) {
        FileStamp now;
        if (!stamp_path(path, &now)) return Status::missing;
        std::lock_guard<std::mutex> guard(m_);
        if (!loaded_once_ || path != path_ || now != stamp_) {
            // Loaded under the lock: threads that meet a changed file wait for one load.
            std::string pem;
            FileStamp read_stamp;
            if (!read_key_file(path, &pem, &read_stamp)) return Status::missing;
            value_ = parse(pem);
            OPENSSL_cleanse(pem.data(), pem.size());
            path_ = path;
            stamp_ = read_stamp;
            loaded_once_ = true;
        }
        *out = value_;
        return value_ ? Status::loaded : Status::failed;
    }

private:
    std::mutex m_;
    bool loaded_once_ = false;
    std::string path_;
    FileStamp stamp_;
    std::shared_ptr<const T> value_;
};

SharedFile<HostMaterial>& host_file() {
    static auto* f = new SharedFile<HostMaterial>;  // used until the process ends
    return *f;
}

SharedFile<CaMaterial>& ca_file() {
    static auto* f = new SharedFile<CaMaterial>;
    return *f;
}

// Waits until fd is ready for events or the deadline (tick count, ms) passes.
// 1 ready, 0 time over, -1 failed wait.
int wait_fd(int fd, short events, uint64_t deadline) {
    for (;;) {
        uint64_t now = yb_time_tickcount();
        int ms = now >= deadline ? 0 : static_cast<int>(std::min<uint64_t>(deadline - now, 1000));
        struct pollfd p = {fd, events, 0};
        int r = poll(&p, 1, ms);
        if (r > 0) return 1;
        if (r < 0 && errno != EINTR) return -1;
        if (r == 0 && yb_time_tickcount() >= deadline) return 0;
    }
}

// Socket BIO whose writes never raise SIGPIPE: a peer that went away is an error of the
// write, as on every other socket of the layer, not the end of the process. Its reads and
// writes never block, by their own flag, whatever the socket's mode: the connection layer
// waits on the socket itself, within its time limits, and need not set the mode before each
// call.
// The gathering of the calling thread (yb_ssl_gather): its socket, and where the bytes go.
thread_local int t_gather_fd = -1;
thread_local std::vector<uint8_t>* t_gather = nullptr;

int nosignal_write(BIO* b, const char* data, int len) {
    int fd = -1;
    BIO_get_fd(b, &fd);
    if (t_gather && fd == t_gather_fd && len >= 0) {
        // Appended in one copy (a resize would first zero the room it adds).
        const auto* bytes = reinterpret_cast<const uint8_t*>(data);
        t_gather->insert(t_gather->end(), bytes, bytes + len);
        BIO_clear_retry_flags(b);
        return len;
    }
    errno = 0;
    ssize_t r = ybp_net_calls.send(fd, data, static_cast<size_t>(len), MSG_NOSIGNAL | MSG_DONTWAIT);
    BIO_clear_retry_flags(b);
    if (r <= 0 && BIO_sock_should_retry(static_cast<int>(r))) BIO_set_retry_write(b);
    return static_cast<int>(r);
}

// Bytes of the socket that a read took ahead of what TLS asked for (yb_ssl_read_ahead), kept
// with the socket BIO and handed out before the socket is read again.
struct ReadAhead {
    std::vector<uint8_t> buf;
    size_t pos = 0, end = 0;
    size_t held() const { return end - pos; }
};
// The most one read takes ahead: a whole packet's records at once.
constexpr size_t kReadAheadMax = size_t{160} << 10;
// The read-ahead allowance of the calling thread (yb_ssl_read_ahead): its socket and bytes.
thread_local int t_ahead_fd = -1;
thread_local size_t t_ahead = 0;

void free_read_ahead(void*, void* ptr, CRYPTO_EX_DATA*, int, long, void*) {
    delete static_cast<ReadAhead*>(ptr);
}

int read_ahead_index() {
    static const int index = BIO_get_ex_new_index(0, nullptr, nullptr, nullptr, free_read_ahead);
    return index;
}

ReadAhead* read_ahead_of(BIO* b) {
    return b ? static_cast<ReadAhead*>(BIO_get_ex_data(b, read_ahead_index())) : nullptr;
}

int nonblocking_read(BIO* b, char* out, int len) {
    if (!out || len < 0) return 0;
    int fd = -1;
    BIO_get_fd(b, &fd);
    BIO_clear_retry_flags(b);
    ReadAhead* ra = read_ahead_of(b);
    if (ra && ra->held() > 0) {
        const size_t n = std::min(static_cast<size_t>(len), ra->held());
        memcpy(out, ra->buf.data() + ra->pos, n);
        ra->pos += n;
        return static_cast<int>(n);
    }
    const size_t allowed = fd == t_ahead_fd ? std::min(t_ahead, kReadAheadMax) : 0;
    errno = 0;
    ssize_t r;
    if (allowed > static_cast<size_t>(len)) {
        if (!ra) {
            ra = new ReadAhead;
            if (!BIO_set_ex_data(b, read_ahead_index(), ra)) {
                delete ra;
                return -1;
            }
        }
        if (ra->buf.size() < kReadAheadMax) ra->buf.resize(kReadAheadMax);
        r = ybp_net_calls.recv(fd, ra->buf.data(), allowed, MSG_DONTWAIT);
        if (r > 0) {
            ra->end = static_cast<size_t>(r);
            ra->pos = std::min(static_cast<size_t>(len), ra->end);
            memcpy(out, ra->buf.data(), ra->pos);
            t_ahead -= static_cast<size_t>(r);
            return static_cast<int>(ra->pos);
        }
    } else {
        r = ybp_net_calls.recv(fd, out, static_cast<size_t>(len), MSG_DONTWAIT);
        if (r > 0 && fd == t_ahead_fd) t_ahead -= std::min(t_ahead, static_cast<size_t>(r));
    }
    if (r <= 0) {
        if (BIO_sock_should_retry(static_cast<int>(r)))
            BIO_set_retry_read(b);
        else if (r == 0)
            BIO_set_flags(b, BIO_FLAGS_IN_EOF);  // the peer closed: TLS tells a cut from a close
    }
    return static_cast<int>(r);
}

}  // namespace

void yb_ssl_read_ahead(SSL* ssl, int fd, int wanted) {
    t_ahead_fd = -1;
    t_ahead = 0;
    if (!ssl || fd < 0 || wanted <= 0) return;
    // Plaintext that TLS already holds is handed out first; the rest comes in records of at
    // most SSL3_RT_MAX_PLAIN_LENGTH bytes, each with at least kMinOverhead bytes around it.
    // Their sum is a floor of what the socket holds for this read: taking no more than that
    // never takes a byte past the records that this read consumes.
    constexpr size_t kMinOverhead = SSL3_RT_HEADER_LENGTH + 8;
    const int pending = SSL_pending(ssl);
    if (wanted <= pending) return;
    const size_t rest = static_cast<size_t>(wanted - pending);
    // A read of less than a whole record gains nothing: the record's own bytes are read as
    // TLS asks for them.
    if (rest < SSL3_RT_MAX_PLAIN_LENGTH) return;
    size_t floor =
        rest + kMinOverhead * ((rest + SSL3_RT_MAX_PLAIN_LENGTH - 1) / SSL3_RT_MAX_PLAIN_LENGTH);
    const ReadAhead* ra = read_ahead_of(SSL_get_rbio(ssl));
    const size_t held = ra ? ra->held() : 0;
    if (floor <= held) return;
    t_ahead_fd = fd;
    t_ahead = floor - held;
}

size_t yb_ssl_read_ahead_held(SSL* ssl) {
    const ReadAhead* ra = ssl ? read_ahead_of(SSL_get_rbio(ssl)) : nullptr;
    return ra ? ra->held() : 0;
}

void yb_ssl_gather(int fd, std::vector<uint8_t>* into) {
    t_gather_fd = into ? fd : -1;
    t_gather = into;
}

namespace {

BIO* new_socket_bio(int fd) {
    static BIO_METHOD* method = [] {
        const BIO_METHOD* base = BIO_s_socket();
        BIO_METHOD* m = BIO_meth_new(BIO_TYPE_SOCKET, "kelno socket");
        if (!m) return m;
        BIO_meth_set_write(m, nosignal_write);
        BIO_meth_set_read(m, nonblocking_read);
        BIO_meth_set_puts(m, BIO_meth_get_puts(base));
        BIO_meth_set_ctrl(m, BIO_meth_get_ctrl(base));
        BIO_meth_set_create(m, BIO_meth_get_create(base));
        BIO_meth_set_destroy(m, BIO_meth_get_destroy(base));
        return m;
    }();
    BIO* b = method ? BIO_new(method) : nullptr;
    if (b) BIO_set_fd(b, fd, BIO_NOCLOSE);
    return b;
}

bool session_id_set(const uint8_t* id) {
    if (!id) return false;
    for (int i = 0; i < YB_SSL_SESSION_ID_LEN; ++i)
        if (id[i]) return true;
    return false;
}

std::string session_name(const unsigned char* id) {
    char name[1024];
    if (!yb_ssl_convert_sessionid(id, name, sizeof name)) return "";
    return name;
}

// ---- Contexts kept for later connections ---------------------------------------------------
//
// Each connection holds a context of its own for its whole life, with its own session cache:
// when the connection closes, freeing the context flushes that cache, and the remove callback
// deletes the session files of the sessions it held (unless it was taken off to keep them).
// Building a context costs OpenSSL 3 about a fifth of a millisecond (algorithm look-ups, the
// default cipher list), as much as a whole resumed handshake. So a closed connection's context
// is flushed exactly as freeing it would flush it (every session out, the remove callback run
// as it stands) and kept, empty, for a later connection that uses the same key material; that
// connection gives it every setting of the layer again before use.

constexpr size_t kKeptContexts = 16;

struct KeptContexts {
    std::mutex m;
    std::vector<SSL_CTX*> ctxs;  // most recently kept last
};

KeptContexts& kept_contexts() {
    static auto* k = new KeptContexts;  // used until the process ends
    return *k;
}

// Marks the contexts that build_ctx made, the only ones that may be kept.
int ctx_mark_index() {
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}
char g_ctx_mark;

// The options and session timeout of a context as SSL_CTX_new made it, before the layer's own:
// a kept context is brought back to them.
std::atomic<uint64_t> g_new_ctx_options{0};
std::atomic<long> g_new_ctx_timeout{-1};

// A kept context that holds exactly this key, certificate and CA store (null key and
// certificate: none), or null. Contexts of replaced key files are let go on the way.
SSL_CTX* take_kept_ctx(const HostMaterial* host, const CaMaterial* ca) {
    X509* cert = host ? host->cert : nullptr;
    EVP_PKEY* key = host ? host->key : nullptr;
    std::vector<SSL_CTX*> stale;
    SSL_CTX* found = nullptr;
    {
        KeptContexts& k = kept_contexts();
        std::lock_guard<std::mutex> guard(k.m);
        for (size_t i = k.ctxs.size(); i-- > 0;) {
            SSL_CTX* c = k.ctxs[i];
            X509* c_cert = SSL_CTX_get0_certificate(c);
            if (!found && c_cert == cert && SSL_CTX_get0_privatekey(c) == key &&
                SSL_CTX_get_cert_store(c) == ca->store) {
                found = c;
            } else if (SSL_CTX_get_cert_store(c) != ca->store ||
                       (cert && c_cert && c_cert != cert)) {
                stale.push_back(c);  // built from files that have been replaced since
            } else {
                continue;
            }
            k.ctxs.erase(k.ctxs.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    for (SSL_CTX* c : stale) SSL_CTX_free(c);
    return found;
}

// A new context with the host's key and certificate and the CA store, or null.
SSL_CTX* new_ctx(const HostMaterial* host, const CaMaterial* ca) {
    CtxPtr ctx(SSL_CTX_new(TLS_method()));
    if (!ctx) {
        YB_LOG_AS("build_ctx", 3, "Can't create SSL_CTX: %s", last_ssl_error().c_str());
        return nullptr;
    }
    g_new_ctx_options.store(SSL_CTX_get_options(ctx.get()), std::memory_order_relaxed);
    g_new_ctx_timeout.store(SSL_CTX_get_timeout(ctx.get()), std::memory_order_relaxed);
    if (!SSL_CTX_set_cipher_list(ctx.get(), kCipherList)) {
        YB_LOG_AS("build_ctx", 3, "Can't set cipher list");
        return nullptr;
    }
    ERR_clear_error();
    // Each call takes its own reference: the context outlives a reload.
    if (host && (SSL_CTX_use_certificate(ctx.get(), host->cert) != 1 ||
                 SSL_CTX_set1_chain(ctx.get(), host->chain) != 1 ||
                 SSL_CTX_use_PrivateKey(ctx.get(), host->key) != 1)) {
        YB_LOG_AS("build_ctx", 3, "Can't read host key file");
        return nullptr;
    }
    SSL_CTX_set1_cert_store(ctx.get(), ca->store);
    SSL_CTX_set_ex_data(ctx.get(), ctx_mark_index(), &g_ctx_mark);
    return ctx.release();
}

// A context with the system's fixed settings, or null.
SSL_CTX* build_ctx(int options) {
    const SslState& g = state();
    YB_LOG(8, "Building a new SSL_CTX struct");

    std::shared_ptr<const HostMaterial> host;
    if (options & YB_CONN_SSL_NO_HOSTKEY) {
        YB_LOG(8, "Host key file has not been set");
    } else {
        switch (host_file().get(g.hostkey, parse_host, &host)) {
            case SharedFile<HostMaterial>::Status::missing:
                YB_LOG(1, "Can't find host key file");
                break;
            case SharedFile<HostMaterial>::Status::failed:
                YB_LOG(3, "Can't read the host key or certificate file '%s'", g.hostkey.c_str());
                return nullptr;
            case SharedFile<HostMaterial>::Status::loaded:
                YB_LOG(8, "host key file loaded");
                break;
        }
    }

    std::shared_ptr<const CaMaterial> ca;
    switch (ca_file().get(g.authkey, parse_ca, &ca)) {
        case SharedFile<CaMaterial>::Status::missing:
            YB_LOG(1, "Can't find authority key file");
            return nullptr;
        case SharedFile<CaMaterial>::Status::failed:
            YB_LOG(3, "Can't read authority key file");
            return nullptr;
        case SharedFile<CaMaterial>::Status::loaded:
            break;
    }
    if (g.dhkey.empty()) {
        YB_LOG(1, "DH_PARAM key file has not been set");
        return nullptr;
    }

    CtxPtr ctx(take_kept_ctx(host.get(), ca.get()));
    if (ctx) {
        YB_LOG(8, "Using a kept SSL_CTX struct");
        // Back to the state of a new context: what a previous user changed goes.
        const uint64_t fresh = g_new_ctx_options.load(std::memory_order_relaxed);
        SSL_CTX_clear_options(ctx.get(), SSL_CTX_get_options(ctx.get()) & ~fresh);
        SSL_CTX_set_options(ctx.get(), fresh);
        SSL_CTX_set_timeout(ctx.get(), g_new_ctx_timeout.load(std::memory_order_relaxed));
    } else {
        ctx.reset(new_ctx(host.get(), ca.get()));
        if (!ctx) return nullptr;
    }
    if (!SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION) ||
        !SSL_CTX_set_max_proto_version(ctx.get(), TLS1_2_VERSION)) {
        YB_LOG(3, "Can't restrict the protocol to TLS 1.2");
        return nullptr;
    }
    SSL_CTX_sess_set_new_cb(ctx.get(), new_session_cb);
    SSL_CTX_sess_set_remove_cb(ctx.get(), remove_session_cb);
    SSL_CTX_sess_set_get_cb(ctx.get(), get_session_cb);
    SSL_CTX_set_session_id_context(ctx.get(), reinterpret_cast<unsigned char*>(yb_ssl_gv()),
                                   sizeof(int32_t));
    SSL_CTX_set_session_cache_mode(
        ctx.get(), SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_SERVER | SSL_SESS_CACHE_NO_AUTO_CLEAR);
    // Sessions are resumed by id through the shared disk cache, never by ticket.
    SSL_CTX_set_options(ctx.get(), SSL_OP_ALL | SSL_OP_NO_TICKET);

    if (!load_dh_params(ctx.get(), g.dhkey.c_str())) {
        YB_LOG(1, "Can't read DH key file ");
        return nullptr;
    }
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
    return ctx.release();
}

// Waits until the socket can take the step that a non-blocking handshake asked for (err is
// SSL_ERROR_WANT_READ or SSL_ERROR_WANT_WRITE); false, traced under caller, when the deadline
// passes or the wait fails.
bool await_handshake_step(int fd, int err, uint64_t deadline, const char* caller) {
    if (wait_fd(fd, err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline) > 0) return true;
    YB_LOG_AS(caller, 8, "Socket timer reached, closing socket");
    return false;
}

// A refused peer certificate is met again at each attempt of a program that retries (a host
// whose clock is ahead, a stranger that comes back): its line goes through the repeat limiter,
// keyed by the kind of refusal alone (a key never holds the peer's text, so that peers cannot
// grow the limiter's table).
void log_refusal(const char* kind, const std::string& text) {
    YB_LOG_REPEAT(1, std::string("peer certificate refused: ") + kind,
                  "Peer certificate refused: " + text);
}

// The verification error of this thread's last handshake (yb_ssl_take_last_refusal).
thread_local long t_last_refusal = 0;
// Whether this thread's last client handshake ended on the far end's close or reset without a
// word of TLS (yb_ssl_last_closed_unanswered).
thread_local bool t_closed_unanswered = false;

// The verification's error, named ("certificate verify failed" alone names none).
void log_verify_refusal(long vr) {
    t_last_refusal = vr;
    log_refusal(("verify " + std::to_string(vr)).c_str(),
                std::string(X509_verify_cert_error_string(vr)) + " (" + std::to_string(vr) + ")");
}

// A handshake that failed on the peer's certificate says why at the default level: unknown
// issuer, expired, not yet valid ...
void log_refused_certificate(SSL* ssl) {
    long vr = SSL_get_verify_result(ssl);
    if (vr == X509_V_OK) return;
    log_verify_refusal(vr);
}

// The calling thread's bound on the first TLS record that the peer sends, from its header
// (yb_ssl_set_first_record_wait), in ms; 0 for none.
thread_local uint64_t t_first_record_ms = 0;
// Where the calling thread's handshakes tell that the first record came whole, or null.
thread_local std::atomic<bool>* t_first_record_note = nullptr;

// The first record that the peer sends during a handshake: when its header came, and whether
// the record has come whole since (TLS reports each record's header as it reads it, and each
// message once its records are whole: a second header or a message ends the first record).
struct FirstRecord {
    uint64_t wait_ms = 0;
    uint64_t header_at = 0;
    bool whole = false;
    std::atomic<bool>* note = nullptr;

    static void seen(int write_p, int, int content_type, const void*, size_t, SSL*, void* arg) {
        auto* f = static_cast<FirstRecord*>(arg);
        if (write_p || f->whole) return;
        if (content_type == SSL3_RT_HEADER && !f->header_at) {
            f->header_at = yb_time_tickcount();
        } else if (f->header_at) {
            f->whole = true;
            if (f->note) f->note->store(true);
        }
    }
    // The deadline of the handshake's next wait.
    uint64_t bound(uint64_t deadline) const {
        if (!wait_ms || !header_at || whole) return deadline;
        return std::min(deadline, header_at + wait_ms);
    }
    void log_late() const {
        if (wait_ms && header_at && !whole && yb_time_tickcount() >= header_at + wait_ms)
            YB_LOG(3, "The peer's first TLS record did not come whole within %llu ms of its "
                      "header: dropped",
                   static_cast<unsigned long long>(wait_ms));
    }
};


std::atomic<yb_ssl_refused_peer_hook> g_refused_peer_hook{nullptr};
std::atomic<yb_ssl_refused_by_peer_hook> g_refused_by_peer_hook{nullptr};

bool parse_hostid(const char* text, uint32_t* out);

// The verification of a client's chain: unchanged, but a host certificate refused for its
// dates alone is told to the hook. The leaf's signature is checked before its dates, so an
// error of dates at depth 0 comes from a certificate that the trusted authority issued.
int note_refused_peer(int ok, X509_STORE_CTX* store) {
    const yb_ssl_refused_peer_hook hook = g_refused_peer_hook.load();
    if (ok || !hook || X509_STORE_CTX_get_error_depth(store) != 0) return ok;
    const int err = X509_STORE_CTX_get_error(store);
    if (err != X509_V_ERR_CERT_HAS_EXPIRED && err != X509_V_ERR_CERT_NOT_YET_VALID) return ok;
    X509* cert = X509_STORE_CTX_get_current_cert(store);
    X509_NAME* subject = cert ? X509_get_subject_name(cert) : nullptr;
    char cn[64] = {};
    uint32_t host = 0;
    struct tm end {};
    if (subject && X509_NAME_get_text_by_NID(subject, NID_commonName, cn, sizeof cn) > 0 &&
        parse_hostid(cn, &host) && ASN1_TIME_to_tm(X509_get0_notAfter(cert), &end) == 1)
        hook(host, err, timegm(&end));
    return ok;
}

bool server_handshake(SSL* ssl, int fd, uint64_t deadline, const FirstRecord* first) {
    for (;;) {
        ERR_clear_error();
        int r = SSL_accept(ssl);
        if (r == 1) return true;
        int err = SSL_get_error(ssl, r);
        const yb_ssl_refused_by_peer_hook refused_by = g_refused_by_peer_hook.load();
        if (err == SSL_ERROR_SSL && refused_by &&
            ERR_GET_REASON(ERR_peek_last_error()) == SSL_R_SSLV3_ALERT_CERTIFICATE_EXPIRED)
            refused_by();
        YB_LOG(9, "Can't accept SSL connection r=%d %s", r, last_ssl_error().c_str());
        switch (err) {
            case SSL_ERROR_WANT_READ:
            case SSL_ERROR_WANT_WRITE:
                if (!await_handshake_step(fd, err, first->bound(deadline), __func__)) {
                    first->log_late();
                    return false;
                }
                break;
            case SSL_ERROR_SSL:
                YB_LOG(3, "SSL error : SSL_ERROR_SSL");
                log_refused_certificate(ssl);
                return false;
            case SSL_ERROR_SYSCALL:
                YB_LOG(3, "SSL error : %d, %s", errno, strerror(errno));
                YB_LOG(3, "ERR error: %s", last_ssl_error().c_str());
                return false;
            default:
                YB_LOG(3, "SSL_accept: error unknown = %d", err);
                return false;
        }
    }
}

bool client_handshake(SSL* ssl, int fd, uint64_t deadline, const FirstRecord* first) {
    ERR_clear_error();
    for (;;) {
        int r = SSL_connect(ssl);
        if (r == 1) {
            if (SSL_session_reused(ssl))
                YB_LOG(8, "Succeed to set an existing session");
            else
                YB_LOG(8, "Using a new session");
            return true;
        }
        int err = SSL_get_error(ssl, r);
        YB_LOG(9, "Can't connect SSL connection r=%d %s", r, last_ssl_error().c_str());
        switch (err) {
            case SSL_ERROR_WANT_READ:
            case SSL_ERROR_WANT_WRITE:
                if (!await_handshake_step(fd, err, first->bound(deadline), __func__)) {
                    first->log_late();
                    return false;
                }
                break;
            case SSL_ERROR_SYSCALL:
                // A reset (or the end of a socket closed under us): the far end dropped the
                // connection without answering.
                t_closed_unanswered = errno == ECONNRESET || errno == EPIPE;
                YB_LOG(3, "SSL error : %d, %s", errno, strerror(errno));
                YB_LOG(3, "SSL_connect: error=%d", err);
                return false;
            default:
                // The far end's plain close: no alert, no refusal of either certificate.
                t_closed_unanswered =
                    err == SSL_ERROR_SSL &&
                    ERR_GET_REASON(ERR_peek_last_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
                YB_LOG(3, "SSL_connect: error=%d (%s)", err, last_ssl_error().c_str());
                log_refused_certificate(ssl);
                return false;
        }
    }
}

// Records the handshake's session on the connection record; a replaced session leaves the
// disk cache.
void keep_session_id(yb_conn* pconn, SSL* ssl) {
    SSL_SESSION* cur = SSL_get_session(ssl);
    if (!cur) return;
    unsigned int len = 0;
    const unsigned char* id = SSL_SESSION_get_id(cur, &len);
    unsigned char newid[YB_SSL_SESSION_ID_LEN] = {};
    memcpy(newid, id, std::min<unsigned>(len, YB_SSL_SESSION_ID_LEN));

    if (!pconn->ssl_session_id) {
        pconn->ssl_session_id = static_cast<uint8_t*>(yb_malloc(YB_SSL_SESSION_ID_BLOCK));
        if (!pconn->ssl_session_id) return;
        memset(pconn->ssl_session_id, 0, YB_SSL_SESSION_ID_BLOCK);
    } else if (memcmp(pconn->ssl_session_id, newid, YB_SSL_SESSION_ID_LEN) != 0) {
        std::string oldname = session_name(pconn->ssl_session_id);
        std::string newname = session_name(newid);
        YB_LOG(8, "old and new sessions are different (%s,%s)", oldname.c_str(), newname.c_str());
        if (pconn->ssl_session) SSL_SESSION_free(pconn->ssl_session);
        pconn->ssl_session = SSL_get1_session(ssl);
        if (session_id_set(pconn->ssl_session_id) && !yb_ssl_remove_session(pconn->ssl_session_id))
            YB_LOG(8, "Failed to remove old sessions %s", oldname.c_str());
    }
    memcpy(pconn->ssl_session_id, newid, YB_SSL_SESSION_ID_LEN);
}

// Strict decimal host id: digits only, at least one, within 32 bits.
bool parse_hostid(const char* text, uint32_t* out) {
    if (!*text) return false;
    uint64_t v = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + static_cast<unsigned>(*p - '0');
        if (v > UINT32_MAX) return false;
    }
    *out = static_cast<uint32_t>(v);
    return true;
}

void one_time_setup() {
    SslState& g = state();
    if (!yb_mutex_init(&g.mutex, "MUTEX-SSL"))
        YB_LOG_AS("yb_ssl_thread_init", 1, "Failed to initialize mutex");
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    if (!seed_prng()) YB_LOG_AS("yb_ssl_thread_init", 1, "Can't seed PRNG");
}

}  // namespace

std::string yb_ssl_cache_folder(void) {
    const SslState& g = state();
    const char* app = get_app_dir();
    if (!g.init_done.load(std::memory_order_acquire) || !app) return "";
    return std::string(app) + "/" + g.cache_dir;
}

std::string yb_ssl_security_folder(void) {
    const SslState& g = state();
    if (!g.init_done.load(std::memory_order_acquire)) return "";
    return g.dirsec;
}

int yb_ssl_thread_init(void) {
    std::call_once(state().once, one_time_setup);
    if (!t_word.word) t_word.word = std::make_unique<int32_t>(1);
    return 1;
}

int yb_ssl_thread_close(void) {
    yb_ssl_gv();
    t_word.word.reset();
    // Releases the TLS library's per-thread state (error queue included).
    OPENSSL_thread_stop();
    return 1;
}

int32_t* yb_ssl_gv(void) {
    if (!t_word.word) yb_ssl_thread_init();
    return t_word.word.get();
}

int seed_prng(void) {
    // The library seeds itself from the operating system; a poll only tops it up.
    RAND_poll();
    if (RAND_status() != 1) {
        YB_LOG(3, "PRNG has not been seeded correctly");
        return 0;
    }
    return 1;
}

int init_ssl(const char* cache_dir, const char* hostkey, const char* authkey, const char* dhkey) {
    YB_LOG(8, "Entering");
    yb_ssl_thread_init();
    SslState& g = state();
    yb_mutex_lock(g.mutex);
    struct Unlock {
        YB_MUTEX m;
        ~Unlock() { yb_mutex_unlock(m); }
    } unlock{g.mutex};

    if (g.init_done.load(std::memory_order_acquire)) {
        YB_LOG(8, "Normal end");
        return 1;
    }
    // Marked done only once it succeeded: a failed first call leaves the layer unset, and a
    // later call with good arguments still sets it up.
    if (!hostkey) {
        YB_LOG(3, "Undefined HOST certificate file");
        YB_BADEND(3);
        return 0;
    }
    if (!authkey) {
        YB_LOG(3, "Undefined CA certificate file");
        YB_BADEND(3);
        return 0;
    }
    if (!dhkey) {
        YB_LOG(3, "Undefined DH certificate file");
        YB_BADEND(3);
        return 0;
    }
    const char* app = get_app_dir();
    if (!app) {
        YB_LOG(3, "Warning: _application_dir value must be set");
        YB_BADEND(3);
        return 0;
    }
    std::string cache = cache_dir ? cache_dir : YB_SSL_CACHE_DIR_DEFAULT;
    for (char& c : cache)
        if (c == '\\') c = '/';
    // The cache folder lives under the application directory.
    if (cache.empty() || cache[0] == '/' || cache == ".." || cache.starts_with("../") ||
        cache.ends_with("/..") || cache.find("/../") != std::string::npos) {
        YB_LOG(3, "Invalid sessions cache dir '%s'", cache.c_str());
        YB_BADEND(3);
        return 0;
    }
    g.cache_dir = cache;
    g.dirsec = std::string(app) + "/security";
    g.hostkey = g.dirsec + "/" + hostkey;
    g.authkey = g.dirsec + "/" + authkey;
    g.dhkey = g.dirsec + "/" + dhkey;
    YB_LOG(8, "Got sessions cache dir %s", g.cache_dir.c_str());
    YB_LOG(8, "Got security path %s", g.dirsec.c_str());
    YB_LOG(8, "Got _ssl_hostkey value '%s'", g.hostkey.c_str());
    YB_LOG(8, "Got _ssl_authkey value '%s'", g.authkey.c_str());
    YB_LOG(8, "Got _ssl_dhkey value '%s'", g.dhkey.c_str());
    g.init_done.store(true, std::memory_order_release);
    YB_LOG(8, "Normal end");
    return 1;
}

void yb_ssl_set_first_record_wait(int seconds) {
    t_first_record_ms = seconds > 0 ? static_cast<uint64_t>(seconds) * 1000 : 0;
}

void yb_ssl_set_first_record_note(std::atomic<bool>* whole) {
    t_first_record_note = whole;
}

size_t yb_ssl_handshake_record_size(const unsigned char* head, size_t n) {
    // Content type, protocol version (3.x from SSL 3 to TLS 1.3's records), 16-bit length; a
    // record carries at most 2^14 bytes of plaintext and 2048 of expansion.
    constexpr size_t kHeader = 5, kMaxBody = 16384 + 2048;
    if (!head || n < kHeader || head[0] != SSL3_RT_HANDSHAKE || head[1] != 3) return 0;
    const size_t body = (size_t{head[3]} << 8) | head[4];
    return body == 0 || body > kMaxBody ? 0 : kHeader + body;
}

int yb_ssl_first_record_waiting(int fd) {
    unsigned char head[5];
    const ssize_t n = recv(fd, head, sizeof head, MSG_PEEK | MSG_DONTWAIT);
    const size_t size = n > 0 ? yb_ssl_handshake_record_size(head, static_cast<size_t>(n)) : 0;
    int waiting = 0;
    return size && ioctl(fd, FIONREAD, &waiting) == 0 && static_cast<size_t>(waiting) >= size;
}

int yb_ssl_last_closed_unanswered(void) {
    return t_closed_unanswered ? 1 : 0;
}

int yb_ssl_initialize(yb_conn* pconn) {
    YB_LOG(8, "Entering");
    if (!pconn) {
        YB_BADEND(1);
        return 0;
    }
    yb_ssl_thread_init();
    t_last_refusal = 0;
    t_closed_unanswered = false;

    const uint64_t start = yb_time_tickcount();
    const int saved_timer = pconn->timer;
    if (pconn->timer < kMinHandshakeSeconds) pconn->timer = kMinHandshakeSeconds;
    uint64_t deadline = start + static_cast<uint64_t>(pconn->timer) * 1000;
    if (pconn->read_by_ms && pconn->read_by_ms < deadline) deadline = pconn->read_by_ms;
    auto restore_timer = [&] {
        if (saved_timer < 0) {
            pconn->timer = saved_timer;
        } else {
            int spent = static_cast<int>((yb_time_tickcount() - start) / 1000);
            pconn->timer = saved_timer - spent > 0 ? saved_timer - spent : 0;
        }
    };
    auto fail = [&] {
        restore_timer();
        YB_BADEND_AS("yb_ssl_initialize", 1);
        return 0;
    };

    if (!yb_conn_nonblock_sock(pconn->sockfd)) {
        YB_LOG(8, "Could not set non-blocking mode for soscket %d", pconn->sockfd);
        YB_XERROR(YB_CODE_CONNECTION_CLOSED);
        xerror_display_default();
        return fail();
    }

    // TLS records go out whole and the connection layer waits for its own acknowledgements:
    // Nagle's algorithm would hold each small record back for a delayed-ACK period.
    int one = 1;
    setsockopt(pconn->sockfd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    CtxPtr built;
    SSL_CTX* ctx = pconn->ssl_ctx;
    if (ctx) {
        YB_LOG(8, "Got an existing SSL_CTX struct");
    } else {
        built.reset(build_ctx(pconn->options));
        if (!built) return fail();
        ctx = built.get();
    }

    const bool server = pconn->options & YB_CONN_SSL_SERVER;
    SslPtr ssl(SSL_new(ctx));
    BIO* bio = new_socket_bio(pconn->sockfd);
    if (!ssl || !bio) {
        BIO_free(bio);
        YB_LOG(3, "Can't create the SSL object: %s", last_ssl_error().c_str());
        return fail();
    }
    SSL_set_bio(ssl.get(), bio, bio);

    FirstRecord first;
    first.wait_ms = t_first_record_ms;
    first.note = t_first_record_note;
    if (first.wait_ms) {
        SSL_set_msg_callback(ssl.get(), FirstRecord::seen);
        SSL_set_msg_callback_arg(ssl.get(), &first);
    }
    bool ok;
    if (server) {
        SSL_set_verify(ssl.get(),
                       (pconn->options & YB_CONN_SSL_CERT_NO_REQUIRED)
                           ? SSL_VERIFY_PEER
                           : SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT,
                       g_refused_peer_hook.load() ? note_refused_peer : nullptr);
        ok = server_handshake(ssl.get(), pconn->sockfd, deadline, &first);
    } else {
        bool offered = false;
        if (session_id_set(pconn->ssl_session_id)) {
            SSL_SESSION* cached = yb_ssl_get_session(pconn->ssl_session_id);
            if (cached && SSL_set_session(ssl.get(), cached)) {
                SSL_CTX_add_session(ctx, cached);
                offered = true;
            }
            SSL_SESSION_free(cached);
        }
        if (!offered) YB_LOG(8, "Failed to set an existing session");
        ok = client_handshake(ssl.get(), pconn->sockfd, deadline, &first);
    }
    SSL_set_msg_callback(ssl.get(), nullptr);
    SSL_set_msg_callback_arg(ssl.get(), nullptr);
    if (!ok) return fail();

    if (yb_ssl_check_cert(ssl.get(), &pconn->hostid_r)) {
        pconn->v_cert = 1;
        YB_LOG(8, "Certificate verification succeed");
    } else if (pconn->options & YB_CONN_SSL_CERT_NO_REQUIRED) {
        pconn->v_cert = 0;
        YB_LOG(3, "Certificate verification failed, but YB_CONN_SSL_CERT_NO_REQUIRED");
    } else {
        YB_LOG(1, "Wrong peer");
        return fail();
    }

    keep_session_id(pconn, ssl.get());
    pconn->ssl = ssl.release();
    pconn->ssl_ctx = ctx;
    built.release();
    restore_timer();
    YB_LOG(8, "Normal end");
    return 1;
}

void yb_ssl_set_refused_peer_hook(yb_ssl_refused_peer_hook hook) {
    g_refused_peer_hook = hook;
}

long yb_ssl_take_last_refusal(void) {
    const long vr = t_last_refusal;
    t_last_refusal = 0;
    return vr;
}

void yb_ssl_set_refused_by_peer_hook(yb_ssl_refused_by_peer_hook hook) {
    g_refused_by_peer_hook = hook;
}

int yb_ssl_check_cert(SSL* ssl, uint32_t* hostid_r) {
    YB_LOG(8, "Entering");
    if (!ssl || !hostid_r) {
        YB_BADEND(3);
        return 0;
    }
    long vr = SSL_get_verify_result(ssl);
    if (vr != X509_V_OK) {
        log_verify_refusal(vr);
        YB_BADEND(3);
        return 0;
    }
    X509* peer = SSL_get1_peer_certificate(ssl);
    if (!peer) {
        YB_LOG(3, "Cant get peer X509 info");
        YB_BADEND(3);
        return 0;
    }
    std::unique_ptr<X509, void (*)(X509*)> hold(peer, [](X509* x) {
        YB_LOG_AS("yb_ssl_check_cert", 8, "Freeing X509 object");
        X509_free(x);
    });

    X509_NAME* subject = X509_get_subject_name(peer);
    char cn[256] = {};
    int len = subject ? X509_NAME_get_text_by_NID(subject, NID_commonName, cn, sizeof cn) : -1;
    // A second common name would make the identity ambiguous; an embedded NUL or a cut
    // text would let a crafted name pass as a different number.
    bool single = subject && X509_NAME_get_index_by_NID(
                                 subject, NID_commonName,
                                 X509_NAME_get_index_by_NID(subject, NID_commonName, -1)) < 0;
    uint32_t peer_id = 0;
    if (len <= 0 || !single || static_cast<size_t>(len) != strlen(cn) ||
        static_cast<size_t>(len) >= sizeof cn - 1 || !parse_hostid(cn, &peer_id)) {
        log_refusal("common name", std::string("its common name '") + cn + "' is not a host id");
        YB_BADEND(3);
        return 0;
    }
    // Host id 0 stands for "any host" in the records: a certificate naming it proves nobody.
    if (peer_id == 0) {
        log_refusal("host 0", "its common name 0 names no host");
        YB_BADEND(3);
        return 0;
    }
    if (*hostid_r == 0) {
        *hostid_r = peer_id;
    } else if (*hostid_r != peer_id) {
        log_refusal("other host", "host id " + std::to_string(peer_id) +
                                      " does not match the expected " + std::to_string(*hostid_r));
        YB_BADEND(3);
        return 0;
    }
    YB_LOG(8, "Normal end");
    return 1;
}

int yb_ssl_close(SSL* ssl, int free_ssl_session, int keep_on_disk) {
    YB_LOG(8, "Entering");
    if (!ssl) {
        YB_BADEND(3);
        return 0;
    }
    if (free_ssl_session) YB_LOG(8, "free_ssl_session is TRUE");
    SSL_CTX* ctx = SSL_get_SSL_CTX(ssl);
    if (ctx)
        YB_LOG(8, "There are %ld sessions on disk", SSL_CTX_sess_number(ctx));
    else
        YB_LOG(8, "Got an empty SSL_CTX");
    SSL_SESSION* session = SSL_get_session(ssl);
    if (session) {
        unsigned char id[YB_SSL_SESSION_ID_LEN] = {};
        unsigned int len = 0;
        const unsigned char* sid = SSL_SESSION_get_id(session, &len);
        memcpy(id, sid, std::min<unsigned>(len, YB_SSL_SESSION_ID_LEN));
        YB_LOG(8, "Current session is SESSION_ID=%s", session_name(id).c_str());
    } else {
        YB_LOG(8, "Got an empty SSL_SESSION");
    }

    if (session && free_ssl_session) {
        if (ctx && keep_on_disk) {
            YB_LOG(8, "DONT remove session on disk");
            SSL_CTX_sess_set_remove_cb(ctx, nullptr);
        } else {
            YB_LOG(8, "Remove session on disk");
        }
        if (!SSL_SESSION_set_timeout(session, 0)) YB_LOG(8, "SSL_SESSION_set_timeout failed");
    } else if (session) {
        YB_LOG(8, "Keeping SSL_SESSION");
        SSL_get1_session(ssl);
    }
    SSL_free(ssl);
    YB_LOG(8, "Normal end");
    return 1;
}

int load_dh_params(SSL_CTX* ctx, const char* file) {
    // Only ECDHE suites are offered: finite-field parameters would never be used.
    (void)ctx;
    (void)file;
    return 1;
}

void destroy_ctx(SSL_CTX* ctx) {
    SSL_CTX_free(ctx);
}

void yb_ssl_release_ctx(SSL_CTX* ctx) {
    if (!ctx) return;
    if (SSL_CTX_get_ex_data(ctx, ctx_mark_index()) != &g_ctx_mark) {
        SSL_CTX_free(ctx);
        return;
    }
    // What freeing it would do to its sessions: all leave the cache, through the remove
    // callback as it stands now.
    SSL_CTX_flush_sessions(ctx, 0);
    SSL_CTX* drop = nullptr;
    {
        KeptContexts& k = kept_contexts();
        std::lock_guard<std::mutex> guard(k.m);
        if (k.ctxs.size() >= kKeptContexts) {
            drop = k.ctxs.front();
            k.ctxs.erase(k.ctxs.begin());
        }
        k.ctxs.push_back(ctx);
    }
    SSL_CTX_free(drop);
}

int yb_ssl_restart(yb_conn* pconn, int server_role) {
    YB_LOG(8, "Entering");
    if (!pconn) {
        YB_BADEND(3);
        return 0;
    }
    YB_LOG(8, "Need an SSL reconnection");
    SSL_SESSION* previous = (server_role && pconn->ssl) ? SSL_get1_session(pconn->ssl) : nullptr;
    if (pconn->ssl && !yb_conn_ssl_close(pconn, 0)) {
        YB_LOG(3, "Failed to release the TLS object");
        SSL_SESSION_free(previous);
        YB_BADEND(3);
        return 0;
    }
    pconn->ssl = nullptr;
    if (server_role)
        pconn->options = (pconn->options & ~YB_CONN_SSL_CLIENT) | YB_CONN_SSL_SERVER;
    else
        pconn->options = (pconn->options & ~YB_CONN_SSL_SERVER) | YB_CONN_SSL_CLIENT;
    if (!yb_ssl_initialize(pconn)) {
        YB_LOG(3, "Failed to ssl connection");
        SSL_SESSION_free(previous);
        YB_BADEND(3);
        return 0;
    }
    if (previous) {
        unsigned int a = 0, b = 0;
        const unsigned char* pid = SSL_SESSION_get_id(previous, &a);
        SSL_SESSION* now = SSL_get_session(pconn->ssl);
        const unsigned char* nid = now ? SSL_SESSION_get_id(now, &b) : nullptr;
        if (nid && a == b && memcmp(pid, nid, a) == 0) {
            YB_LOG(8, "Previous session has been reused");
        } else {
            YB_LOG(8, "Old session has not been reused");
            SSL_SESSION_set_timeout(previous, 0);
        }
        SSL_SESSION_free(previous);
    }
    YB_LOG(8, "Got an SSL connection");
    YB_LOG(8, "Normal end");
    return 1;
}
