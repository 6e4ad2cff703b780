// The TLS session cache's file reader. The first input byte picks how the rest is taken:
//   0: as the text of a session file (PEM block, headers, sealed body);
//   1: as the DER form of a session, sealed under the cache key first, so that the session
//      decoder itself sees the input;
//   2: as a session file in the cache folder, read back through the cache's lookup.
// Every session that reads is written again (sealed, and stored through the cache under its id)
// and must read back to the same DER form (through the cache: the form of its copy).
#include <openssl/ssl.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "fuzz_support.h"
#include "yb_env.h"
#include "yb_ssl.h"
#include "yb_ssl_internal.h"

namespace {

// The cache's lookup takes ids of this length; 2 reads this one (file "000...0").
const unsigned char kId[YB_SSL_SESSION_ID_LEN] = {};

std::string der_of(SSL_SESSION* s) {
    int len = i2d_SSL_SESSION(s, nullptr);
    FZ_CHECK(len > 0);
    std::string der(static_cast<size_t>(len), '\0');
    auto* p = reinterpret_cast<unsigned char*>(der.data());
    FZ_CHECK(i2d_SSL_SESSION(s, &p) == len);
    return der;
}

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string file_of(const unsigned char* id, unsigned len) {
    std::string name;
    for (unsigned i = 0; i < len; ++i) name += "0123456789abcdef"[id[i] >> 4];
    return yb_ssl_cache_folder() + "/" + name;
}

// Writes a session again both ways and reads it back.
void round_trip(SSL_SESSION* s) {
    std::string der = der_of(s);
    std::string text;
    FZ_CHECK(yb_ssl_seal_session_der(der, &text));
    SSL_SESSION* back = yb_ssl_decode_session(text);
    FZ_CHECK(back);
    FZ_CHECK(der_of(back) == der);
    SSL_SESSION_free(back);

    unsigned len = 0;
    const unsigned char* id = SSL_SESSION_get_id(s, &len);
    if (len != YB_SSL_SESSION_ID_LEN) return;  // the lookup by id takes only full-length ids
    unsigned char sid[YB_SSL_SESSION_ID_LEN];
    memcpy(sid, id, sizeof sid);
    yb_ssl_remove_session(sid);
    new_session_cb(nullptr, s);
    FZ_CHECK(exists(file_of(sid, sizeof sid)));
    SSL_SESSION* stored = yb_ssl_get_session(sid);
    FZ_CHECK(stored);
    // A lookup hands out a copy of the session (SSL_SESSION_dup), and a copy of a session
    // without a ticket carries no ticket lifetime hint: the library drops the hint with the
    // absent ticket. Sessions here are resumed by id, never by ticket, so what a resumption
    // needs is every other field: the stored session reads back as such a copy of the one
    // given, field for field.
    SSL_SESSION* copy = SSL_SESSION_dup(s);
    FZ_CHECK(copy);
    FZ_CHECK(der_of(stored) == der_of(copy));
    SSL_SESSION_free(copy);
    SSL_SESSION_free(stored);
    yb_ssl_remove_session(sid);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fz::start_quiet();
    std::string app = fz::scratch() + "/app";
    std::string sec = app + "/security";
    mkdir(app.c_str(), 0700);
    mkdir(sec.c_str(), 0700);
    // A fixed installation secret, so that the checked-in session files decrypt.
    unsigned char secret[32];
    for (unsigned i = 0; i < sizeof secret; ++i) secret[i] = static_cast<unsigned char>(i);
    fz::put_file(sec + "/" YB_SSL_CACHE_SECRET_FILE, secret, sizeof secret);
    set_app_dir(app.c_str());
    FZ_CHECK(init_ssl(nullptr, "host.pem", "ca.pem", "dh.pem"));
    std::filesystem::create_directories(yb_ssl_cache_folder());
    chmod(yb_ssl_cache_folder().c_str(), 0700);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fz::InputScope scope;
    fz::Input in{data, size};
    uint8_t mode = in.byte() % 3;
    std::string bytes = in.rest();
    SSL_SESSION* s = nullptr;
    if (mode == 0) {
        s = yb_ssl_decode_session(bytes);
    } else if (mode == 1) {
        std::string text;
        FZ_CHECK(yb_ssl_seal_session_der(bytes, &text));
        s = yb_ssl_decode_session(text);
    } else {
        std::string file = file_of(kId, sizeof kId);
        fz::put_file(file, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        s = yb_ssl_get_session(kId);
        if (s) {
            unsigned len = 0;
            const unsigned char* id = SSL_SESSION_get_id(s, &len);
            FZ_CHECK(len == sizeof kId && memcmp(id, kId, len) == 0);
        }
        yb_ssl_remove_session(kId);
    }
    if (s) {
        round_trip(s);
        SSL_SESSION_free(s);
    }
    return 0;
}
