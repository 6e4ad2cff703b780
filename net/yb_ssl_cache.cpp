// TLS session cache on disk, shared by every program of the machine.
//
// A session lives in the file <cache folder>/<name>, where the name has one hexadecimal digit
// (the high four bits) per byte of the session id. The file is one PEM block "SSL SESSION
// PARAMETERS" with the PEM encryption headers, the session encrypted with AES-256-CBC under a
// random IV of its own and a key that every program derives (once per process) from a random
// secret of this installation (in the security folder, mode 0600). Files are written to a
// temporary name and renamed into place, so a reader never sees half a session and a lookup is
// one open and read of one small file; the lock "<cache folder>/.l<name>" serialises the
// replacement and the server's reading of one session between processes and threads (the
// client's lookup reads the always-whole file without it). A lock that stays taken makes an
// operation give up after about a second: the cache never makes a handshake fail or wait long.
// Each process keeps the sessions it decoded, each with the file text it came from, and decodes
// a file again only when its text changed: decoding parses the peer's certificate anew, most of
// a resumed handshake's own work.
#include <fcntl.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <map>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "dv_applayout.h"
#include "ybp_file.h"
#include "yb_file.h"
#include "yb_handles.h"
#include "yb_log.h"
#include "yb_ssl.h"
#include "yb_ssl_internal.h"

namespace {

constexpr const char* kPemLabel = "SSL SESSION PARAMETERS";
constexpr size_t kSecretLen = 32;
constexpr size_t kKeyLen = 32;
constexpr int kIvLen = 16;
constexpr off_t kMaxSessionFile = 64 * 1024;
// Pauses between tries of a taken lock: 0.05, 0.1, 0.2 ... 410 ms, about 0.8 s in all. The
// first ones are short because the lock is held only for a rename or one read.
constexpr int kLockAttempts = 15;
constexpr auto kFirstLockPause = std::chrono::microseconds(50);
// Binds the derived key to its use: the secret could one day serve another purpose too.
constexpr const char kKeyInfo[] = "kelno tls session cache key";

using Key = std::array<unsigned char, kKeyLen>;

struct CacheBioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
using CacheBioPtr = std::unique_ptr<BIO, CacheBioFree>;

struct CachePaths {
    std::string dir;
    std::string name;
    std::string file;
    std::string lock;
};

// The cache paths of a session id; false when the layer has no cache folder yet.
bool cache_paths(const unsigned char* id, unsigned len, CachePaths* p, const char* fn,
                 bool quoted) {
    if (!id || len == 0) return false;
    p->dir = yb_ssl_cache_folder();
    if (p->dir.empty()) {
        YB_LOG_AS(fn, 8, "No sessions cache dir: the TLS layer is not initialised");
        return false;
    }
    static const char hex[] = "0123456789abcdef";
    p->name.clear();
    for (unsigned i = 0; i < len && i < SSL_MAX_SSL_SESSION_ID_LENGTH; ++i)
        p->name += hex[id[i] >> 4];
    p->file = p->dir + "/" + p->name;
    p->lock = p->dir + "/.l" + p->name;
    if (quoted) {
        YB_LOG_AS(fn, 8, "cache_dir:'%s'", p->dir.c_str());
        YB_LOG_AS(fn, 8, "local:'%s'", p->file.c_str());
        YB_LOG_AS(fn, 8, "lname:'%s'", p->lock.c_str());
    } else {
        YB_LOG_AS(fn, 8, "cache_dir:%s", p->dir.c_str());
        YB_LOG_AS(fn, 8, "local:%s", p->file.c_str());
        YB_LOG_AS(fn, 8, "lname:%s", p->lock.c_str());
    }
    return true;
}

// Opens a folder that must be a real directory (not a link) owned by this user; with create,
// makes it (and its parents) first, mode 0700. A folder others may reach is made 0700 again,
// unless it is a folder of the application folder's layout: set-group-id, of the administering
// group, nothing for others (dv_applayout.h).
int open_private_dir(const std::string& dir, bool create) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && create && yb_create_path(dir.c_str(), 0700))
        fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_uid != geteuid()) {
        close(fd);
        return -1;
    }
    gid_t group;
    const bool layout = (st.st_mode & S_ISGID) && !(st.st_mode & 007) && dorv_app_group(&group) &&
                        st.st_gid == group;
    if ((st.st_mode & 077) != 0 && !layout) fchmod(fd, 0700);
    return fd;
}

