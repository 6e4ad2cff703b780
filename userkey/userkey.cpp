/*
 * Derives a content key from a pass phrase, keeps it in a key file, and makes and checks the
 * reference text that proves a key. Encryption and decryption share one routine, run_cipher, so
 * both use the same cipher, IV and padding. A reference is made by generating a key string,
 * encrypting it and turning it into hexadecimal; the proof runs those steps backwards and ends at
 * the MD5 check. The functions share no mutable state, and buffers that held keys or decrypted
 * text are wiped before they are freed on the failure paths of run_cipher and key_generate.
 */
#include "userkey.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <memory>

#include "dv_cryptkey.h"
#include "yb_convert.h"
#include "yb_digest.h"
#include "yb_file.h"
#include "yb_log.h"
#include "yb_mem.h"

namespace {

// Holds the 144-byte key string and leaves 17 zero bytes behind it.
constexpr int kStringBuffer = 161;
constexpr int kKeyBuffer = 24;
// Serves both as the most that padding can add and as the length of the IV.
constexpr int kBlock = 8;

// Lets unique_ptr free the context on every return path of run_cipher.
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// Encrypts (enc 1) or decrypts (enc 0) in one update and the final step.
unsigned char* run_cipher(int enc, const unsigned char* in, int inlen, const unsigned char* key,
                          int* outlen) {
    if (enc)
        YB_LOG(1, "Enterring str_len %d", inlen);
    else
        YB_LOG(1, "Enterring for %d bytes", inlen);
    if (!in || inlen <= 0 || !key || !outlen) {
        YB_BADEND(1);
        return nullptr;
    }
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    // Room for the padded ciphertext (one whole block added at most) and the zero byte after
    // it; decryption never yields more than it receives.
    size_t size = static_cast<size_t>(inlen) * 2;
    size_t needed = static_cast<size_t>(inlen) + kBlock + 1;
    // Doubling alone is too small for short inputs: 3 bytes give 6 but need 12, while 144 bytes
    // give 288 and need only 153.
    if (size < needed) size = needed;
    auto* out = static_cast<unsigned char*>(yb_malloc(size));
    if (!ctx || !out) {
        yb_free(out);
        YB_BADEND(1);
        return nullptr;
    }
    memset(out, 0, size);
    // Both directions must start from the same IV, or the first 8 bytes would not decrypt to what
    // was encrypted.
    static const unsigned char iv[kBlock] = {};
    const EVP_CIPHER* bf = dorv_cryptkey_cipher();
    // A failed decryption may leave plaintext in the buffer, so all of it is wiped, not just the
    // bytes counted so far.
    auto fail = [&]() {
        OPENSSL_cleanse(out, size);
        yb_free(out);
        YB_BADEND(1);
        return nullptr;
    };
    if (!bf || !EVP_CipherInit_ex(ctx.get(), bf, nullptr, key, iv, enc)) {
        YB_LOG(1, "%s", enc ? "EncryptInit: Bad initialisation" : "DecryptInit: Bad initialisation");
        return fail();
    }
    int n = 0;
    if (!EVP_CipherUpdate(ctx.get(), out, &n, in, inlen)) {
        YB_LOG(1, enc ? "Can't encrypt update %d bytes" : "Can't decrypt update %d bytes", inlen);
        return fail();
    }
    if (!enc) {
        *outlen = n;
        YB_LOG(1, "Got %d bytes already decrypted", n);
    }
    int m = 0;
    // Encrypting 144 bytes yields 144 from the update and 8 of padding here. A failed decryption
    // has already set *outlen, so callers must judge success by the returned pointer.
    if (!EVP_CipherFinal_ex(ctx.get(), out + n, &m)) {
        // The bytes decrypted so far are plaintext: the log names only their count.
        if (enc)
            YB_LOG(1, "Can't encrypt final data");
        else
            YB_LOG(1, "Can't decrypt final data %s", "<hidden>");
        return fail();
    }
    *outlen = n + m;
    out[n + m] = 0;
    YB_LOG(1, enc ? "Normal end size %d" : "Normal end string lenght: %d", *outlen);
    return out;
}

}  // namespace

