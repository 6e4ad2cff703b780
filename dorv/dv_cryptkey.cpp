/*
 * Locates, reads and replaces the raw content key file, and supplies the cipher that its bytes
 * key. Reading and writing both resolve their path through key_path, so a null path means the same
 * file to each. Both refuse an empty path or a null buffer with a nonzero size, setting EINVAL.
 * The cipher is independent of the file: it is fetched on first use and then shared by the whole
 * process.
 */
#include "dv_cryptkey.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/provider.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "dv_common.h"
#include "yb_file.h"
#include "yb_handles.h"
#include "yb_log.h"
#include "ybp_file.h"

namespace {

// The key file's path: the one given, else the product's name for it.
std::string key_path(const char* path) {
    if (path) return path;
    // The text is copied into the returned string before its owner frees it; a null name becomes
    // an empty path, which the callers refuse.
    yb_text_ptr named(dorv_cryptkey_file());
    return named ? named.get() : std::string();
}

}  // namespace

const EVP_CIPHER* dorv_cryptkey_cipher(void) {
    static std::once_flag once;
    static const EVP_CIPHER* cipher = nullptr;
    // The first attempt is final: after a failure cipher stays null and later calls return null
    // without trying again. The fetched object is kept for the process, so callers must not free
    // it.
    std::call_once(once, [] {
        // Loading one provider explicitly stops the default one from loading by itself: both
        // are loaded, and stay loaded for the process.
        OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
        OSSL_PROVIDER* deflt = OSSL_PROVIDER_load(nullptr, "default");
        if (!legacy || !deflt) {
            YB_LOG(1, "Can't load the cipher providers (legacy %s, default %s)",
                   legacy ? "ok" : "missing", deflt ? "ok" : "missing");
            return;
        }
        // OpenSSL 3 keeps Blowfish in the legacy provider, so this fetch has to come after the
        // loads.
        cipher = EVP_CIPHER_fetch(nullptr, "BF-CBC", nullptr);
        if (!cipher) YB_LOG(1, "Blowfish-CBC is not available");
    });
    return cipher;
}

int dorv_cryptkey_read(const char* path, unsigned char* buf, size_t size) {
    const std::string file = key_path(path);
    if (file.empty() || (!buf && size)) {
        errno = EINVAL;
        return -1;
    }
    // A FIFO, folder, device or link in the key's place is refused at once.
    int fd = ybp_file_open_regular(file.c_str(), O_RDONLY, 0, 1, nullptr);
    if (fd < 0) {
        if (errno == ENOENT) return 0;
        YB_LOG(1, "Can't open the key file %s: %s", file.c_str(), strerror(errno));
        return -1;
    }
    size_t got = 0;
    // read may return less than asked: with size 16, a read of 10 is followed by one asking for 6.
    // Bytes beyond size are left unread.
    while (got < size) {
        ssize_t n = read(fd, buf + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // close and the logging may change errno, so it is saved first and restored for the
            // caller. The part of the key already read is wiped from buf.
            const int err = errno;
            close(fd);
            OPENSSL_cleanse(buf, got);
            YB_LOG(1, "Can't read the key file %s: %s", file.c_str(), strerror(err));
            errno = err;
            return -1;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    return static_cast<int>(got);
}

int dorv_cryptkey_write(const char* path, const unsigned char* data, size_t len) {
    const std::string file = key_path(path);
    if (file.empty() || (!data && len)) {
        errno = EINVAL;
        return 0;
    }
    const size_t slash = file.rfind('/');
    if (!path && slash != std::string::npos && slash > 0) {
        const std::string dir = file.substr(0, slash);
        if (!yb_file_is_dir(dir.c_str()) && !yb_create_path(dir.c_str(), 0700)) return 0;
    }
    return yb_file_replace(file.c_str(), data, len, 0600);
}
