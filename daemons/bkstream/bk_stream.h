// The backup stream: how one component (a file or a folder) is stored on a storage node.
//
// A stream is a run of header pairs ('"' key '"' ' ' decimal ' ', no separator between pairs)
// followed by the file's bytes. The first pair, t_blockt, gives the block type: the content flag
// (1 attributes only, 2 content only, 3 both) plus 8 when the rest of the stream (the other
// pairs and the content) is one Blowfish-CBC ciphertext (zero IV, PKCS #5 padding). The stream
// has no length field or end marker: it ends where the stored bytes end.
//
// The writer hands each value that the storage node is to receive to a sink, in the cut that the
// node's transaction expects (header; one value per 65408-byte chunk; closing value). The reader
// takes the values back in any cut and rebuilds the attributes and the content. Neither knows the
// transport.
#pragma once
#include <openssl/evp.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "yb_digest.h"

// Error codes of the stream, as the workers report them.
enum {
    BK_ERR_SEND = 2,         // a value could not be handed on
    BK_ERR_SHAPE = 3,        // an answer of unexpected shape
    BK_ERR_SOURCE = 4,       // the component is missing or its file cannot be read
    BK_ERR_DISK_FULL = 7,    // the output file's disk is full
    BK_ERR_WRITE = 10,       // any other write error on the output file
    BK_ERR_DECRYPT = 13,     // decryption failed, or a header pair could not be parsed
    BK_ERR_ENCRYPT = 14,     // encryption could not start or finish
    BK_ERR_MEMORY = 15,
    BK_ERR_DIGEST = 16,      // the MD5 digest could not be started
    BK_ERR_CLEAR = 18,       // a clear stream where an encrypted one is required
    BK_ERR_NO_OUTPUT = 19,   // content arrived while no output file is open
};

enum {
    BK_FLAG_COSMETIC = 1,
    BK_FLAG_CONTENT = 2,
    BK_FLAG_BOTH = 3,
    BK_FLAG_ENCRYPTED = 8,
    BK_STREAM_MAJOR = 1,
    BK_STREAM_MINOR = 3,
    // From this minor version on, st_mode holds the permission bits beside the type (see BkStat).
    BK_STREAM_MINOR_PERM = 3,
    // The writer reads the file in chunks of this size.
    BK_CHUNK = 65408,
    // Largest header text, clear or decrypted, that the reader gathers.
    BK_HEADER_MAX = 61440,
    // Largest value that a storage node sends back.
    BK_NODE_VALUE = 65436,
    // st_mode types of the stat record, and the type bits of a mode.
    BK_MODE_DIR = 0x4000,
    BK_MODE_FILE = 0x8000,
    BK_MODE_TYPE = 0xF000,
};

// The attributes that the cosmetic block carries. uid and gid are always 0.
//
// mode: the type (BK_MODE_DIR, BK_MODE_FILE, or another type, of which no part is written),
// and, in streams of minor version 3 and later, the permission bits (07777) of a folder or a
// file. Streams of minor version 2 carry the type alone. The permission bits sit where the stat
// record has always kept them, so a reader of version 2, which takes only the owner-write bit
// 0x80 of st_mode (clear: the read-only attribute), reads them as the same attribute.
struct BkStat {
    uint16_t mode = 0;
    int32_t atime = 0;
    int32_t mtime = 0;
    int32_t ctime = 0;  // creation time
    uint16_t uid = 0;
    uint16_t gid = 0;
    int32_t size = 0;   // low 32 bits of the size; 0 for a folder
};

// The data key: the first 16 bytes of the key file (missing bytes zero).
struct BkKey {
    unsigned char bytes[16] = {};
};

inline bool bk_mode_is_dir(uint16_t mode) {
    return (mode & BK_MODE_TYPE) == BK_MODE_DIR;
}
inline bool bk_mode_is_file(uint16_t mode) {
    return (mode & BK_MODE_TYPE) == BK_MODE_FILE;
}

// Fills st from the component at path (not following a final link): type and, for a folder or
// a file, permission bits; times, low 32 bits of the size (0 for a folder). False when the path
// does not exist; *size64 (when given) gets the full size.
bool bk_stat(const char* path, BkStat* st, int64_t* size64);

// Blowfish-CBC from the cipher library, the legacy and default providers loaded once per
// process; null when they cannot be loaded (the caller must then refuse to encrypt).
const EVP_CIPHER* bk_cipher();

// Receives one value of the stream; last is set on the closing value (which may be empty).
// Nonzero when the value was handed on.
using bk_sink = int (*)(void* ctx, const unsigned char* bytes, size_t len, int last);

struct BkWriteResult {
    uint64_t datasize = 0;  // every byte handed to the sink
    std::string checksum;   // MD5 of the content, 32 lowercase digits; empty without content
    int error = 0;
    int read_errno = 0;     // with BK_ERR_SOURCE: why the read of the file failed
};

// Writes the stream of one component. key null writes it in clear. fd is the open file when
// the component is a regular file whose content is sent (flag 2 or 3), else -1. Returns true
// once the closing value is handed on. On failure result->error is set; with BK_ERR_SOURCE (a
// read of the file failed) the closing value has not been sent, so that the caller can end the
// transaction with a failure row instead.
bool bk_stream_write(const BkKey* key, int flag, const BkStat& st, int fd, bk_sink sink,
                     void* ctx, BkWriteResult* result);

// Receives the content bytes that the reader releases; nonzero when they were all stored.
// errno tells why not.
using bk_content_sink = int (*)(void* ctx, const unsigned char* bytes, size_t len);