unsigned char* key_generate_string(int* len) {
    YB_LOG(1, "Enterring");
    auto* buf = static_cast<unsigned char*>(yb_malloc(kStringBuffer));
    if (!buf || !len) {
        yb_free(buf);
        YB_BADEND(1);
        return nullptr;
    }
    memset(buf, 0, kStringBuffer);
    if (RAND_bytes(buf, 128) != 1) {
        yb_free(buf);
        YB_BADEND(1);
        return nullptr;
    }
    YB_LOG(1, "Initial size of the string %d", 128);
    // Sized for the longest digest OpenSSL has; the length must still be 16, because
    // key_validate_string takes exactly 16 bytes off the end.
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int mdlen = 0;
    if (!digest_block(buf, 128, md, &mdlen, "md5") || mdlen != 16) {
        YB_LOG(1, "Error computing digest");
        yb_free(buf);
        YB_BADEND(1);
        return nullptr;
    }
    memcpy(buf + 128, md, mdlen);
    *len = 128 + static_cast<int>(mdlen);
    YB_LOG(1, "Normal end string size: %d", *len);
    return buf;
}

int key_validate_string(const unsigned char* str, int len) {
    YB_LOG(1, "Enterring");
    if (!str || len <= 16) {
        YB_BADEND(1);
        return 0;
    }
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int mdlen = 0;
    // For 144 bytes this digests the first 128 and compares the result with bytes 128 to 143.
    if (!digest_block(str, len - 16, md, &mdlen, "md5") || mdlen != 16) {
        YB_LOG(1, "Error computing digest");
        YB_BADEND(1);
        return 0;
    }
    int ok = memcmp(str + len - 16, md, 16) == 0;
    YB_LOG(1, "Normal end");
    return ok;
}

unsigned char* key_generate(const char* passphrase, int* len) {
    YB_LOG(1, "Enterring");
    if (!passphrase) {
        YB_BADEND(1);
        return nullptr;
    }
    auto* key = static_cast<unsigned char*>(yb_malloc(kKeyBuffer));
    const EVP_CIPHER* bf = dorv_cryptkey_cipher();
    if (!key || !bf) {
        yb_free(key);
        YB_BADEND(1);
        return nullptr;
    }
    memset(key, 0, kKeyBuffer);
    unsigned char iv[EVP_MAX_IV_LENGTH];
    // Without a salt the same phrase gives the same key each time. Changing the cipher, digest or
    // round count would derive keys that no longer match existing files and references.
    int n = EVP_BytesToKey(bf, EVP_md5(), nullptr,
                           reinterpret_cast<const unsigned char*>(passphrase),
                           static_cast<int>(strlen(passphrase)), 15, key, iv);
    // The derived IV is never used, since run_cipher has its own.
    OPENSSL_cleanse(iv, sizeof iv);
    if (n != KEY_LEN) {
        OPENSSL_cleanse(key, kKeyBuffer);
        yb_free(key);
        YB_BADEND(1);
        return nullptr;
    }
    YB_LOG(1, "Generated key length is '%d'", n);
    if (len) *len = n;
    YB_LOG(1, "Normal end");
    return key;
}

unsigned char* key_crypt_string(const unsigned char* in, int inlen, const unsigned char* key,
                                int* outlen) {
    return run_cipher(1, in, inlen, key, outlen);
}

unsigned char* key_decrypt_string(const unsigned char* in, int inlen, const unsigned char* key,
                                  int* outlen) {
    return run_cipher(0, in, inlen, key, outlen);
}

