// Value texts: Base64, retention, periodicity, byte counts, hexadecimal blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "yb_convert.h"
#include "yb_mem.h"

namespace {

// Takes ownership of a library text and returns it as a string ("<null>" for NULL).
std::string take(char* p) {
    if (!p) return "<null>";
    std::string s = p;
    yb_free(p);
    return s;
}

struct PeriodGuard {
    yb_periodicity p{};
    ~PeriodGuard() {
        if (p.time) yb_free(p.time);
    }
};

}  // namespace

TEST(Convert, Base64Vectors) {
    struct {
        const char* plain;
        const char* b64;
    } cases[] = {{"", ""},
                 {"M", "TQ=="},
                 {"Ma", "TWE="},
                 {"Man", "TWFu"},
                 {"Many", "TWFueQ=="},
                 {"foobar", "Zm9vYmFy"},
                 {"\xff\xfe", "//4="}};
    for (auto& c : cases) {
        EXPECT_EQ(take(yb_convert_strtob64(c.plain)), c.b64) << c.plain;
        EXPECT_EQ(take(yb_convert_b64tostr(c.b64)), c.plain) << c.b64;
    }
    EXPECT_EQ(yb_convert_strtob64(nullptr), nullptr);
    EXPECT_EQ(yb_convert_b64tostr(nullptr), nullptr);
}

TEST(Convert, Base64ReaderIgnoresForeignCharacters) {
    EXPECT_EQ(take(yb_convert_b64tostr("TWFu\r\nTWFu\n")), "ManMan");
    EXPECT_EQ(take(yb_convert_b64tostr(" T W E = ")), "Ma");
    // A final lone symbol carries no byte; two symbols without padding carry one.
    EXPECT_EQ(take(yb_convert_b64tostr("TWFuT")), "Man");
    EXPECT_EQ(take(yb_convert_b64tostr("TQ")), "M");
    // Decoded zero bytes end the text.
    EXPECT_EQ(take(yb_convert_b64tostr("AEFC")), "");
    // A long text round-trips.
    std::string big(10000, 'x');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('!' + i % 90);
    char* enc = yb_convert_strtob64(big.c_str());
    ASSERT_NE(enc, nullptr);
    EXPECT_EQ(strlen(enc), (big.size() + 2) / 3 * 4);
    EXPECT_EQ(take(yb_convert_b64tostr(enc)), big);
    yb_free(enc);
}

TEST(Convert, RetentionReader) {
    struct {
        const char* text;
        int flag, day, week, month, year, version;
    } cases[] = {
        {"D30", 0x01, 30, 0, 0, 0, 0}, {"W2V5", 0x12, 0, 2, 0, 0, 5},
        {"D7D9", 0x01, 9, 0, 0, 0, 0}, {"DV", 0, 0, 0, 0, 0, 0},
        {"12D3", 0x01, 3, 0, 0, 0, 0}, {"D300", 0x01, 44, 0, 0, 0, 0},
        {"M6Y1", 0x0c, 0, 0, 6, 1, 0}, {"D 5", 0x01, 5, 0, 0, 0, 0},
        {"Dx", 0x01, 0, 0, 0, 0, 0},   {"D-1", 0x01, 255, 0, 0, 0, 0},
        {"", 0, 0, 0, 0, 0, 0},        {"V", 0, 0, 0, 0, 0, 0},
        {"d3D4", 0x01, 4, 0, 0, 0, 0}, {"D99999999999999999999", 0x01, 255, 0, 0, 0, 0},
    };
    for (auto& c : cases) {
        yb_retention r;
        memset(&r, 0xAA, sizeof r);
        ASSERT_EQ(yb_convert_strtoretention(c.text, &r), 1) << c.text;
        EXPECT_EQ(r.flag, c.flag) << c.text;
        EXPECT_EQ(r.day, c.day) << c.text;
        EXPECT_EQ(r.week, c.week) << c.text;
        EXPECT_EQ(r.month, c.month) << c.text;
        EXPECT_EQ(r.year, c.year) << c.text;
        EXPECT_EQ(r.version, c.version) << c.text;
    }
    yb_retention r{};
    EXPECT_EQ(yb_convert_strtoretention(nullptr, &r), 0);
    EXPECT_EQ(yb_convert_strtoretention("D1", nullptr), 0);
}

