/*
 * Computes message digests through OpenSSL's EVP interface, either step by step or in one call.
 * Step by step, digest_init gives a context, digest_add_block feeds it any number of times,
 * digest_final writes the result and digest_free must still release it. The one-call functions
 * keep their context in a local owner: digest_block hashes memory, digest_stream hashes a
 * descriptor through a 64 KiB buffer, and digest_filename opens a path and hands the descriptor to
 * digest_stream. No state is shared between calls.
 */
#include "yb_digest.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "yb_file.h"
#include "yb_log.h"
#include "yb_mem.h"

namespace {

// Lets the one-call functions return from any point without leaking the context. The context of
// digest_init outlives its call, so it is a plain pointer that digest_free releases.
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// The algorithm of that name, or NULL after the level-1 line.
const EVP_MD* lookup(const char* name, const char* caller) {
    // The descriptor found belongs to OpenSSL and is not to be freed. The caller's name is passed
    // in so that the log line appears under the public function.
    const EVP_MD* md = EVP_get_digestbyname(name);
    if (!md) YB_LOG_AS(caller, 1, "'%s' is not a valid algorithm", name);
    return md;
}

}  // namespace

yb_digest* digest_init(const char* algorithm) {
    YB_LOG(8, "Entering");
    if (!algorithm) {
        YB_BADEND(3);
        return nullptr;
    }
    auto* d = static_cast<yb_digest*>(yb_malloc(sizeof(yb_digest)));
    if (!d) {
        YB_LOG(1, "Can't allocate new digest struct");
        YB_FAILLINE();
        return nullptr;
    }
    d->md = lookup(algorithm, __func__);
    // An unknown name leaves mdctx NULL, so the one test below covers a bad name, lack of memory
    // and a failed start; EVP_MD_CTX_free accepts NULL.
    d->mdctx = d->md ? EVP_MD_CTX_new() : nullptr;
    if (!d->mdctx || EVP_DigestInit_ex(d->mdctx, d->md, nullptr) != 1) {
        EVP_MD_CTX_free(d->mdctx);
        yb_free(d);
        YB_BADEND(3);
        return nullptr;
    }
    YB_LOG(8, "Normal end");
    return d;
}

int digest_add_block(yb_digest* ctx, const void* data, int length) {
    YB_LOG(9, "Entering");
    // NULL data is accepted with length 0 and adds nothing. A negative length must stop here,
    // because the cast to size_t would turn it into a huge one.
    if (!ctx || length < 0 || (!data && length > 0)) {
        YB_BADEND(3);
        return 0;
    }
    if (EVP_DigestUpdate(ctx->mdctx, data, static_cast<size_t>(length)) != 1) {
        YB_BADEND(3);
        return 0;
    }
    YB_LOG(9, "Normal end");
    return 1;
}

int digest_final(yb_digest* ctx, unsigned char* out, unsigned int* outlen) {
    YB_LOG(8, "Entering");
    if (!ctx || !out || !outlen) {
        YB_BADEND(3);
        return 0;
    }
    // Once finished, the context takes no more data; what remains is to pass it to digest_free.
    int r = EVP_DigestFinal_ex(ctx->mdctx, out, outlen);
    if (r != 1) {
        YB_BADEND(3);
        return r;
    }
    YB_LOG(8, "Normal end");
    return r;
}

int digest_free(yb_digest* ctx) {
    YB_LOG(8, "Entering");
    if (!ctx) {
        YB_BADEND(3);
        return 0;
    }
    EVP_MD_CTX_free(ctx->mdctx);
    yb_free(ctx);
    YB_LOG(8, "Normal end");
    return 1;
}