// Reads a regular file (not a link) of this user, of at most max bytes, below dirfd (or at a
// full path with AT_FDCWD).
bool read_small_file(int dirfd, const std::string& name, size_t max, std::string* out) {
    // Never through a link, never waiting on a FIFO, a regular file of one link of this user's:
    // the folder is the administering group's to write too.
    const unsigned any = static_cast<unsigned>(-1);
    yb_fd f(dirfd == AT_FDCWD
                ? ybp_file_open_checked_path(name.c_str(), O_RDONLY, 0, geteuid(), any, 0)
                : ybp_file_open_checked(dirfd, name.c_str(), O_RDONLY, 0, geteuid(), any, 0));
    if (f.fd < 0) return false;
    struct stat st;
    if (fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
        static_cast<size_t>(st.st_size) > max)
        return false;
    out->assign(static_cast<size_t>(st.st_size), '\0');
    size_t got = 0;
    while (got < out->size()) {
        ssize_t r = read(f.fd, out->data() + got, out->size() - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        got += static_cast<size_t>(r);
    }
    return true;
}

// A private temporary file below dirfd holding bytes, named after name; "" on failure.
std::string write_temp_file(int dirfd, const std::string& name, const void* data, size_t len) {
    static std::atomic<unsigned> counter{0};
    std::string tmp =
        ".t" + name + "." + std::to_string(getpid()) + "." + std::to_string(counter.fetch_add(1));
    int fd = openat(dirfd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return "";
    const char* p = static_cast<const char*>(data);
    size_t done = 0;
    bool ok = true;
    while (done < len) {
        ssize_t w = write(fd, p + done, len - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            ok = false;
            break;
        }
        done += static_cast<size_t>(w);
    }
    if (close(fd) != 0) ok = false;
    if (!ok) {
        unlinkat(dirfd, tmp.c_str(), 0);
        return "";
    }
    return tmp;
}

// Puts a temporary file in place of name, so that the old content stays whole until the new
// one is complete. link_only: never replace an existing file (the first writer wins). The
// temporary name is gone afterwards in every case.
bool publish_temp_file(int dirfd, const std::string& tmp, const std::string& name, bool link_only) {
    bool ok;
    if (link_only)
        ok = linkat(dirfd, tmp.c_str(), dirfd, name.c_str(), 0) == 0;
    else
        ok = renameat(dirfd, tmp.c_str(), dirfd, name.c_str()) == 0;
    if (!ok || link_only) unlinkat(dirfd, tmp.c_str(), 0);
    return ok;
}

bool write_file_atomic(int dirfd, const std::string& name, const void* data, size_t len,
                       bool link_only) {
    std::string tmp = write_temp_file(dirfd, name, data, len);
    return !tmp.empty() && publish_temp_file(dirfd, tmp, name, link_only);
}

// The installation's secret (made on first use); empty when it cannot be had.
std::string installation_secret(const std::string& dir) {
    yb_fd dfd(open_private_dir(dir, true));
    if (dfd.fd < 0) {
        YB_LOG_AS("cache_key", 3, "Can't open the security folder %s", dir.c_str());
        return "";
    }
    std::string secret;
    for (int attempt = 0; attempt < 2 && secret.size() != kSecretLen; ++attempt) {
        if (read_small_file(dfd.fd, YB_SSL_CACHE_SECRET_FILE, kSecretLen, &secret) &&
            secret.size() == kSecretLen)
            break;
        OPENSSL_cleanse(secret.data(), secret.size());
        secret.clear();
        unsigned char fresh[kSecretLen];
        if (RAND_priv_bytes(fresh, sizeof fresh) != 1) return "";
        struct stat st;
        bool exists = fstatat(dfd.fd, YB_SSL_CACHE_SECRET_FILE, &st, AT_SYMLINK_NOFOLLOW) == 0;
        // A damaged secret is replaced; otherwise the first program that creates it wins and
        // every other one reads the winner's.
        if (write_file_atomic(dfd.fd, YB_SSL_CACHE_SECRET_FILE, fresh, sizeof fresh, !exists)) {
            secret.assign(reinterpret_cast<char*>(fresh), sizeof fresh);
            YB_LOG_AS("cache_key", 6, "Created the sessions cache secret");
        }
        OPENSSL_cleanse(fresh, sizeof fresh);
    }
    if (secret.size() != kSecretLen) {
        YB_LOG_AS("cache_key", 3, "Can't read or create the sessions cache secret");
        OPENSSL_cleanse(secret.data(), secret.size());
        return "";
    }
    return secret;
}

bool derive_key(const std::string& secret, Key* key) {
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    EVP_KDF_CTX* kctx = kdf ? EVP_KDF_CTX_new(kdf) : nullptr;
    EVP_KDF_free(kdf);
    if (!kctx) return false;
    char digest[] = "SHA256";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<char*>(secret.data()),
                                          secret.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(kKeyInfo),
                                          sizeof kKeyInfo - 1),
        OSSL_PARAM_construct_end()};
    bool ok = EVP_KDF_derive(kctx, key->data(), key->size(), params) == 1;
    EVP_KDF_CTX_free(kctx);
    return ok;
}

