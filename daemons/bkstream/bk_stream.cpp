#include "bk_stream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <algorithm>
#include <climits>
#include <cstring>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "dv_cryptkey.h"
#include "yb_convert.h"
#include "yb_digest.h"
#include "yb_file.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "ybp_sys.h"

namespace {

constexpr size_t kKeyMax = 1024;
constexpr size_t kValueMax = 1024;
constexpr size_t kContentBuf = 64512;
constexpr int kBlock = 8;

void add_pair(std::string* text, const char* key, const char* value) {
    text->push_back('"');
    text->append(key);
    text->append("\" ");
    text->append(value);
    text->push_back(' ');
}

void add_unsigned(std::string* text, const char* key, unsigned long value) {
    char v[32];
    snprintf(v, sizeof v, "%lu", value);
    add_pair(text, key, v);
}

void add_signed(std::string* text, const char* key, long value) {
    char v[32];
    snprintf(v, sizeof v, "%ld", value);
    add_pair(text, key, v);
}

// Reads up to count bytes, short only at the end of the file; -1 on a read error.
ssize_t read_chunk(int fd, unsigned char* buf, size_t count) {
    size_t got = 0;
    while (got < count) {
        ssize_t n = read(fd, buf + got, count - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

struct CipherCtx {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

// The thread's encryption context, its key schedule kept from one stream to the next: Blowfish
// computes its schedule with some 520 block encryptions, as many as 4 KiB of data, and a backup
// sends every block with the same data key. Each stream starts over with the zero IV and an
// empty buffer; another key computes a new schedule. Null when no context can be made.
EVP_CIPHER_CTX* encryption_start(const EVP_CIPHER* bf, const BkKey& key,
                                 const unsigned char* iv) {
    thread_local CipherCtx cipher;
    thread_local BkKey scheduled;
    thread_local bool ready = false;
    if (!cipher.ctx) return nullptr;
    const bool same = ready && memcmp(scheduled.bytes, key.bytes, sizeof key.bytes) == 0;
    ready = false;
    if (same ? !EVP_EncryptInit_ex(cipher.ctx, nullptr, nullptr, nullptr, iv)
             : !EVP_EncryptInit_ex(cipher.ctx, bf, nullptr, key.bytes, iv))
        return nullptr;
    scheduled = key;
    ready = true;
    return cipher.ctx;
}

// The buffers a stream's writer works in, kept for the thread's next stream. Taken afresh for
// each stream they cost a small file more than its cipher does: up to 1 MiB allocated and
// cleared for a few KiB read, then handed back to the system at the block's end (a heap trim
// whose page-table flush reaches every core the process ran on), all again for the next block.
constexpr int kSlots = 8;
struct WriterBuffers {
    std::unique_ptr<unsigned char[]> chunks[kSlots];  // file chunks of BK_CHUNK bytes, uncleared
    std::unique_ptr<unsigned char[]> sealed[kSlots];  // their ciphertext, a block more
    std::vector<unsigned char> out;                   // cipher output of the header and the end

    // Slot i's buffers, made at their first use: a small file needs only the first.
    unsigned char* chunk(int i) {
        if (!chunks[i]) chunks[i].reset(new unsigned char[BK_CHUNK]);
        return chunks[i].get();
    }
    unsigned char* sealed_chunk(int i) {
        if (!sealed[i]) sealed[i].reset(new unsigned char[BK_CHUNK + kBlock]);
        return sealed[i].get();
    }
};

WriterBuffers& writer_buffers() {
    thread_local WriterBuffers buffers;
    return buffers;
}

// The writer of one stream: the values it hands on, counted.
class Writer {
public:
    Writer(bk_sink sink, void* ctx, BkWriteResult* r)
        : sink_(sink), ctx_(ctx), r_(r), out_(writer_buffers().out) {}

    bool send(const unsigned char* bytes, size_t len, int last) {
        if (!sink_(ctx_, bytes, len, last)) {
            YB_LOG(1, "Can't send data to sn");
            r_->error = BK_ERR_SEND;
            return false;
        }
        r_->datasize += len;
        return true;
    }
    bool send(const std::string& text, int last) {
        return send(reinterpret_cast<const unsigned char*>(text.data()), text.size(), last);
    }
    // Feeds bytes to the cipher and sends its output when there is some (or always).
    bool encrypt(EVP_CIPHER_CTX* c, const unsigned char* bytes, size_t len, bool always) {
        if (out_.size() < len + kBlock) out_.resize(len + kBlock);
        int n = 0;
        if (!EVP_EncryptUpdate(c, out_.data(), &n, bytes, static_cast<int>(len))) {
            YB_LOG(1, "Can't encrypt update %zu bytes", len);
            r_->error = BK_ERR_ENCRYPT;
            return false;
        }
        if (n == 0 && !always) return true;
        return send(out_.data(), static_cast<size_t>(n), 0);
    }

private:
    bk_sink sink_;
    void* ctx_;
    BkWriteResult* r_;
    std::vector<unsigned char>& out_;
};

struct DigestFree {
    void operator()(yb_digest* md) const { digest_free(md); }
};

const unsigned char* bytes_of(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

// The content of one file, read, encrypted, digested and handed on chunk by chunk. The caller's
// thread spends its time in the cipher; a helper reads the chunks ahead into a ring of kSlots
// and, in their order, digests each encrypted chunk's bytes and hands its ciphertext on (the
// reads' copies, the sends' wake-ups and the network's own work fall on the helper's core).
// While the ring has room neither waits for the other, so a late wake-up of one costs the other
// nothing. A file of less than a chunk is done on the caller's thread alone, as is any file when
// no helper thread can be had.
class Content {
public:
    Content(EVP_CIPHER_CTX* c, int fd, yb_digest* md, Writer* w, BkWriteResult* r)
        : c_(c), fd_(fd), md_(md), w_(w), r_(r), buffers_(writer_buffers()) {}

    // True once every chunk is handed on; else r_->error tells why.
    bool run() {
        ssize_t n = read_chunk(fd_, buffers_.chunk(0), BK_CHUNK);
        if (n < 0) return read_failed(errno);
        if (n == static_cast<ssize_t>(BK_CHUNK)) {
            // Every buffer the ring needs is made before the helper shares them.
            for (int i = 0; i < kSlots; ++i) {
                buffers_.chunk(i);
                if (c_) buffers_.sealed_chunk(i);
            }
            len_[0] = BK_CHUNK;
            read_ = 1;
            try {
                helper_ = std::thread([this] { help(); });
            } catch (const std::system_error&) {
                YB_LOG(3, "No helper thread for the file's content: it is read on this one");
            }
            if (helper_.joinable()) return pipelined();
        }
        return alone(static_cast<size_t>(n));
    }

private:
    // Encrypts slot i's len bytes (or takes them as they are, in clear); false when the cipher
    // failed, which the caller tells.
    bool seal(int i, size_t len, const unsigned char** value, int* sealed) {
        *value = buffers_.chunk(i);
        *sealed = static_cast<int>(len);
        if (!c_) return true;
        *value = buffers_.sealed_chunk(i);
        return EVP_EncryptUpdate(c_, buffers_.sealed_chunk(i), sealed, buffers_.chunk(i),
                                 static_cast<int>(len)) == 1;
    }
    bool encrypt_failed(size_t len) {
        YB_LOG(1, "Can't encrypt update %zu bytes", len);
        r_->error = BK_ERR_ENCRYPT;
        return false;
    }
    bool read_failed(int e) {
        r_->read_errno = e;
        YB_LOG(1, "Error reading the file: %s", strerror(e));
        r_->error = BK_ERR_SOURCE;
        return false;
    }

    // Every step on this thread, n bytes of the first chunk in slot 0.
    bool alone(size_t n) {
        for (;;) {
            if (n == 0) return true;
            const unsigned char* value;
            int sealed;
            if (!seal(0, n, &value, &sealed)) return encrypt_failed(n);
            digest_add_block(md_, buffers_.chunk(0), static_cast<int>(n));
            // A chunk of ciphertext may be empty only while the cipher still holds its bytes.
            if (sealed > 0 && !w_->send(value, static_cast<size_t>(sealed), 0)) return false;
            if (n < BK_CHUNK) return true;
            const ssize_t got = read_chunk(fd_, buffers_.chunk(0), BK_CHUNK);
            if (got < 0) return read_failed(errno);
            n = static_cast<size_t>(got);
        }
    }

    // The caller's side with the helper running: encrypts each chunk read, in order.
    bool pipelined() {
        size_t failed_len = 0;
        bool encrypted = true;
        std::unique_lock<std::mutex> l(m_);
        for (;;) {
            caller_waits_ = true;
            caller_cv_.wait(l, [this] {
                return sealed_ < read_ || eof_ || read_errno_ != 0 || send_failed_;
            });
            caller_waits_ = false;
            if (send_failed_ || (sealed_ == read_ && (eof_ || read_errno_ != 0))) break;
            const int i = static_cast<int>(sealed_ % kSlots);
            const size_t len = len_[i];
            l.unlock();
            const unsigned char* value;
            int sealed;
            encrypted = seal(i, len, &value, &sealed);
            l.lock();
            if (!encrypted) {
                failed_len = len;
                break;
            }
            sealed_len_[i] = sealed;
            ++sealed_;
            if (helper_waits_) helper_cv_.notify_one();
        }
        // The last chunks handed on (or the failure met meanwhile), then the helper goes.
        if (encrypted && !send_failed_ && read_errno_ == 0) {
            caller_waits_ = true;
            caller_cv_.wait(l, [this] { return sent_ == sealed_ || send_failed_; });
            caller_waits_ = false;
        }
        stop_ = true;
        const bool send_failed = send_failed_;
        const int read_errno = read_errno_;
        helper_cv_.notify_one();
        l.unlock();
        helper_.join();
        if (!encrypted) return encrypt_failed(failed_len);
        if (send_failed) return false;  // the writer told why
        if (read_errno != 0) return read_failed(read_errno);
        return true;
    }

    // The helper: hands on the chunks encrypted, in order, and reads ahead while a slot is free.
    void help() {
        std::unique_lock<std::mutex> l(m_);
        while (!stop_) {
            const bool room = read_ - sent_ < kSlots;
            const bool more = !eof_ && read_errno_ == 0 && !send_failed_;
            // Reading ahead comes first while fewer than two chunks wait for the cipher beside the
            // one it may be on, sending otherwise: a send that waits for the network then leaves
            // the cipher chunks to go on with.
            if (more && room && read_ - sealed_ < 3) {
                read_ahead(l);
            } else if (sent_ < sealed_ && !send_failed_) {
                const int i = static_cast<int>(sent_ % kSlots);
                const size_t len = len_[i];
                const int sealed = sealed_len_[i];
                l.unlock();
                digest_add_block(md_, buffers_.chunk(i), static_cast<int>(len));
                const unsigned char* value = c_ ? buffers_.sealed_chunk(i) : buffers_.chunk(i);
                const bool sent = sealed <= 0 || w_->send(value, static_cast<size_t>(sealed), 0);
                l.lock();
                ++sent_;
                if (!sent) send_failed_ = true;
            } else if (more && room) {
                read_ahead(l);
            } else {
                helper_waits_ = true;
                helper_cv_.wait(l);
                helper_waits_ = false;
                continue;
            }
            if (caller_waits_) caller_cv_.notify_one();
        }
    }

    // Reads the next chunk into its free slot, the lock let go meanwhile.
    void read_ahead(std::unique_lock<std::mutex>& l) {
        const int i = static_cast<int>(read_ % kSlots);
        l.unlock();
        const ssize_t n = read_chunk(fd_, buffers_.chunk(i), BK_CHUNK);
        const int e = errno;
        l.lock();
        if (n < 0) {
            read_errno_ = e ? e : EIO;
            return;
        }
        len_[i] = static_cast<size_t>(n);
        if (n > 0) ++read_;
        if (n < static_cast<ssize_t>(BK_CHUNK)) eof_ = true;
    }

    EVP_CIPHER_CTX* c_;
    int fd_;
    yb_digest* md_;
    Writer* w_;
    BkWriteResult* r_;
    WriterBuffers& buffers_;
    std::thread helper_;
    std::mutex m_;
    std::condition_variable caller_cv_, helper_cv_;
    // Chunks read, encrypted and handed on so far; slot k % kSlots holds chunk k.
    uint64_t read_ = 0, sealed_ = 0, sent_ = 0;
    size_t len_[kSlots] = {};
    int sealed_len_[kSlots] = {};
    bool eof_ = false, send_failed_ = false, stop_ = false;
    bool caller_waits_ = false, helper_waits_ = false;
    int read_errno_ = 0;
};

}  // namespace

BkDigestAlongside::~BkDigestAlongside() {
    if (!thread_.joinable()) return;
    {
        std::unique_lock<std::mutex> l(m_);
        cv_.wait(l, [this] { return !busy_; });
        stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

void BkDigestAlongside::add(const unsigned char* bytes, size_t len, bool more) {
    if (!thread_.joinable() && !more) {
        digest_add_block(md_, bytes, static_cast<int>(len));
        return;
    }
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    {
        std::unique_lock<std::mutex> l(m_);
        cv_.wait(l, [this] { return !busy_; });
        bytes_ = bytes;
        len_ = len;
        busy_ = true;
    }
    cv_.notify_all();
}

void BkDigestAlongside::run() {
    std::unique_lock<std::mutex> l(m_);
    for (;;) {
        cv_.wait(l, [this] { return busy_ || stop_; });
        if (!busy_) return;
        l.unlock();
        digest_add_block(md_, bytes_, static_cast<int>(len_));
        l.lock();
        busy_ = false;
        cv_.notify_all();
    }
}

bool bk_stat(const char* path, BkStat* st, int64_t* size64) {
    struct stat sb;
    memset(&sb, 0, sizeof sb);
    unsigned perm = 0;
    if (!path || yb_file_stat_perm(path, &sb, &perm) != 0) return false;
    *st = BkStat{};
    st->mode = static_cast<uint16_t>(sb.st_mode);
    if (bk_mode_is_dir(st->mode) || bk_mode_is_file(st->mode))
        st->mode = static_cast<uint16_t>(st->mode | (perm & 07777));
    st->atime = static_cast<int32_t>(sb.st_atime);
    st->mtime = static_cast<int32_t>(sb.st_mtime);
    st->ctime = static_cast<int32_t>(sb.st_ctime);
    int64_t size = bk_mode_is_dir(st->mode) ? 0 : static_cast<int64_t>(sb.st_size);
    st->size = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(size)));
    if (size64) *size64 = size;
    return true;
}

const EVP_CIPHER* bk_cipher() {
    return dorv_cryptkey_cipher();
}

bool bk_stream_write(const BkKey* key, int flag, const BkStat& st, int fd, bk_sink sink,
                     void* ctx, BkWriteResult* result) {
    *result = BkWriteResult{};
    Writer w(sink, ctx, result);
    EVP_CIPHER_CTX* c = nullptr;
    if (key) {
        static const unsigned char iv[kBlock] = {};
        const EVP_CIPHER* bf = bk_cipher();
        c = bf ? encryption_start(bf, *key, iv) : nullptr;
        if (!c) {
            YB_LOG(1, "EncryptInit: Bad initialisation");
            result->error = BK_ERR_ENCRYPT;
            return false;
        }
    }
    unsigned long flag_value = static_cast<unsigned long>(flag) + (key ? BK_FLAG_ENCRYPTED : 0);
    std::string pending;
    // The t_blockt pair; an encrypted stream sends it at once, in clear.
    auto block_type = [&]() {
        add_unsigned(&pending, "t_blockt", flag_value);
        if (!c) return true;
        bool ok = w.send(pending, 0);
        pending.clear();
        return ok;
    };
    bool is_dir = bk_mode_is_dir(st.mode);
    bool is_file = bk_mode_is_file(st.mode);

    if (is_dir || (is_file && flag != BK_FLAG_CONTENT)) {
        if (!block_type()) return false;
        add_unsigned(&pending, "t_vmaj", BK_STREAM_MAJOR);
        add_unsigned(&pending, "t_vmin", BK_STREAM_MINOR);
        add_unsigned(&pending, "st_mode", st.mode);
        add_signed(&pending, "st_atime", st.atime);
        add_signed(&pending, "st_mtime", st.mtime);
        add_signed(&pending, "st_ctime", st.ctime);
        // The 16-bit ids are taken as signed and printed unsigned over 32 bits.
        add_unsigned(&pending, "st_uid", static_cast<uint32_t>(static_cast<int16_t>(st.uid)));
        add_unsigned(&pending, "st_gid", static_cast<uint32_t>(static_cast<int16_t>(st.gid)));
        add_signed(&pending, "st_size", st.size);
        add_unsigned(&pending, "t_cend", 1);
    }
    if (is_file && flag != BK_FLAG_COSMETIC) {
        if (flag == BK_FLAG_CONTENT) {
            if (!block_type()) return false;
            add_unsigned(&pending, "t_vmaj", BK_STREAM_MAJOR);
            add_unsigned(&pending, "t_vmin", BK_STREAM_MINOR);
        }
        add_unsigned(&pending, "t_fend", 1);
        if (c ? !w.encrypt(c, bytes_of(pending), pending.size(), false) : !w.send(pending, 0))
            return false;
        pending.clear();
        std::unique_ptr<yb_digest, DigestFree> md(digest_init("md5"));
        if (!md) {
            YB_LOG(1, "Can't initialise digest");
            result->error = BK_ERR_DIGEST;
            return false;
        }
        unsigned char sum[EVP_MAX_MD_SIZE];
        unsigned int sumlen = 0;
        if (!Content(c, fd, md.get(), &w, result).run()) return false;
        digest_final(md.get(), sum, &sumlen);
        char* hex = yb_convert_block2string(sum, static_cast<int>(sumlen));
        if (hex) {
            result->checksum = hex;
            yb_free(hex);
        }
    }
    if (!c) return w.send(pending, 1);
    if (!pending.empty() && !w.encrypt(c, bytes_of(pending), pending.size(), true)) return false;
    unsigned char last[kBlock * 2];
    int n = 0;
    if (!EVP_EncryptFinal_ex(c, last, &n)) {
        YB_LOG(1, "Can't encrypt final data");
        result->error = BK_ERR_ENCRYPT;
        return false;
    }
    return w.send(last, static_cast<size_t>(n), 1);
}

// ---- Reader --------------------------------------------------------------------------------

BkStreamReader::BkStreamReader(const BkKey* key, bk_content_sink out, void* ctx)
    : key_(key), out_(out), out_ctx_(ctx) {}

namespace {

// The thread's decryption context, its key schedule kept from one stream to the next as the
// writer's is (see encryption_start): a restore reads every block with the same data key, and
// for a small file the schedule costs more than its content's decryption. One reader of the
// thread holds it at a time; another reader alive meanwhile makes a context of its own.
struct DecryptSlot {
    CipherCtx cipher;
    BkKey scheduled;
    bool ready = false;
    bool busy = false;
};

DecryptSlot& decrypt_slot() {
    thread_local DecryptSlot slot;
    return slot;
}


// The count of padding bytes that a stream's final clear block ends with (PKCS #5); -1 when
// it ends with none, as when the key is wrong.
int padding_of(const unsigned char* block) {
    const int n = block[kBlock - 1];
    if (n == 0 || n > kBlock) return -1;
    for (int i = 0; i < n; ++i)
        if (block[kBlock - 1 - i] != n) return -1;
    return n;
}

// The reader's error for a content sink that failed with errno e.
int sink_failure(int e) {
    const bool full = e == ENOSPC || e == EDQUOT;
    YB_LOG(1, "%s", full ? "File system full" : "Error writing in the file");
    return full ? BK_ERR_DISK_FULL : BK_ERR_WRITE;
}

// The ciphertext of a piece; a multiple of the block, so that a piece starts on a block.
constexpr size_t kPiece = 256 * 1024;

// The buffers of pieces, kept for the thread's next stream as the writer's are (see
// WriterBuffers): taken afresh, each file of a few MB would fault in every page of some MiB of
// buffers and flush every core's TLB as they are unmapped.
std::vector<std::unique_ptr<unsigned char[]>>& spare_pieces() {
    thread_local std::vector<std::unique_ptr<unsigned char[]>> spare;
    return spare;
}

}  // namespace

int bk_decrypt_threads() {
    const unsigned cores = ybp_usable_cores();
    return cores <= 1 ? 0 : static_cast<int>(std::min(cores - 1, 4u));
}

// The content of one stream cut into pieces: the caller fills a piece with ciphertext and
// queues it once more ciphertext follows (the stream's last piece, which ends with the padding,
// is queued by finish); worker threads decrypt the queued pieces in place, each from the last
// cipher block of the piece before it; one more thread hands the clear pieces to the sink in
// the stream's order. Without threads (none could start, or the content fits in one piece) the
// caller decrypts and hands on each piece itself.
class BkStreamReader::Pieces {
public:
    Pieces(const BkKey& key, int threads, EVP_CIPHER_CTX* own, bk_content_sink out, void* ctx,
           const unsigned char* iv)
        : key_(key), workers_(threads), own_(own), out_(out), ctx_(ctx),
          max_pieces_(static_cast<size_t>(4 * threads + 4)) {
        memcpy(iv_, iv, kBlock);
    }
    ~Pieces() {
        stop();
        auto& spare = spare_pieces();
        for (auto& p : pieces_)
            if (spare.size() < max_pieces_) spare.push_back(std::move(p->bytes));
    }
    Pieces(const Pieces&) = delete;
    Pieces& operator=(const Pieces&) = delete;

    // False once the pieces failed (error() says why).
    bool feed(const unsigned char* bytes, size_t len) {
        while (len > 0) {
            if (!filling_ && !(filling_ = take_free())) return false;
            if (filling_->len == kPiece) {
                Piece* full = filling_;
                filling_ = nullptr;
                if (!queue(full, false)) return false;
                continue;
            }
            const size_t take = std::min(len, kPiece - filling_->len);
            memcpy(filling_->bytes.get() + filling_->len, bytes, take);
            filling_->len += take;
            bytes += take;
            len -= take;
        }
        std::lock_guard<std::mutex> l(m_);
        return error_ == 0;
    }

    // Queues the last piece and waits until every piece was handed on.
    bool finish() {
        if (!filling_ || filling_->len == 0 || filling_->len % kBlock != 0) {
            YB_LOG(1, "Error getting last encrypt block");
            set_error(BK_ERR_DECRYPT);
            stop();
            return false;
        }
        if (threads_.empty()) inline_ = true;
        Piece* last = filling_;
        filling_ = nullptr;
        bool ok = queue(last, true);
        if (ok) {
            std::unique_lock<std::mutex> l(m_);
            while (!ended_ && !error_)
                if (!help(l)) free_cv_.wait(l);
            ok = error_ == 0;
        }
        stop();
        return ok;
    }

    void stop() {
        {
            std::lock_guard<std::mutex> l(m_);
            stop_ = true;
        }
        work_cv_.notify_all();
        done_cv_.notify_all();
        free_cv_.notify_all();
        for (std::thread& t : threads_) t.join();
        threads_.clear();
    }

    int error() const {
        std::lock_guard<std::mutex> l(m_);
        return error_ ? error_ : BK_ERR_DECRYPT;
    }
    uint64_t delivered() const {
        std::lock_guard<std::mutex> l(m_);
        return delivered_;
    }

private:
    enum class State { Free, Filling, Queued, Working, Done };
    struct Piece {
        std::unique_ptr<unsigned char[]> bytes;
        size_t len = 0;
        unsigned char iv[kBlock] = {};
        uint64_t seq = 0;
        bool last = false;
        bool decrypted = false;
        State state = State::Free;
    };

    void set_error(int code) {
        std::lock_guard<std::mutex> l(m_);
        if (!error_) error_ = code;
    }

    // A piece to fill: a free one, a new one while there are fewer than the bound, else the
    // first to be freed. Null once the pieces failed.
    Piece* take_free() {
        std::unique_lock<std::mutex> l(m_);
        for (;;) {
            if (error_ || stop_) return nullptr;
            for (auto& p : pieces_) {
                if (p->state == State::Free) {
                    p->state = State::Filling;
                    p->len = 0;
                    return p.get();
                }
            }
            if (pieces_.size() < max_pieces_ || (inline_ && pieces_.empty())) {
                try {
                    auto p = std::make_unique<Piece>();
                    auto& spare = spare_pieces();
                    if (spare.empty()) {
                        p->bytes.reset(new unsigned char[kPiece]);
                    } else {
                        p->bytes = std::move(spare.back());
                        spare.pop_back();
                    }
                    pieces_.push_back(std::move(p));
                } catch (const std::bad_alloc&) {
                    if (!error_) error_ = BK_ERR_MEMORY;
                    return nullptr;
                }
                pieces_.back()->state = State::Filling;
                return pieces_.back().get();
            }
            free_cv_.wait(l);
        }
    }

    // Starts the workers and the thread that hands on; false when not all could start (those
    // that did are stopped again).
    bool start_threads() {
        try {
            for (int i = 0; i < workers_; ++i) threads_.emplace_back([this] { work(); });
            threads_.emplace_back([this] { hand_on(); });
        } catch (const std::system_error&) {
            stop();
            std::lock_guard<std::mutex> l(m_);
            stop_ = false;
            return false;
        }
        return true;
    }

    // Once the whole stream is received, the caller decrypts the first queued piece itself
    // (with its own context) rather than wait for the workers: its core would otherwise idle
    // at the end of every file while theirs are shared with the digest and the write. While
    // the stream is still coming in it only receives, which keeps the sender going. False when
    // no piece was queued. l holds m_, also on return.
    bool help(std::unique_lock<std::mutex>& l) {
        Piece* p = first_queued();
        if (!p) return false;
        decrypt_queued(own_, p, l);
        return true;
    }

    // Decrypts the queued piece p with c outside the lock l (held on entry and return), then
    // wakes the thread that hands on when p is the piece it waits for.
    void decrypt_queued(EVP_CIPHER_CTX* c, Piece* p, std::unique_lock<std::mutex>& l) {
        p->state = State::Working;
        l.unlock();
        const bool ok = decrypt(c, p);
        l.lock();
        p->decrypted = ok;
        p->state = State::Done;
        if (p->seq == next_out_) done_cv_.notify_one();
    }

    // The queued piece that comes first in the stream, or null; m_ held.
    Piece* first_queued() {
        Piece* p = nullptr;
        for (auto& q : pieces_)
            if (q->state == State::Queued && (!p || q->seq < p->seq)) p = q.get();
        return p;
    }

    bool queue(Piece* p, bool last) {
        memcpy(p->iv, iv_, kBlock);
        memcpy(iv_, p->bytes.get() + p->len - kBlock, kBlock);
        p->seq = next_seq_++;
        p->last = last;
        if (!inline_ && threads_.empty() && !start_threads()) inline_ = true;
        if (inline_) {
            p->decrypted = decrypt(own_, p);
            size_t len = 0;
            const int code = clear_out(p, &len);
            std::lock_guard<std::mutex> l(m_);
            p->state = State::Free;
            if (code) {
                if (!error_) error_ = code;
                return false;
            }
            delivered_ += len;
            ended_ = last;
            return true;
        }
        {
            std::lock_guard<std::mutex> l(m_);
            if (error_) return false;
            p->state = State::Queued;
        }
        work_cv_.notify_one();
        return true;
    }

    static bool decrypt(EVP_CIPHER_CTX* c, Piece* p) {
        int n = 0;
        return c && EVP_DecryptInit_ex(c, nullptr, nullptr, nullptr, p->iv) &&
               EVP_CIPHER_CTX_set_padding(c, 0) &&
               EVP_DecryptUpdate(c, p->bytes.get(), &n, p->bytes.get(),
                                 static_cast<int>(p->len)) &&
               static_cast<size_t>(n) == p->len;
    }

    // Hands a decrypted piece to the sink, the last one without its padding; 0, or the error.
    int clear_out(Piece* p, size_t* len) {
        *len = p->len;
        if (!p->decrypted) {
            YB_LOG(1, "Error decrypting data");
            return BK_ERR_DECRYPT;
        }
        if (p->last) {
            const int pad = padding_of(p->bytes.get() + p->len - kBlock);
            if (pad < 0) {
                YB_LOG(1, "Error getting last encrypt block");
                return BK_ERR_DECRYPT;
            }
            *len -= static_cast<size_t>(pad);
        }
        if (*len > 0 && !out_(ctx_, p->bytes.get(), *len)) return sink_failure(errno);
        return 0;
    }

    void work() {
        CipherCtx cipher;
        static const unsigned char zero[kBlock] = {};
        const EVP_CIPHER* bf = bk_cipher();
        EVP_CIPHER_CTX* c =
            bf && cipher.ctx && EVP_DecryptInit_ex(cipher.ctx, bf, nullptr, key_.bytes, zero)
                ? cipher.ctx
                : nullptr;
        std::unique_lock<std::mutex> l(m_);
        for (;;) {
            Piece* p = nullptr;
            work_cv_.wait(l, [&] { return stop_ || (p = first_queued()); });
            if (stop_) return;
            decrypt_queued(c, p, l);
        }
    }

    void hand_on() {
        std::unique_lock<std::mutex> l(m_);
        for (;;) {
            Piece* p = nullptr;
            done_cv_.wait(l, [&] {
                for (auto& q : pieces_)
                    if (q->state == State::Done && q->seq == next_out_) p = q.get();
                return stop_ || p;
            });
            if (stop_) return;
            l.unlock();
            size_t len = 0;
            const int code = clear_out(p, &len);
            l.lock();
            if (code) {
                if (!error_) error_ = code;
                free_cv_.notify_all();
                return;
            }
            delivered_ += len;
            p->state = State::Free;
            ++next_out_;
            ended_ = p->last;
            free_cv_.notify_all();
        }
    }

    const BkKey key_;
    const int workers_;
    EVP_CIPHER_CTX* const own_;  // the caller's context, its key scheduled
    const bk_content_sink out_;
    void* const ctx_;
    const size_t max_pieces_;
    // The caller's: the cipher block that the next piece decrypts from, the piece it fills.
    unsigned char iv_[kBlock];
    Piece* filling_ = nullptr;
    uint64_t next_seq_ = 0;
    bool inline_ = false;
    std::vector<std::thread> threads_;

    mutable std::mutex m_;
    std::condition_variable work_cv_;  // a piece queued
    std::condition_variable done_cv_;  // the piece to hand on next is decrypted
    std::condition_variable free_cv_;  // a piece freed, the last handed on, or a failure
    std::vector<std::unique_ptr<Piece>> pieces_;
    uint64_t next_out_ = 0;
    uint64_t delivered_ = 0;
    int error_ = 0;
    bool stop_ = false;
    bool ended_ = false;
};

BkStreamReader::~BkStreamReader() {
    pieces_.reset();
    if (ctx_shared_)
        decrypt_slot().busy = false;
    else
        EVP_CIPHER_CTX_free(ctx_);
}

bool BkStreamReader::fail(int code) {
    if (!error_) error_ = code;
    done_ = true;
    return false;
}

bool BkStreamReader::feed(const unsigned char* bytes, size_t len) {
    if (done_) return fail(error_ ? error_ : BK_ERR_SHAPE);
    if (!ctx_) return plain(bytes, len);
    if (pieces_ || (threads_ > 0 && content_mode_)) return parallel(bytes, len);
    if (!decrypt(bytes, len, &decrypted_)) {
        YB_LOG(1, "Error decrypting data");
        return fail(BK_ERR_DECRYPT);
    }
    return plain(decrypted_.data(), decrypted_.size());
}

// Decrypts the whole blocks of carry_ and bytes but the last one, which stays in carry_ with
// any partial block after it.
bool BkStreamReader::decrypt(const unsigned char* bytes, size_t len,
                             std::vector<unsigned char>* out) {
    const bool joined = !carry_.empty();
    if (joined) carry_.insert(carry_.end(), bytes, bytes + len);
    const unsigned char* src = joined ? carry_.data() : bytes;
    const size_t total = joined ? carry_.size() : len;
    const size_t keep = total % kBlock ? total % kBlock : std::min(total, size_t{kBlock});
    const size_t todo = total - keep;
    out->resize(todo);
    if (todo > 0) {
        int n = 0;
        if (todo > static_cast<size_t>(INT_MAX) ||
            !EVP_DecryptUpdate(ctx_, out->data(), &n, src, static_cast<int>(todo)) ||
            static_cast<size_t>(n) != todo)
            return false;
        memcpy(iv_, src + todo - kBlock, kBlock);
    }
    if (joined)
        carry_.erase(carry_.begin(), carry_.begin() + static_cast<ptrdiff_t>(todo));
    else
        carry_.assign(src + todo, src + total);
    return true;
}

// The content from here on goes through the pieces: what was decrypted on the caller's thread
// is handed on first, then the ciphertext kept back.
bool BkStreamReader::parallel(const unsigned char* bytes, size_t len) {
    if (!pieces_) {
        if (!flush_content()) return false;
        try {
            pieces_ = std::make_unique<Pieces>(*key_, threads_, ctx_, out_, out_ctx_, iv_);
        } catch (const std::bad_alloc&) {
            return fail(BK_ERR_MEMORY);
        }
        std::vector<unsigned char> kept;
        kept.swap(carry_);
        if (!kept.empty() && !parallel(kept.data(), kept.size())) return false;
    }
    if (pieces_->feed(bytes, len)) return true;
    pieces_->stop();
    return fail(pieces_->error());
}

void BkStreamReader::stop() {
    if (pieces_) pieces_->stop();
}

bool BkStreamReader::plain(const unsigned char* bytes, size_t len) {
    if (content_mode_) return write_content(bytes, len);
    header_.append(reinterpret_cast<const char*>(bytes), len);
    return parse_header(false);
}

// Pairs are taken while whole ones lie in the header text; the rest waits for more bytes.
bool BkStreamReader::parse_header(bool at_end) {
    size_t pos = 0;
    while (!content_mode_ && pos < header_.size()) {
        const std::string& h = header_;
        if (h[pos] != '"' && pos == 0 && pairs_.empty() && !ctx_ && key_ && !at_end &&
            h.size() <= static_cast<size_t>(kBlock)) {
            break;  // perhaps the lone cipher block of a stream without parts: see finish
        }
        if (h[pos] != '"') {
            YB_LOG(1, "Aborting restore: no pair at header byte %zu", pos);
            return fail(BK_ERR_DECRYPT);
        }
        size_t kq = h.find('"', pos + 1);
        bool bad = false, partial = false;
        size_t vs = 0, ve = 0;
        if (kq == std::string::npos) {
            bad = h.size() - pos > kKeyMax + 1;
            partial = true;
        } else if (kq - pos - 1 > kKeyMax) {
            bad = true;
        } else if (h.size() <= kq + 1) {
            partial = true;
        } else if (h[kq + 1] != ' ') {
            bad = true;
        } else {
            vs = kq + 2;
            ve = h.find(' ', vs);
            if (ve == std::string::npos) {
                bad = h.size() - vs > kValueMax;
                partial = true;
            } else {
                bad = ve == vs || ve - vs > kValueMax;
            }
        }
        if (bad) {
            YB_LOG(1, "Aborting restore: bad pair at header byte %zu", pos);
            return fail(BK_ERR_DECRYPT);
        }
        if (partial) break;  // not whole yet
        std::string key = h.substr(pos + 1, kq - pos - 1);
        std::string value = h.substr(vs, ve - vs);
        pos = ve + 1;
        if (require_cipher_ && !ctx_ && (key != "t_blockt" || content_mode_)) {
            YB_LOG(1, "Aborting restore: a clear stream where an encrypted one is required");
            return fail(BK_ERR_CLEAR);
        }
        if (key == "t_blockt" && !ctx_ && !content_mode_) {
            if (!take_pair(key, value)) return false;
            if (require_cipher_ && !want_cipher_) {
                YB_LOG(1, "Aborting restore: a clear stream where an encrypted one is required");
                return fail(BK_ERR_CLEAR);
            }
            if (want_cipher_) {
                // The rest of the header text is ciphertext.
                header_.erase(0, pos);
                header_used_ += pos;
                pos = 0;
                if (!start_cipher()) return false;
            }
            continue;
        }
        if (!take_pair(key, value)) return false;
        if (content_mode_) {
            std::string rest = header_.substr(pos);
            header_.clear();
            return write_content(bytes_of(rest), rest.size());
        }
    }
    header_.erase(0, pos);
    header_used_ += pos;
    if (header_used_ + header_.size() > BK_HEADER_MAX) {
        YB_LOG(1, "Aborting restore: header over %d bytes", BK_HEADER_MAX);
        return fail(BK_ERR_DECRYPT);
    }
    if (at_end && !header_.empty()) {
        YB_LOG(1, "Aborting restore: %zu bytes of an unfinished pair", header_.size());
        return fail(BK_ERR_DECRYPT);
    }
    return true;
}

bool BkStreamReader::take_pair(const std::string& key, const std::string& value) {
    static const char* const known[] = {"t_blockt", "t_vmaj",   "t_vmin",   "st_mode",
                                        "st_atime", "st_mtime", "st_ctime", "st_uid",
                                        "st_gid",   "st_size",  "t_cend",   "t_fend"};
    bool is_known = false;
    for (const char* k : known) is_known = is_known || key == k;
    if (!is_known) {
        YB_LOG(3, "Unknown key '%s' ignored", key.c_str());
        return true;
    }
    const char* p = value.c_str();
    if (*p == '-') ++p;
    if (!*p || strspn(p, "0123456789") != strlen(p) || strlen(p) > 20) {
        YB_LOG(1, "Aborting restore: value '%s' of %s", value.c_str(), key.c_str());
        return fail(BK_ERR_DECRYPT);
    }
    errno = 0;
    long long v = strtoll(value.c_str(), nullptr, 10);
    if (errno == ERANGE) return fail(BK_ERR_DECRYPT);
    // The record's fields are 16 and 32 bits wide; values wrap as the C readers' do.
    if (key == "t_blockt") {
        v = static_cast<int32_t>(v);
        want_cipher_ = (v & BK_FLAG_ENCRYPTED) != 0;
    } else if (key == "t_vmaj" || key == "t_vmin") {
        v = static_cast<int32_t>(v);
        if (key == "t_vmin") minor_ = v;
        YB_LOG(5, "Version %s: %lld", key == "t_vmaj" ? "major" : "minor", v);
    } else if (key == "st_mode") {
        v = st_.mode = static_cast<uint16_t>(v);
    } else if (key == "st_uid") {
        v = st_.uid = static_cast<uint16_t>(v);
    } else if (key == "st_gid") {
        v = st_.gid = static_cast<uint16_t>(v);
    } else if (key == "st_atime") {
        v = st_.atime = static_cast<int32_t>(v);
    } else if (key == "st_mtime") {
        v = st_.mtime = static_cast<int32_t>(v);
    } else if (key == "st_ctime") {
        v = st_.ctime = static_cast<int32_t>(v);
    } else if (key == "st_size") {
        v = st_.size = static_cast<int32_t>(v);
    } else if (key == "t_fend") {
        if (!out_) {
            YB_LOG(1, "Got data block but file not opened");
            return fail(BK_ERR_NO_OUTPUT);
        }
        content_mode_ = true;
    }
    pairs_.emplace_back(key, v);
    return true;
}

// Starts decryption and replaces the header text (ciphertext) by what it decrypts to.
bool BkStreamReader::start_cipher() {
    static const unsigned char iv[kBlock] = {};
    const EVP_CIPHER* bf = bk_cipher();
    DecryptSlot& slot = decrypt_slot();
    bool started = false;
    if (key_ && bf && slot.cipher.ctx && !slot.busy) {
        // The same key starts over with the zero IV and empty buffers on the kept schedule.
        const bool same =
            slot.ready && memcmp(slot.scheduled.bytes, key_->bytes, sizeof key_->bytes) == 0;
        slot.ready = false;
        started = same ? EVP_DecryptInit_ex(slot.cipher.ctx, nullptr, nullptr, nullptr, iv)
                       : EVP_DecryptInit_ex(slot.cipher.ctx, bf, nullptr, key_->bytes, iv);
        if (started) {
            slot.scheduled = *key_;
            slot.ready = true;
            slot.busy = true;
            ctx_ = slot.cipher.ctx;
            ctx_shared_ = true;
        }
    } else if (key_ && bf) {
        ctx_ = EVP_CIPHER_CTX_new();
        started = ctx_ && EVP_DecryptInit_ex(ctx_, bf, nullptr, key_->bytes, iv);
    }
    // The padding is checked here, on the final block that decrypt() keeps back.
    if (started) started = EVP_CIPHER_CTX_set_padding(ctx_, 0) == 1;
    if (!started) {
        YB_LOG(1, "DecryptInit: Bad initialisation");
        return fail(BK_ERR_DECRYPT);
    }
    std::string cipher;
    cipher.swap(header_);
    carry_.clear();
    memset(iv_, 0, sizeof iv_);
    std::vector<unsigned char> text;
    if (!decrypt(bytes_of(cipher), cipher.size(), &text)) {
        YB_LOG(1, "Error decrypting data");
        return fail(BK_ERR_DECRYPT);
    }
    header_.assign(reinterpret_cast<const char*>(text.data()), text.size());
    return true;
}

bool BkStreamReader::write_content(const unsigned char* bytes, size_t len) {
    while (len > 0) {
        size_t take = std::min(len, kContentBuf - buf_.size());
        buf_.insert(buf_.end(), bytes, bytes + take);
        bytes += take;
        len -= take;
        if (buf_.size() == kContentBuf && !flush_content()) return false;
    }
    return true;
}

bool BkStreamReader::flush_content() {
    if (buf_.empty()) return true;
    if (!out_(out_ctx_, buf_.data(), buf_.size())) return fail(sink_failure(errno));
    content_ += buf_.size();
    buf_.clear();
    return true;
}

bool BkStreamReader::finish() {
    if (done_) return fail(error_ ? error_ : BK_ERR_SHAPE);
    // A stream without any clear pair and of one cipher block is the encrypted stream of a
    // component that has no part (a link): it must decrypt to nothing.
    if (!ctx_ && !content_mode_ && header_used_ == 0 && header_.size() == kBlock &&
        header_[0] != '"' && key_) {
        if (!start_cipher()) return false;
        if (!header_.empty()) return fail(BK_ERR_DECRYPT);
    }
    if (pieces_) {
        const bool ok = pieces_->finish();
        content_ += pieces_->delivered();
        if (!ok) return fail(pieces_->error());
        done_ = true;
        return true;
    }
    if (ctx_) {
        // The final block: whole, and ending with its padding.
        unsigned char last[kBlock];
        int n = 0;
        const int pad =
            carry_.size() == kBlock && EVP_DecryptUpdate(ctx_, last, &n, carry_.data(), kBlock) &&
                    n == kBlock
                ? padding_of(last)
                : -1;
        if (pad < 0) {
            YB_LOG(1, "Error getting last encrypt block");
            return fail(BK_ERR_DECRYPT);
        }
        carry_.clear();
        if (!plain(last, static_cast<size_t>(kBlock - pad))) return false;
    }
    if (!content_mode_ && !parse_header(true)) return false;
    if (require_cipher_ && !ctx_) {
        YB_LOG(1, "Aborting restore: a clear stream where an encrypted one is required");
        return fail(BK_ERR_CLEAR);
    }
    if (!flush_content()) return false;
    done_ = true;
    return true;
}
