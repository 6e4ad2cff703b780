// Message digests chosen by their OpenSSL name ("md5", "sha1"): an incremental context, a
// memory block, and an open file or a named file, optionally limited to its first bytes.
// Digests are raw bytes; callers that need text use yb_convert_block2string.
#pragma once
#include <openssl/evp.h>

#include <cstdint>

// Context of an incremental digest, from digest_init, released with digest_free.
typedef struct yb_digest {
    EVP_MD_CTX* mdctx;
    const EVP_MD* md;
} YB_DIGEST;

// A context ready for data; NULL for a NULL or unknown name.
yb_digest* digest_init(const char* algorithm);
// Feeds length bytes; 1, or 0 for a NULL context or a bad block.
int digest_add_block(yb_digest* ctx, const void* data, int length);
// Finishes into out (EVP_MAX_MD_SIZE bytes) and stores the digest length; OpenSSL's result.
// The context is not released.
int digest_final(yb_digest* ctx, unsigned char* out, unsigned int* outlen);
int digest_free(yb_digest* ctx);

// One-shot digest of a block; 0 on a NULL argument or an unknown name.
int digest_block(const void* data, int length, unsigned char* out, unsigned int* outlen,
                 const char* algorithm);
// Digest of the bytes of an open file descriptor from its current position: all of them when
// max is 0, else at most max. 1; 0 on a bad argument or a read error (an interrupted read is
// resumed), errno then telling the read's reason. The descriptor stays open, positioned after
// the last byte read.
int digest_stream(int fd, unsigned char* out, unsigned int* outlen, uint64_t max,
                  const char* algorithm);
// Same for the file at a UTF-8 path; 0 with errno set when it cannot be opened or read.
int digest_filename(const char* path, unsigned char* out, unsigned int* outlen, uint64_t max,
                    const char* algorithm);