TEST(Convert, RetentionWriter) {
    struct {
        yb_retention r;
        const char* text;
    } cases[] = {
        {{0x01, 30, 0, 0, 0, 0}, "D30"}, {{0x03, 1, 2, 0, 0, 0}, "D1"},
        {{0x10, 0, 0, 0, 0, 5}, "V5"},   {{0x12, 0, 2, 0, 0, 5}, "W2V5"},
        {{0x0c, 0, 0, 6, 1, 0}, "M6"},   {{0x08, 0, 0, 0, 3, 0}, "Y3"},
        {{0, 9, 9, 9, 9, 9}, ""},
    };
    for (auto& c : cases) {
        char* text = nullptr;
        ASSERT_EQ(yb_convert_retentiontostr(&c.r, &text), 1);
        EXPECT_EQ(take(text), c.text);
    }
    char* text = nullptr;
    ASSERT_EQ(yb_convert_retentiontostr(nullptr, &text), 1);
    EXPECT_EQ(take(text), "");
    yb_retention r{};
    EXPECT_EQ(yb_convert_retentiontostr(&r, nullptr), 0);
}

TEST(Convert, PeriodicityTextsThatPass) {
    {
        PeriodGuard g;
        ASSERT_EQ(yb_convert_strtoperiodicity("H22:30D1,3,5", &g.p), 1);
        EXPECT_EQ(g.p.flag, 0x01);
        EXPECT_EQ(g.p.hour, 22);
        EXPECT_EQ(g.p.minute, 30);
        EXPECT_STREQ(g.p.time, "H22:30");
        uint8_t want[7] = {1, 0, 1, 0, 1, 0, 0};
        EXPECT_EQ(memcmp(g.p.day, want, 7), 0);
    }
    {
        PeriodGuard g;
        ASSERT_EQ(yb_convert_strtoperiodicity("H10:00D12345", &g.p), 1);
        uint8_t want[7] = {1, 1, 1, 1, 1, 0, 0};
        EXPECT_EQ(memcmp(g.p.day, want, 7), 0);
    }
    {
        PeriodGuard g;
        ASSERT_EQ(yb_convert_strtoperiodicity("H10:00D1,", &g.p), 1);
        EXPECT_EQ(g.p.day[0], 1);
    }
    {
        PeriodGuard g;
        ASSERT_EQ(yb_convert_strtoperiodicity("H24:00W5", &g.p), 1);
        EXPECT_EQ(g.p.flag, 0x02);
        EXPECT_EQ(g.p.hour, 24);
        EXPECT_EQ(g.p.week[4], 1);
    }
    {
        PeriodGuard g;
        ASSERT_EQ(yb_convert_strtoperiodicity("H01:05MFD", &g.p), 1);
        EXPECT_EQ(g.p.flag, 0x24);
        EXPECT_EQ(g.p.month_fl_day, 0);
    }
    {
        PeriodGuard g;
        ASSERT_EQ(yb_convert_strtoperiodicity("H01:05MLD", &g.p), 1);
        EXPECT_EQ(g.p.flag, 0x24);
        EXPECT_EQ(g.p.month_fl_day, 1);
    }
    {
        PeriodGuard g;
        ASSERT_EQ(yb_convert_strtoperiodicity("H01:05ML7", &g.p), 1);
        EXPECT_EQ(g.p.flag, 0x14);
        EXPECT_EQ(g.p.month_fl_week[6], 2);
    }
    {
        PeriodGuard g;
        ASSERT_EQ(yb_convert_strtoperiodicity("H01:05MF1", &g.p), 1);
        EXPECT_EQ(g.p.month_fl_week[0], 1);
    }
    {
        PeriodGuard g;
        ASSERT_EQ(yb_convert_strtoperiodicity("H01:05MD31", &g.p), 1);
        EXPECT_EQ(g.p.flag, 0x0c);
        EXPECT_EQ(g.p.month_day, 31);
    }
    {
        PeriodGuard g;
        ASSERT_EQ(yb_convert_strtoperiodicity("H01:05MX7", &g.p), 1);
        EXPECT_EQ(g.p.month_day, 7);
    }
}

TEST(Convert, PeriodicityTextsThatFail) {
    struct {
        const char* text;
        bool time_set;
    } cases[] = {
        {"", false},         {"H10:0", false},      {"X10:00D1", false},   {"H25:00D1", false},
        {"H10:60D1", false}, {"H-1:00D1", false},   {"H10:00", true},      {"H10:00D", true},
        {"H10:00D8", true},  {"H10:00D0", true},    {"H10:00D1,,3", true}, {"H10:00D,1", true},
        {"H10:00Dx", true},  {"H10:00Q1", true},    {"H10:00MD32", true},  {"H10:00MD", true},
        {"H10:00MD0", true}, {"H10:00MD123", true}, {"H10:00MF", true},    {"H10:00MFDX", true},
        {"H10:00MF8", true}, {"H10:00MLx", true},   {"H10:00W", true},
    };
    for (auto& c : cases) {
        PeriodGuard g;
        EXPECT_EQ(yb_convert_strtoperiodicity(c.text, &g.p), 0) << c.text;
        EXPECT_EQ(g.p.time != nullptr, c.time_set) << c.text;
    }
    yb_periodicity p{};
    EXPECT_EQ(yb_convert_strtoperiodicity(nullptr, &p), 0);
    EXPECT_EQ(yb_convert_strtoperiodicity("H10:00D1", nullptr), 0);
}