// The key of the session files, derived from the installation's secret once per process
// (again only after a failure); false when there is none: then nothing is cached.
bool cache_key(Key* out) {
    static std::mutex m;
    static bool have = false;
    static Key key;
    std::lock_guard<std::mutex> guard(m);
    if (!have) {
        std::string dir = yb_ssl_security_folder();
        if (dir.empty()) return false;
        std::string secret = installation_secret(dir);
        if (secret.empty()) return false;
        have = derive_key(secret, &key);
        OPENSSL_cleanse(secret.data(), secret.size());
        if (!have) {
            YB_LOG_AS("cache_key", 3, "Can't derive the sessions cache key");
            return false;
        }
    }
    *out = key;
    return true;
}

const EVP_CIPHER* file_cipher() {
    // Fetched once: an implicit fetch on every use would look the algorithm up each time.
    static EVP_CIPHER* c = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
    return c;
}

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// Encrypts or decrypts in under key and iv; false when the data do not decrypt.
bool run_cipher(bool encrypt, const Key& key, const unsigned char* iv,
                const std::string& in, std::string* out) {
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> c(EVP_CIPHER_CTX_new());
    const EVP_CIPHER* cipher = file_cipher();
    if (!c || !cipher ||
        EVP_CipherInit_ex2(c.get(), cipher, key.data(), iv, encrypt ? 1 : 0, nullptr) != 1)
        return false;
    out->assign(in.size() + EVP_MAX_BLOCK_LENGTH, '\0');
    auto* o = reinterpret_cast<unsigned char*>(out->data());
    int n = 0, tail = 0;
    if (EVP_CipherUpdate(c.get(), o, &n, reinterpret_cast<const unsigned char*>(in.data()),
                         static_cast<int>(in.size())) != 1 ||
        EVP_CipherFinal_ex(c.get(), o + n, &tail) != 1) {
        // What was deciphered before the failure may hold session secrets.
        OPENSSL_cleanse(out->data(), out->size());
        out->clear();
        return false;
    }
    out->resize(static_cast<size_t>(n + tail));
    return true;
}

}  // namespace

// The file text of a session's DER form: a PEM block with the encryption headers of PEM files
// (cipher and IV), so that the file says how it was made.
bool yb_ssl_seal_session_der(const std::string& der, std::string* text) {
    Key key;
    if (!cache_key(&key)) return false;
    unsigned char iv[kIvLen];
    std::string sealed;
    bool ok = RAND_bytes(iv, sizeof iv) == 1 && run_cipher(true, key, iv, der, &sealed);
    OPENSSL_cleanse(key.data(), key.size());
    if (!ok) return false;
    static const char hex[] = "0123456789ABCDEF";
    std::string header = "Proc-Type: 4,ENCRYPTED\nDEK-Info: AES-256-CBC,";
    for (unsigned char b : iv) {
        header += hex[b >> 4];
        header += hex[b & 15];
    }
    header += "\n";
    CacheBioPtr mem(BIO_new(BIO_s_mem()));
    if (!mem || !PEM_write_bio(mem.get(), kPemLabel, header.c_str(),
                               reinterpret_cast<const unsigned char*>(sealed.data()),
                               static_cast<long>(sealed.size())))
        return false;
    char* data = nullptr;
    long n = BIO_get_mem_data(mem.get(), &data);
    text->assign(data, static_cast<size_t>(n));
    return true;
}