int key_save(const char* path, const unsigned char* data, int len) {
    YB_LOG(5, "Entering");
    if (!path || !data || len < 0) {
        YB_BADEND(1);
        return 0;
    }
    if (!dorv_cryptkey_write(path, data, static_cast<size_t>(len))) {
        // errno only selects the log line; the caller gets 0 in both cases.
        if (errno == ENOENT || errno == EACCES || errno == ENOTDIR || errno == EROFS)
            YB_LOG(3, "Cannot open output file %s", path);
        else
            YB_LOG(3, "Error writing");
        YB_BADEND(1);
        return 0;
    }
    YB_LOG(5, "wrote '%d'", len);
    YB_LOG(1, "Normal end");
    return 1;
}

int key_replace(const char* path, const unsigned char* key) {
    if (!path || !key) return 0;
    // Larger than a key so that a longer file shows itself: 17 bytes beginning with the key give a
    // count of 17 and do not pass as the same key.
    unsigned char old[1024] = {};
    const int got = yb_file_exist(path) ? key_read(path, old, sizeof old) : 0;
    const bool same = got == KEY_LEN && memcmp(old, key, KEY_LEN) == 0;
    OPENSSL_cleanse(old, sizeof old);
    if (same) return 1;
    if (yb_file_exist(path)) {
        // A second link under a name no file has yet, then the old name goes: an aside file
        // of the same second is never replaced.
        const std::string base = std::string(path) + ".old-" + std::to_string(time(nullptr));
        bool aside = false;
        // Tries the plain name first, then the suffixes -1 to -99. Only a name already taken leads
        // to another try after a failed link.
        for (int n = 0; n < 100 && !aside; n++) {
            const std::string name = n ? base + "-" + std::to_string(n) : base;
            if (link(path, name.c_str()) == 0) aside = unlink(path) == 0;
            else if (errno != EEXIST) break;
        }
        if (!aside) {
            YB_LOG(3, "Can't keep the old key file %s aside", path);
            return 0;
        }
    }
    // The path is free by now. Should this write fail, a key that was there before is found only
    // under its aside name.
    return key_save(path, key, KEY_LEN);
}

int key_read(const char* path, unsigned char* buf, int size) {
    YB_LOG(5, "Entering");
    if (!path || !buf || size < 0) {
        YB_BADEND(1);
        return 0;
    }
    const int got = dorv_cryptkey_read(path, buf, static_cast<size_t>(size));
    // Folds errors and an empty file into 0, so callers have a single value to test.
    if (got <= 0) {
        YB_LOG(3, "Cannot read the key file %s", path);
        YB_BADEND(1);
        return 0;
    }
    YB_LOG(5, "read '%d'", got);
    YB_LOG(5, "Normal end");
    return got;
}

// Each call encrypts a new random string, so two references of one key differ and cannot be
// compared as text; key_proves has to decrypt them. The sizes run from 144 bytes through 152
// encrypted to 304 digits.
char* key_reference_hex(const unsigned char* key) {
    if (!key) return nullptr;
    int slen = 0, rlen = 0;
    unsigned char* str = key_generate_string(&slen);
    unsigned char* ref = str ? key_crypt_string(str, slen, key, &rlen) : nullptr;
    if (str) OPENSSL_cleanse(str, size_t(slen));
    yb_free(str);
    char* hex = ref ? yb_convert_block2string(ref, rlen) : nullptr;
    yb_free(ref);
    return hex;
}

int key_proves(const unsigned char* key, const char* refhex) {
    if (!key || !refhex || !*refhex) return 0;
    int rlen = 0, plen = 0;
    unsigned char* ref = yb_convert_string2block(refhex, &rlen);
    unsigned char* plain = ref && rlen > 0 ? key_decrypt_string(ref, rlen, key, &plen) : nullptr;
    // A wrong key can still produce valid padding by chance, so successful decryption is not
    // enough and the MD5 decides.
    const int proven = plain && key_validate_string(plain, plen);
    // The wipe must follow the check, which still reads the plaintext, and precede the free.
    if (plain) OPENSSL_cleanse(plain, size_t(plen));
    yb_free(plain);
    yb_free(ref);
    return proven;
}