int digest_block(const void* data, int length, unsigned char* out, unsigned int* outlen,
                 const char* algorithm) {
    YB_LOG(8, "Entering");
    // Unlike digest_add_block, NULL data is refused here even when length is 0.
    if (!data || !out || !outlen || !algorithm || length < 0) {
        YB_BADEND(3);
        return 0;
    }
    const EVP_MD* md = lookup(algorithm, __func__);
    MdCtx ctx(md ? EVP_MD_CTX_new() : nullptr);
    // The order matters: the && and || chain stops at the first failure, so no step runs on a
    // context that is missing or not started.
    if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), data, static_cast<size_t>(length)) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), out, outlen) != 1) {
        YB_BADEND(3);
        return 0;
    }
    YB_LOG(8, "Normal end");
    return 1;
}

int digest_stream(int fd, unsigned char* out, unsigned int* outlen, uint64_t max,
                  const char* algorithm) {
    YB_LOG(8, "Entering");
    if (fd < 0 || !out || !outlen || !algorithm) {
        YB_BADEND(3);
        return 0;
    }
    const EVP_MD* md = lookup(algorithm, __func__);
    MdCtx ctx(md ? EVP_MD_CTX_new() : nullptr);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) {
        YB_BADEND(3);
        return 0;
    }
    // Reads of 64 KiB: a large file costs one system call per 64 KiB rather than per 4 KiB
    // (on a sparse file of 4 GiB the calls, not the digest, took most of the time).
    std::vector<unsigned char> block(64 * 1024);
    unsigned char* const buf = block.data();
    const size_t bufsize = block.size();
    size_t filled = 0;
    uint64_t total = 0;
    for (;;) {
        // want is never 0, since a full buffer is emptied and the limit leaves the loop; a read of
        // 0 bytes therefore means the end of the file. With max 100000 and full reads, the first
        // asks for 65536 bytes and the second for 34464.
        size_t want = bufsize - filled;
        if (max && max - total < want) want = static_cast<size_t>(max - total);
        ssize_t n = read(fd, buf + filled, want);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) break;
        if (n < 0) {
            // A read error is not the end of the file: a digest of the bytes before it would
            // pass for the file's.
            const int e = errno;
            YB_LOG(1, "Can't read the data to digest: %s", strerror(e));
            YB_BADEND(3);
            errno = e;
            return 0;
        }
        // Short reads, as from a pipe, pile up in the buffer until it is full or the limit is
        // reached.
        filled += static_cast<size_t>(n);
        total += static_cast<uint64_t>(n);
        bool at_max = max && total >= max;
        if (filled == bufsize || at_max) {
            EVP_DigestUpdate(ctx.get(), buf, filled);
            filled = 0;
            if (at_max) break;
        }
    }
    // The end of the file usually leaves a partly filled buffer, which still has to be counted.
    if (filled) EVP_DigestUpdate(ctx.get(), buf, filled);
    if (EVP_DigestFinal_ex(ctx.get(), out, outlen) != 1) {
        YB_BADEND(3);
        return 0;
    }
    YB_LOG(8, "Normal end");
    return 1;
}

int digest_filename(const char* path, unsigned char* out, unsigned int* outlen, uint64_t max,
                    const char* algorithm) {
    YB_LOG(8, "Entering");
    if (!path) {
        YB_BADEND(3);
        return 0;
    }
    int fd = nt_fopen(path, YB_GENERIC_READ, YB_FILE_SHARE_READ,
                      YB_NTF_OPEN_EXISTING | YB_NTF_SEQUENTIAL);
    if (fd < 0) {
        // errno is saved before logging, which may change it, and restored for the caller.
        const int e = errno;
        YB_LOG(1, "Can't open file %s: %s", path, strerror(e));
        YB_FAILLINE();
        errno = e;
        return 0;
    }
    int r = digest_stream(fd, out, outlen, max, algorithm);
    // Taken at once, because both the log line and close can overwrite the reason left by
    // digest_stream. The descriptor is closed on success and on failure alike.
    const int e = errno;
    if (!r) YB_LOG(1, "Can't stream the file: %s", strerror(e));
    close(fd);
    if (!r) {
        YB_BADEND(3);
        errno = e;
        return 0;
    }
    YB_LOG(8, "Normal end");
    return 1;
}
