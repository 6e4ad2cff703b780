// gui_probe key: the content-key module from the command line.
//   key derive PASSPHRASE      KEY\t<32 hex>
//   key ref KEYHEX             REF\t<304 hex>: a fresh key string encrypted with the key
//   key prove KEYFILE REFHEX   PROVEN (exit 0) or NOT PROVEN (exit 1): the key file's first 16
//                              bytes decrypt the reference into a valid key string
// Exit 2 on a usage error or a malformed hex value, 1 when a step fails.
#include <cstdio>
#include <cstring>
#include <string>

#include "userkey.h"
#include "probe_exit.h"
#include "yb_convert.h"
#include "yb_mem.h"

namespace {

struct Buffer {
    unsigned char* p = nullptr;
    ~Buffer() { yb_free(p); }
};

int print_hex(const char* tag, const unsigned char* bytes, int len) {
    char* text = yb_convert_block2string(bytes, len);
    if (!text) return FAILED;
    printf("%s\t%s\n", tag, text);
    yb_free(text);
    return DONE;
}

int key_usage() {
    fputs("usage: gui_probe key derive PASSPHRASE | ref KEYHEX | prove KEYFILE REFHEX\n", stderr);
    return USAGE;
}

}  // namespace

int probe_key(int argc, char** argv) {
    if (argc < 4) return key_usage();
    const std::string what = argv[2];
    if (what == "derive" && argc == 4) {
        Buffer key;
        int len = 0;
        key.p = key_generate(argv[3], &len);
        return key.p ? print_hex("KEY", key.p, len) : FAILED;
    }
    if (what == "ref" && argc == 4) {
        Buffer key;
        int klen = 0;
        key.p = yb_convert_string2block(argv[3], &klen);
        if (!key.p || klen != KEY_LEN) {
            fputs("gui_probe: the key must be 32 hexadecimal digits\n", stderr);
            return USAGE;
        }
        char* ref = key_reference_hex(key.p);
        if (!ref) return FAILED;
        printf("REF\t%s\n", ref);
        yb_free(ref);
        return DONE;
    }
    if (what == "prove" && argc == 5) {
        Buffer ref;
        int rlen = 0;
        ref.p = yb_convert_string2block(argv[4], &rlen);
        if (!ref.p || rlen <= 0) {
            fputs("gui_probe: the reference must be hexadecimal digits\n", stderr);
            return USAGE;
        }
        unsigned char key[1024] = {};
        const int got = key_read(argv[3], key, sizeof key);
        const bool proven = got > 0 && key_proves(key, argv[4]);
        puts(proven ? "PROVEN" : "NOT PROVEN");
        return proven ? DONE : FAILED;
    }
    return key_usage();
}
