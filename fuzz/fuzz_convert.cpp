// The short value texts: Base64, retention, periodicity, hexadecimal blocks and byte counts.
// Every text is read; whatever reads as valid is written again and must read back to the same
// value.
#include <algorithm>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "yb_convert.h"
#include "yb_mem.h"

namespace {

struct Text {
    char* p;
    explicit Text(char* t) : p(t) {}
    ~Text() { yb_free(p); }
};

void base64(const std::string& text) {
    // Encoding any text decodes back to it.
    Text enc(yb_convert_strtob64(text.c_str()));
    FZ_CHECK(enc.p);
    Text dec(yb_convert_b64tostr(enc.p));
    FZ_CHECK(dec.p && strcmp(dec.p, text.c_str()) == 0);
    // Decoding any text gives a text that encodes and decodes to itself.
    Text any(yb_convert_b64tostr(text.c_str()));
    FZ_CHECK(any.p);
    Text again(yb_convert_strtob64(any.p));
    FZ_CHECK(again.p);
    Text back(yb_convert_b64tostr(again.p));
    FZ_CHECK(back.p && strcmp(back.p, any.p) == 0);
}

void retention(const std::string& text) {
    yb_retention r;
    memset(&r, 0, sizeof r);
    FZ_CHECK(yb_convert_strtoretention(text.c_str(), &r));
    char* out = nullptr;
    FZ_CHECK(yb_convert_retentiontostr(&r, &out));
    Text t(out);
    yb_retention b;
    memset(&b, 0, sizeof b);
    FZ_CHECK(yb_convert_strtoretention(t.p, &b));
    // The writer keeps the first of D, W, M, Y that is set, and V.
    const uint8_t kinds[] = {YB_RETENTION_DAY, YB_RETENTION_WEEK, YB_RETENTION_MONTH,
                             YB_RETENTION_YEAR};
    const uint8_t* counts[] = {&r.day, &r.week, &r.month, &r.year};
    const uint8_t* counts_b[] = {&b.day, &b.week, &b.month, &b.year};
    uint8_t want = r.flag & YB_RETENTION_VERSION;
    for (int i = 0; i < 4; ++i) {
        if (r.flag & kinds[i]) {
            want |= kinds[i];
            FZ_CHECK(*counts[i] == *counts_b[i]);
            break;
        }
    }
    FZ_CHECK(b.flag == want);
    if (want & YB_RETENTION_VERSION) FZ_CHECK(b.version == r.version);
}

void periodicity(const std::string& text) {
    yb_periodicity p;
    int ok = yb_convert_strtoperiodicity(text.c_str(), &p);
    Text time(p.time);
    if (!ok) return;
    char* out = nullptr;
    FZ_CHECK(yb_convert_periodicitytostr(&p, &out));
    Text t(out);
    yb_periodicity b;
    FZ_CHECK(yb_convert_strtoperiodicity(t.p, &b));
    Text time_b(b.time);
    yb_period_display(&b);
    FZ_CHECK(b.flag == p.flag && b.hour == p.hour && b.minute == p.minute);
    FZ_CHECK(memcmp(b.day, p.day, 7) == 0);
    // The weekly form is one weekday: the reader takes a list, the writer the last day of it.
    uint8_t week[7] = {};
    for (int d = 6; d >= 0; --d) {
        if (p.week[d]) {
            week[d] = 1;
            break;
        }
    }
    FZ_CHECK(memcmp(b.week, week, 7) == 0);
    FZ_CHECK(b.month_day == p.month_day && b.month_fl_day == p.month_fl_day);
    FZ_CHECK(memcmp(b.month_fl_week, p.month_fl_week, 7) == 0);
}

void hexadecimal(const std::string& bytes) {
    const auto* u = reinterpret_cast<const unsigned char*>(bytes.data());
    Text hex(yb_convert_block2string(u, static_cast<int>(bytes.size())));
    FZ_CHECK(hex.p && strlen(hex.p) == 2 * bytes.size());
    int len = -1;
    auto* back = yb_convert_string2block(hex.p, &len);
    if (bytes.empty()) {
        FZ_CHECK(!back);
    } else {
        FZ_CHECK(back && len == static_cast<int>(bytes.size()));
        FZ_CHECK(memcmp(back, bytes.data(), bytes.size()) == 0);
    }
    yb_free(back);
    // Any text reads as some block.
    std::string text(bytes.c_str());
    len = -1;
    auto* any = yb_convert_string2block(text.c_str(), &len);
    if (!text.empty()) FZ_CHECK(any && len == static_cast<int>((text.size() + 1) / 2));
    yb_free(any);
}

void byte_count(const std::string& bytes) {
    uint64_t v = 0;
    memcpy(&v, bytes.data(), std::min(bytes.size(), sizeof v));
    Text t(yb_convert_octet_tostring(v));
    FZ_CHECK(t.p && *t.p && t.p[strlen(t.p) - 1] == ' ');
}

}  // namespace

FZ_QUIET_START()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fz::InputScope scope;
    fz::Input in{data, size};
    uint8_t mode = in.byte();
    std::string rest = in.rest();
    std::string text(rest.c_str());  // the readers take texts: up to the first zero byte
    switch (mode % 5) {
    case 0: base64(text); break;
    case 1: retention(text); break;
    case 2: periodicity(text); break;
    case 3: hexadecimal(rest); break;
    default: byte_count(rest); break;
    }
    return 0;
}
