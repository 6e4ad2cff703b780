// yb_probe convert ... and yb_probe digest ...: the value texts and digests of files.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "probe.h"
#include "yb_convert.h"
#include "yb_digest.h"
#include "yb_mem.h"

namespace {

// Takes ownership of text, which must come from the yb_ allocator because yb_free releases it
// here. Null counts as a failed conversion and prints nothing, so callers can pass a converter's
// result straight in.
int print_owned(char* text) {
    if (!text) return PROBE_FAILED;
    printf("%s\n", text);
    yb_free(text);
    return PROBE_OK;
}

int convert_retention(const char* text) {
    yb_retention r{};
    if (!yb_convert_strtoretention(text, &r)) return PROBE_FAILED;
    printf("flag=0x%02x\nday=%u\nweek=%u\nmonth=%u\nyear=%u\nversion=%u\n", r.flag, r.day, r.week,
           r.month, r.year, r.version);
    return PROBE_OK;
}

// Reads exactly seven entries, so v must hold at least that many. The comma goes before each entry
// but the first, giving "day=1,0,0,0,0,0,1" with no trailing separator.
void print_days(const char* name, const uint8_t* v) {
    printf("%s=", name);
    for (int i = 0; i < 7; ++i) printf("%s%u", i ? "," : "", v[i]);
    printf("\n");
}

int convert_periodicity(const char* text) {
    // Zeroed first, so that the test of p.time at the end is valid even if parsing stops before
    // setting it.
    yb_periodicity p{};
    int ok = yb_convert_strtoperiodicity(text, &p);
    if (ok) {
        printf("flag=0x%02x\ntime=%s\nhour=%u\nminute=%u\n", p.flag, p.time ? p.time : "", p.hour,
               p.minute);
        print_days("day", p.day);
        print_days("week", p.week);
        printf("month_day=%u\n", p.month_day);
        print_days("month_fl_week", p.month_fl_week);
        printf("month_fl_day=%u\n", p.month_fl_day);
    } else {
        fprintf(stderr, "invalid periodicity\n");
    }
    // Runs on both paths: a time text already stored when parsing fails must be released too, and
    // on success it has been printed by now.
    if (p.time) yb_free(p.time);
    return ok ? PROBE_OK : PROBE_FAILED;
}

int convert_hex2block(const char* text) {
    int len = 0;
    unsigned char* b = yb_convert_string2block(text, &len);
    if (!b) return PROBE_FAILED;
    // The bytes again as hexadecimal, so that a shell can compare them.
    for (int i = 0; i < len; ++i) printf("%02x", b[i]);
    printf("\n");
    yb_free(b);
    return PROBE_OK;
}

}  // namespace

PROBE_COMMAND(convert,
              "b64enc TEXT | b64dec TEXT | octets N | retention TEXT | periodicity TEXT | "
              "hex2block TEXT | block2hex TEXT") {
    if (argc != 3) return probe_usage(argv[0]);
    std::string op = argv[1];
    const char* arg = argv[2];
    if (op == "b64enc") return print_owned(yb_convert_strtob64(arg));
    if (op == "b64dec") return print_owned(yb_convert_b64tostr(arg));
    if (op == "octets") {
        char* end = nullptr;
        // strtoull reports overflow only through errno and leaves it alone on success, so an older
        // error would reject a valid number.
        errno = 0;
        unsigned long long v = strtoull(arg, &end, 10);
        // Rejects empty text, trailing characters ("12k") and overflow. A leading minus needs its
        // own test, since strtoull turns "-1" into the largest value without an error.
        if (!*arg || *end || errno || arg[0] == '-') return probe_usage(argv[0]);
        return print_owned(yb_convert_octet_tostring(v));
    }
    if (op == "retention") return convert_retention(arg);
    if (op == "periodicity") return convert_periodicity(arg);
    if (op == "hex2block") return convert_hex2block(arg);
    if (op == "block2hex")
        return print_owned(yb_convert_block2string(reinterpret_cast<const unsigned char*>(arg),
                                                   static_cast<int>(strlen(arg))));
    return probe_usage(argv[0]);
}

PROBE_COMMAND(digest, "md5|sha1 FILE [MAX]") {
    if (argc != 3 && argc != 4) return probe_usage(argv[0]);
    // Stays 0 when MAX is not given, so an explicit 0 means the same as leaving it out.
    unsigned long long max = 0;
    if (argc == 4) {
        char* end = nullptr;
        errno = 0;
        max = strtoull(argv[3], &end, 10);
        if (!*argv[3] || *end || errno || argv[3][0] == '-') return probe_usage(argv[0]);
    }
    // Sized for the largest digest OpenSSL produces; n receives the length really used, 16 bytes
    // for md5 and 20 for sha1, and only those are printed.
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    if (!digest_filename(argv[2], out, &n, max, argv[1])) return PROBE_FAILED;
    return print_owned(yb_convert_block2string(out, static_cast<int>(n)));
}
