#include "bk_datakey.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "dv_common.h"
#include "dv_net.h"
#include "yb_env.h"
#include "yb_log.h"
#include "ybp_file.h"

namespace {

constexpr size_t kKeyFileMax = 1024;
constexpr size_t kNewKey = 128;

// A single file name: no separator, not "." or "..".
bool plain_name(const char* name) {
    return *name && !strchr(name, '/') && strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

}  // namespace

bool bk_nocrypt(const char* value) {
    return value && (!strcmp(value, "1") || !strcmp(value, "YES") || !strcmp(value, "OUI"));
}

int bk_key_read(const char* path, BkKey* key) {
    // A FIFO, folder or device in the key's place is refused at once, never waited on.
    int fd = ybp_file_open_regular(path, O_RDONLY, 0, 1, nullptr);
    if (fd < 0) return errno == ENOENT ? 0 : -1;
    unsigned char raw[kKeyFileMax];
    size_t got = 0;
    while (got < sizeof raw) {
        ssize_t n = read(fd, raw + got, sizeof raw - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            close(fd);
            return -1;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    *key = BkKey{};
    memcpy(key->bytes, raw, std::min(got, sizeof key->bytes));
    OPENSSL_cleanse(raw, sizeof raw);
    return got > 0 ? 1 : 0;
}

int bk_key_load(BkKey* key) {
    *key = BkKey{};
    if (bk_nocrypt(getpref("CLIENT_NOCRYPT"))) {
        YB_LOG(3, "Don't crypt data");
        return BK_KEY_CLEAR;
    }
    const char* name = getpref("CLIENT_CRYPTKEY_FILE");
    if (!name) {
        YB_LOG(3, "Can't find key file set CLIENT_CRYPT variable");
        name = "client_key.pem";
    }
    if (!plain_name(name)) {
        YB_LOG(1, "The key file name '%s' is not a single file name", name);
        return BK_KEY_UNUSABLE;
    }
    const char* app = dorv_app_dir();
    if (!app) return BK_KEY_UNUSABLE;
    std::string path = std::string(app) + "/security/" + name;
    int r = bk_key_read(path.c_str(), key);
    if (r == 0) {
        YB_LOG(3, "The file %s doesn't exist create it", path.c_str());
        unsigned char fresh[kNewKey];
        if (RAND_bytes(fresh, sizeof fresh) != 1) {
            YB_LOG(1, "No random bytes for a new key");
            return BK_KEY_UNUSABLE;
        }
        int ok = dorv_replace_secret_file(path.c_str(), fresh, sizeof fresh);
        OPENSSL_cleanse(fresh, sizeof fresh);
        if (!ok) {
            YB_LOG(1, "Cannot write to key file %s", path.c_str());
            return BK_KEY_UNUSABLE;
        }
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