// The threads a reader should decrypt a large stream's content on beside its caller's: one
// fewer than the cores the process may run on, for the caller's thread that receives the stream (it and the thread
// that writes the content mostly wait on the network and the disk), and four at most, which
// leaves the rest of the system its cores and is already as fast as the in-order digest and
// write can take (some 500 MB/s). 0 on a single core.
int bk_decrypt_threads();

// The reader of one stream. Feed each value as it arrives, then finish. The attributes are
// filled from the known pairs; unknown pairs are skipped. Header text may span values (up to
// BK_HEADER_MAX bytes), so any cut of the stream reads the same.
class BkStreamReader {
public:
    // key: the data key used when the stream says it is encrypted (null: such a stream fails).
    // out: where content goes; null makes content an error (BK_ERR_NO_OUTPUT).
    BkStreamReader(const BkKey* key, bk_content_sink out, void* ctx);
    ~BkStreamReader();
    BkStreamReader(const BkStreamReader&) = delete;
    BkStreamReader& operator=(const BkStreamReader&) = delete;

    // Refuses a stream that is not encrypted (BK_ERR_CLEAR): a host that holds its data key
    // takes no clear content that anyone could have put in place of its own.
    void require_encryption() { require_cipher_ = true; }
    // Decrypts the content of an encrypted stream on up to threads threads (0: on the
    // caller's). Once content follows the header, the ciphertext is cut into pieces of a few
    // hundred KiB; CBC decrypts each piece from the previous piece's last cipher block alone,
    // so pieces are decrypted at once on several threads (and by finish(), on the caller's
    // while it waits for the last ones) and handed to the sink in order, one call at a time,
    // from one other thread. A few pieces are in flight at most, whatever the
    // stream's size. The sink is never called once finish(), stop() or a failed feed() has
    // returned.
    void decrypt_in_parallel(int threads) { threads_ = threads; }
    // Stops decryption under way; content not yet handed to the sink is dropped. Call it
    // before the sink's state is touched when the stream was abandoned between feed() and
    // finish().
    void stop();
    // False on failure (error() tells why); later calls then fail at once.
    bool feed(const unsigned char* bytes, size_t len);
    // The end of the stream: the cipher's final step, what remains of the header parsed.
    bool finish();

    int error() const { return error_; }
    const BkStat& stat() const { return st_; }
    bool encrypted() const { return ctx_ != nullptr; }
    bool in_content() const { return content_mode_; }
    // stat().mode holds permission bits (the stream's minor version is 3 or later); else it
    // holds the type alone, as every stream written before did.
    bool mode_has_permissions() const { return minor_ >= BK_STREAM_MINOR_PERM; }
    uint64_t content_bytes() const { return content_; }
    // The pairs read, in order, known keys only, with their values as read.
    const std::vector<std::pair<std::string, long long>>& pairs() const { return pairs_; }

    class Pieces;  // the decryption of content on several threads

private:
    bool fail(int code);
    bool decrypt(const unsigned char* bytes, size_t len, std::vector<unsigned char>* out);
    bool parallel(const unsigned char* bytes, size_t len);
    bool plain(const unsigned char* bytes, size_t len);
    bool parse_header(bool at_end);
    bool take_pair(const std::string& key, const std::string& value);
    bool start_cipher();
    bool write_content(const unsigned char* bytes, size_t len);
    bool flush_content();

    const BkKey* key_;
    bk_content_sink out_;
    void* out_ctx_;
    EVP_CIPHER_CTX* ctx_ = nullptr;
    bool ctx_shared_ = false;  // ctx_ is the thread's kept context (see start_cipher)
    bool want_cipher_ = false;
    bool require_cipher_ = false;
    bool content_mode_ = false;
    bool done_ = false;
    int error_ = 0;
    std::string header_;  // header text not parsed yet
    size_t header_used_ = 0;  // header text parsed
    std::vector<unsigned char> buf_;       // content waiting to be written
    std::vector<unsigned char> decrypted_;
    // Ciphertext not decrypted yet: a partial block, and the last whole block, which is kept
    // back since the stream's final block carries the padding.
    std::vector<unsigned char> carry_;
    unsigned char iv_[8] = {};  // the last cipher block decrypted
    int threads_ = 0;
    std::unique_ptr<Pieces> pieces_;
    uint64_t content_ = 0;
    long long minor_ = 0;  // the t_vmin read, 0 before
    BkStat st_;
    std::vector<std::pair<std::string, long long>> pairs_;
};

// A file's digest taken on a second thread beside the cipher, one chunk at a time, in order:
// add() first waits until the digest has taken the previous chunk, whose buffer the caller
// reuses only after the next add(). A chunk given while no thread runs and with no more to
// follow (a file that ends within its first chunk) is digested on the caller's thread, so that
// a small file starts no thread. The destructor waits for the last chunk: destroy it before
// reading the digest.
class BkDigestAlongside {
public:
    explicit BkDigestAlongside(yb_digest* md) : md_(md) {}
    ~BkDigestAlongside();
    BkDigestAlongside(const BkDigestAlongside&) = delete;
    BkDigestAlongside& operator=(const BkDigestAlongside&) = delete;
    // more: further chunks may follow.
    void add(const unsigned char* bytes, size_t len, bool more);

private:
    void run();

    yb_digest* md_;
    std::thread thread_;
    std::mutex m_;
    std::condition_variable cv_;
    const unsigned char* bytes_ = nullptr;
    size_t len_ = 0;
    bool busy_ = false, stop_ = false;
};
