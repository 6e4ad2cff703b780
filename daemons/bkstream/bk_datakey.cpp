/*
 * Settles whether backup streams are encrypted and with which key. bk_key_load asks bk_nocrypt
 * first, then has bk_key_read fetch the key file, writes a random key when there was none, and
 * last checks that the cipher can be had. The local buffers of raw key bytes are wiped once used.
 */
#include "bk_datakey.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "dv_common.h"
#include "dv_cryptkey.h"
#include "yb_handles.h"
#include "yb_env.h"
#include "yb_log.h"

namespace {

constexpr size_t kKeyFileMax = 1024;
constexpr size_t kNewKey = 128;

}  // namespace

bool bk_nocrypt(const char* value) {
    return value && (!strcmp(value, "1") || !strcmp(value, "YES") || !strcmp(value, "OUI"));
}

int bk_key_read(const char* path, BkKey* key) {
    unsigned char raw[kKeyFileMax];
    const int got = dorv_cryptkey_read(path, raw, sizeof raw);
    if (got < 0) return -1;
    *key = BkKey{};
    memcpy(key->bytes, raw, std::min(static_cast<size_t>(got), sizeof key->bytes));
    OPENSSL_cleanse(raw, sizeof raw);
    return got > 0 ? 1 : 0;
}

int bk_key_load(BkKey* key) {
    *key = BkKey{};
    if (bk_nocrypt(getpref("CLIENT_NOCRYPT"))) {
        YB_LOG(3, "Don't crypt data");
        return BK_KEY_CLEAR;
    }
    if (!getpref("CLIENT_CRYPTKEY_FILE"))
        YB_LOG(3, "Can't find key file set CLIENT_CRYPT variable");
    yb_text_ptr named(dorv_cryptkey_file());
    if (!named) return BK_KEY_UNUSABLE;
    const std::string path = named.get();
    int r = bk_key_read(path.c_str(), key);
    // Only a missing or empty file leads to a new key. A read error (-1) skips this, so an
    // existing key isn't overwritten, which would leave earlier streams undecipherable.
    if (r == 0) {
        YB_LOG(3, "The file %s doesn't exist create it", path.c_str());
        unsigned char fresh[kNewKey];
        if (RAND_bytes(fresh, sizeof fresh) != 1) {
            YB_LOG(1, "No random bytes for a new key");
            return BK_KEY_UNUSABLE;
        }
        int ok = dorv_cryptkey_write(nullptr, fresh, sizeof fresh);
        OPENSSL_cleanse(fresh, sizeof fresh);
        if (!ok) {
            YB_LOG(1, "Cannot write to key file %s", path.c_str());
            return BK_KEY_UNUSABLE;
        }
        // Read back from the file, so that the key used now is the one later runs will load.
        r = bk_key_read(path.c_str(), key);
    }
    if (r != 1) {
        YB_LOG(1, "Can't read the key file %s", path.c_str());
        *key = BkKey{};
        return BK_KEY_UNUSABLE;
    }
    if (!bk_cipher()) {
        *key = BkKey{};
        return BK_KEY_UNUSABLE;
    }
    return BK_KEY_READY;
}