TEST(Convert, PeriodicityWriterIsReadBack) {
    const char* texts[] = {"H22:30D1,3,5", "H10:00W5",  "H01:05MFD",  "H01:05MLD",
                           "H01:05ML7",    "H01:05MF2", "H01:05MD31", "H00:00D7"};
    for (const char* t : texts) {
        PeriodGuard g;
        ASSERT_EQ(yb_convert_strtoperiodicity(t, &g.p), 1) << t;
        char* out = nullptr;
        ASSERT_EQ(yb_convert_periodicitytostr(&g.p, &out), 1) << t;
        EXPECT_EQ(take(out), t);
    }
    // A week form with days 2 and 5 writes the highest day alone.
    yb_periodicity p{};
    p.flag = YB_PERIOD_WEEKLY;
    p.week[1] = p.week[4] = 1;
    p.hour = 7;
    p.minute = 5;
    char* out = nullptr;
    ASSERT_EQ(yb_convert_periodicitytostr(&p, &out), 1);
    EXPECT_EQ(take(out), "H07:05W5");
    // No form bit (0x04 alone is not a form), or NULL.
    p.flag = YB_PERIOD_MONTHLY;
    EXPECT_EQ(yb_convert_periodicitytostr(&p, &out), 0);
    EXPECT_EQ(yb_convert_periodicitytostr(nullptr, &out), 0);
    p.flag = YB_PERIOD_DAYS;
    EXPECT_EQ(yb_convert_periodicitytostr(&p, nullptr), 0);
    yb_period_display(&p);
    yb_period_display(nullptr);
}

TEST(Convert, ByteCountsAroundEachUnit) {
    struct {
        uint64_t v;
        const char* text;
    } cases[] = {
        {0, "0 B "},
        {1, "1 B "},
        {1024, "1024 B "},
        {1025, "1 KB 1 B "},
        {1500, "1 KB 476 B "},
        {1024000, "1000 KB "},
        {1024001, "1 MB "},
        {1025024, "1 MB "},
        {1025025, "1 MB 1 KB "},
        {3000000, "2 MB 929 KB "},
        {1000000000, "976 MB 562 KB "},
        {1000000001, "976 MB 562 KB "},
        {1023999999, "999 MB 999 KB "},
        {1024000000, "1 GB "},
        {1025024000, "1 GB "},
        {1025024001, "1 GB 1 MB "},
        {1024000000 + 5000, "1 GB "},
        {2048000000, "2 GB "},
        {5000000000ull, "4 GB 882 MB "},
        {18446744073709551615ull, "18014398509 GB 481 MB "},
    };
    for (auto& c : cases) EXPECT_EQ(take(yb_convert_octet_tostring(c.v)), c.text) << c.v;
}

TEST(Convert, HexBlocks) {
    const unsigned char bytes[] = {0x00, 0x01, 0xab, 0xff, 0x7f};
    EXPECT_EQ(take(yb_convert_block2string(bytes, 5)), "0001abff7f");
    EXPECT_EQ(take(yb_convert_block2string(bytes, 0)), "");
    EXPECT_EQ(yb_convert_block2string(bytes, -1), nullptr);

    struct {
        const char* text;
        std::string bytes;
    } cases[] = {
        {"0001abff7f", std::string("\x00\x01\xab\xff\x7f", 5)},
        {"ABcd", "\xab\xcd"},
        {"abc", "\xab\x0c"},
        {"1z", "\x01"},
        {"zz41", std::string("\x00\x41", 2)},
    };
    for (auto& c : cases) {
        int len = -1;
        unsigned char* b = yb_convert_string2block(c.text, &len);
        ASSERT_NE(b, nullptr) << c.text;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(b), static_cast<size_t>(len)), c.bytes)
            << c.text;
        yb_free(b);
    }
    int len = 0;
    EXPECT_EQ(yb_convert_string2block("", &len), nullptr);
    EXPECT_EQ(yb_convert_string2block(nullptr, &len), nullptr);
    EXPECT_EQ(yb_convert_string2block("ab", nullptr), nullptr);
}