namespace {

// The file text of a session.
bool encode_session(SSL_SESSION* session, std::string* text) {
    int len = i2d_SSL_SESSION(session, nullptr);
    if (len <= 0) return false;
    std::string der(static_cast<size_t>(len), '\0');
    auto* p = reinterpret_cast<unsigned char*>(der.data());
    bool ok = i2d_SSL_SESSION(session, &p) == len && yb_ssl_seal_session_der(der, text);
    OPENSSL_cleanse(der.data(), der.size());
    return ok;
}

}  // namespace

SSL_SESSION* yb_ssl_decode_session(const std::string& text) {
    Key key;
    if (!cache_key(&key)) return nullptr;
    CacheBioPtr mem(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long len = 0;
    SSL_SESSION* s = nullptr;
    if (mem && PEM_read_bio(mem.get(), &name, &header, &data, &len) == 1) {
        EVP_CIPHER_INFO info;
        std::string der;
        if (strcmp(name, kPemLabel) == 0 && PEM_get_EVP_CIPHER_INFO(header, &info) &&
            info.cipher && EVP_CIPHER_get_nid(info.cipher) == NID_aes_256_cbc &&
            run_cipher(false, key, info.iv,
                       std::string(reinterpret_cast<char*>(data), static_cast<size_t>(len)),
                       &der)) {
            const auto* p = reinterpret_cast<const unsigned char*>(der.data());
            s = d2i_SSL_SESSION(nullptr, &p, static_cast<long>(der.size()));
            OPENSSL_cleanse(der.data(), der.size());
        }
    }
    OPENSSL_free(name);
    OPENSSL_free(header);
    OPENSSL_free(data);
    OPENSSL_cleanse(key.data(), key.size());
    ERR_clear_error();
    return s;
}

namespace {

// The session lock: a handful of short tries, so that a lock that stays taken (a hung
// program) costs a handshake about a second. A program that dies releases its lock.
class SessionLock {
public:
    SessionLock() = default;  // holds nothing
    explicit SessionLock(const std::string& name) {
        for (int i = 0; i < kLockAttempts; ++i) {
            if (lock_.take(name.c_str(), false)) return;
            if (i + 1 < kLockAttempts) std::this_thread::sleep_for(kFirstLockPause * (1 << i));
        }
    }
    bool held() const { return lock_.held(); }

private:
    yb_lock_guard lock_;
};

// True when the session's file holds a stored session already.
bool already_stored(int dirfd, const CachePaths& p, const char* fn) {
    struct stat st;
    if (fstatat(dirfd, p.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size == 0)
        return false;
    YB_LOG_AS(fn, 8, "The session file %s is there already", p.file.c_str());
    return true;
}

bool store_session(const CachePaths& p, SSL_SESSION* session, const char* fn) {
    // A program that cannot have the cache's key (a member's window beside the root service:
    // the key's folder is root's) makes no cache folder, which would then be refused to the
    // service's own programs.
    Key key;
    const bool keyed = cache_key(&key);
    OPENSSL_cleanse(key.data(), key.size());
    if (!keyed) {
        YB_LOG_AS(fn, 8, "No sessions cache key");
        return false;
    }
    yb_fd dfd(open_private_dir(p.dir, true));
    if (dfd.fd < 0) {
        YB_LOG_AS(fn, 8, "Failed to create a valid BIO");
        return false;
    }
    // Both ends of a handshake on one machine store the same session under its id: the first
    // copy stays. Besides saving a write, not replacing a file spares the file system the
    // flush to disk that some do when a rename replaces a file, which would make the next
    // removal wait for the disk.
    if (already_stored(dfd.fd, p, fn)) return true;
    std::string text;
    if (!encode_session(session, &text)) {
        YB_LOG_AS(fn, 8, "Failed to encode the session");
        return false;
    }
    // Written before the lock is taken: the lock covers only the replacement.
    std::string tmp = write_temp_file(dfd.fd, p.name, text.data(), text.size());
    if (tmp.empty()) {
        YB_LOG_AS(fn, 8, "Failed to write the session file %s", p.file.c_str());
        return false;
    }
    SessionLock lock(p.lock);
    if (!lock.held()) {
        unlinkat(dfd.fd, tmp.c_str(), 0);
        YB_LOG_AS(fn, 8, "Error: Creating session lock file!");
        return false;
    }
    if (already_stored(dfd.fd, p, fn)) {  // stored meanwhile
        unlinkat(dfd.fd, tmp.c_str(), 0);
        return true;
    }
    if (!publish_temp_file(dfd.fd, tmp, p.name, false)) {
        YB_LOG_AS(fn, 8, "Failed to write the session file %s", p.file.c_str());
        return false;
    }
    return true;
}

// The sessions this process decoded, by cache name, each with the file text it was decoded
// from. An entry serves only a file whose text is still the same, byte for byte (every store
// seals under a fresh random IV, so a stored-again session has another text), and each lookup
// gets a copy of its own: a connection's close sets its session's time-out to 0, which must not
// reach the entry. At most kMaxDecoded entries; a removed session leaves at once.
class DecodedSessions {
public:
    // A copy of the session decoded from text, decoding it when needed; null when it does not
    // decode.
    SSL_SESSION* get(const std::string& name, const std::string& text) {
        {
            std::lock_guard<std::mutex> guard(m_);
            auto it = by_name_.find(name);
            if (it != by_name_.end() && it->second.text == text)
                return SSL_SESSION_dup(it->second.session);
        }
        SSL_SESSION* decoded = yb_ssl_decode_session(text);
        if (!decoded) return nullptr;
        SSL_SESSION* copy = SSL_SESSION_dup(decoded);
        std::lock_guard<std::mutex> guard(m_);
        if (by_name_.size() >= kMaxDecoded && !by_name_.count(name)) drop(by_name_.begin());
        auto [it, fresh] = by_name_.try_emplace(name);
        if (!fresh) SSL_SESSION_free(it->second.session);
        it->second.text = text;
        it->second.session = decoded;
        return copy;
    }

    void forget(const std::string& name) {
        std::lock_guard<std::mutex> guard(m_);
        auto it = by_name_.find(name);
        if (it != by_name_.end()) drop(it);
    }

private:
    static constexpr size_t kMaxDecoded = 64;
    struct Entry {
        std::string text;
        SSL_SESSION* session = nullptr;
    };
    void drop(std::map<std::string, Entry>::iterator it) {
        SSL_SESSION_free(it->second.session);
        by_name_.erase(it);
    }
    std::mutex m_;
    std::map<std::string, Entry> by_name_;
};

DecodedSessions& decoded_sessions() {
    static auto* d = new DecodedSessions;  // used until the process ends
    return *d;
}

// Reads and decodes a session file; the decoded session must carry the id asked for, since
// the file name keeps only half of each id byte. With need_lock (the server's lookup) the read
// happens under the session's lock and fails without it; otherwise the file is read without
// the lock: files are replaced whole by a rename, so a reader sees the old or the new session.
SSL_SESSION* load_session(const CachePaths& p, const unsigned char* id, unsigned len,
                          bool need_lock, const char* fn) {
    std::string content;
    {
        SessionLock lock = need_lock ? SessionLock(p.lock) : SessionLock();
        if (need_lock && !lock.held()) {
            YB_LOG_AS(fn, 8, "Error: Creating session lock file!");
            return nullptr;
        }
        if (!read_small_file(AT_FDCWD, p.file, kMaxSessionFile, &content)) {
            YB_LOG_AS(fn, 8, "No session file %s", p.file.c_str());
            return nullptr;
        }
    }
    SSL_SESSION* s = decoded_sessions().get(p.name, content);
    if (!s) {
        YB_LOG_AS(fn, 8, "Can't decode the session file %s", p.file.c_str());
        return nullptr;
    }
    unsigned int slen = 0;
    const unsigned char* sid = SSL_SESSION_get_id(s, &slen);
    if (slen != len || memcmp(sid, id, len) != 0) {
        YB_LOG_AS(fn, 8, "The session file %s holds another session", p.file.c_str());
        SSL_SESSION_free(s);
        return nullptr;
    }
    return s;
}

// Removes a session file. No lock: the removal of a name is atomic, and a writer whose
// rename comes after it brings the session back whether or not the removal waited.
void delete_session_files(const CachePaths& p) {
    unlink(p.file.c_str());
    decoded_sessions().forget(p.name);
}

}  // namespace

int yb_ssl_convert_sessionid(const unsigned char* id, char* buf, int size) {
    if (!id || !buf || size <= YB_SSL_SESSION_ID_LEN) return 0;
    static const char hex[] = "0123456789abcdef";
    memset(buf, 0, static_cast<size_t>(size));
    for (int i = 0; i < YB_SSL_SESSION_ID_LEN; ++i) buf[i] = hex[id[i] >> 4];
    return 1;
}

int new_session_cb(SSL* ssl, SSL_SESSION* session) {
    (void)ssl;
    YB_LOG(8, "Entering");
    unsigned int len = 0;
    const unsigned char* id = SSL_SESSION_get_id(session, &len);
    CachePaths p;
    if (!cache_paths(id, len, &p, __func__, false)) {
        YB_BADEND(8);
        return 0;
    }
    YB_LOG(8, "SESSION_ID is: %s", p.name.c_str());
    if (!store_session(p, session, __func__)) {
        YB_BADEND(8);
        return 0;
    }
    YB_LOG(8, "Normal end");
    // 0: the cache keeps no reference of its own to the session.
    return 0;
}

void remove_session_cb(SSL_CTX* ctx, SSL_SESSION* session) {
    (void)ctx;
    YB_LOG(8, "Entering");
    unsigned int len = 0;
    const unsigned char* id = SSL_SESSION_get_id(session, &len);
    CachePaths p;
    if (cache_paths(id, len, &p, __func__, true)) delete_session_files(p);
    YB_LOG(8, "Normal end");
}

SSL_SESSION* get_session_cb(SSL* ssl, const unsigned char* id, int len, int* copy) {
    (void)ssl;
    YB_LOG(8, "Entering");
    CachePaths p;
    if (len <= 0 || !cache_paths(id, static_cast<unsigned>(len), &p, __func__, false)) {
        YB_BADEND(8);
        return nullptr;
    }
    YB_LOG(8, "SESSION_ID is: %s", p.name.c_str());
    SSL_SESSION* s = load_session(p, id, static_cast<unsigned>(len), true, __func__);
    if (copy) {
        YB_LOG(8, "ref = %d", *copy);
        // The library takes over the only reference of the session returned.
        *copy = 0;
    }
    if (!s) {
        YB_BADEND(8);
        return nullptr;
    }
    YB_LOG(8, "Normal end");
    return s;
}

SSL_SESSION* yb_ssl_get_session(const unsigned char* id) {
    YB_LOG(8, "Entering");
    CachePaths p;
    if (!id || !cache_paths(id, YB_SSL_SESSION_ID_LEN, &p, __func__, false)) {
        YB_BADEND(8);
        return nullptr;
    }
    YB_LOG(8, "SESSION_ID is: %s", p.name.c_str());
    SSL_SESSION* s = load_session(p, id, YB_SSL_SESSION_ID_LEN, false, __func__);
    if (!s) {
        YB_BADEND(8);
        return nullptr;
    }
    YB_LOG(8, "Normal end");
    return s;
}

int yb_ssl_remove_session(const unsigned char* id) {
    YB_LOG(8, "Entering");
    CachePaths p;
    if (id && cache_paths(id, YB_SSL_SESSION_ID_LEN, &p, __func__, true)) delete_session_files(p);
    YB_LOG(8, "Normal end");
    return 1;
}

int yb_ssl_session_clean(const unsigned char* id) {
    YB_LOG(8, "Entering");
    if (!id) {
        YB_BADEND(8);
        return 0;
    }
    SSL_SESSION* s = yb_ssl_get_session(id);
    if (!s) {
        YB_LOG(8, "Failed to get current sessions using SESSION_ID ");
        YB_BADEND(8);
        return 0;
    }
    if (!SSL_SESSION_set_timeout(s, 0))
        YB_LOG(8, "Failed to set SSL_SESSION timeout. May be session not in the internal cache");
    SSL_SESSION_free(s);
    if (!yb_ssl_remove_session(id)) {
        YB_LOG(8, "Failed to remove current sessions using SESSION_ID ");
        YB_BADEND(8);
        return 0;
    }
    YB_LOG(8, "Normal end");
    return 1;
}
