/*
 * Converts between stored values and their text forms: Base64, retention and periodicity records,
 * byte counts and hexadecimal blocks. The functions keep no state between calls. Buffers they
 * return come from yb_malloc through new_zeroed and belong to the caller; the zero fill is what
 * terminates the texts. The converters report bad input with YB_BADEND(3) and lack of memory with
 * YB_BADEND(1), and then return null or 0. The record writers produce the syntax their readers
 * accept, but they write one kind of rule, so a record with several may not survive a round trip
 * whole.
 */
#include "yb_convert.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "yb_log.h"
#include "yb_mem.h"

namespace {

// The position of a character is its six-bit value. b64_value computes the inverse from the same
// order, so the two must change together.
const char kB64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps 'a' to 26 and '0' to 52, for example. Characters outside the alphabet, the padding '='
// among them, give -1, which the decoder takes as a sign to skip them.
int b64_value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// A new zero-filled buffer of size bytes from the library allocator.
char* new_zeroed(size_t size) {
    char* p = static_cast<char*>(yb_malloc(size));
    if (p) memset(p, 0, size);
    return p;
}

// A new copy of text from the library allocator.
char* new_text(std::string_view text) {
    // The view need not end in a zero byte, so its length is used for the copy, and the extra
    // zeroed byte ends the text.
    char* p = new_zeroed(text.size() + 1);
    if (p) memcpy(p, text.data(), text.size());
    return p;
}

// Decimal value of text as the C library's atoi reads it (leading blanks, an optional sign,
// the digits up to the first other character, 0 without digits), reduced modulo 256 the way
// storing it in one byte does. Accumulating modulo 256 keeps long digit runs defined.
uint8_t atoi_byte(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    // Either sign is consumed, but only a minus sets the flag.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    unsigned value = 0;
    // Masking at each digit gives the same result as reducing the full number at the end: "300"
    // runs through 3 and 30 to 300 & 255 = 44.
    for (; i < text.size() && isdigit(static_cast<unsigned char>(text[i])); ++i)
        value = (value * 10 + static_cast<unsigned>(text[i] - '0')) & 0xffu;
    // A negative number wraps as it would in a byte: -1 becomes 256 - 1 = 255, and -0 stays 0
    // thanks to the mask.
    return static_cast<uint8_t>(negative ? (0x100u - value) & 0xffu : value);
}

// atoi of a short field (at most two characters here), sign kept: the range checks of the
// periodicity reader need the true value.
int atoi_small(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int value = 0;
    // The limit stops the loop before an int can overflow: the last step starts from at most 99999
    // and ends at 999999 or less.
    for (; i < text.size() && isdigit(static_cast<unsigned char>(text[i])) && value < 100000; ++i)
        value = value * 10 + (text[i] - '0');
    return negative ? -value : value;
}

// Accepts both cases and returns -1 for other characters, which yb_convert_string2block uses to
// find the end of the digits in a pair.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads weekday digits 1..7, each optionally followed by one comma, into days.
bool read_weekdays(std::string_view text, uint8_t days[7]) {
    // Set while a comma may follow. "1,3", "13" and "1,3," are accepted, ",1" and "1,,3" are not.
    // Empty text succeeds and selects nothing.
    bool after_digit = false;
    for (char c : text) {
        if (c >= '1' && c <= '7') {
            // The digit 1 goes to index 0. A repeated digit sets the same entry again, and entries
            // set before a bad character stay set.
            days[c - '1'] = 1;
            after_digit = true;
        } else if (c == ',' && after_digit) {
            after_digit = false;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

// Encodes the bytes of text up to its terminating zero, which itself is not encoded.
char* yb_convert_strtob64(const char* text) {
    YB_LOG(9, "Entering");
    if (!text) {
        YB_BADEND(3);
        return nullptr;
    }
    size_t len = strlen(text);
    // Four characters for each full group of three bytes, four more for a padded rest and one for
    // the end: a length of 4 gives 4 + 5 = 9, which is 8 characters and the terminator.
    char* out = new_zeroed(len / 3 * 4 + 5);
    if (!out) {
        YB_BADEND(1);
        return nullptr;
    }
    // Read as unsigned, because a negative char would spread its sign bits over the other bytes
    // when shifted and combined.
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    char* w = out;
    size_t i = 0;
    for (; i + 3 <= len; i += 3) {
        // Three bytes form 24 bits that are cut into four indexes, highest first: "Man" is
        // 0x4D616E, giving 19, 22, 5 and 46, or "TWFu".
        unsigned v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        *w++ = kB64Alphabet[(v >> 18) & 63];
        *w++ = kB64Alphabet[(v >> 12) & 63];
        *w++ = kB64Alphabet[(v >> 6) & 63];
        *w++ = kB64Alphabet[v & 63];
    }
    if (len - i == 1) {
        // One leftover byte fills two characters and needs two pads: "M" gives 19 and 16, or
        // "TQ==".
        unsigned v = in[i] << 16;
        *w++ = kB64Alphabet[(v >> 18) & 63];
        *w++ = kB64Alphabet[(v >> 12) & 63];
        *w++ = '=';
        *w++ = '=';
    } else if (len - i == 2) {
        // Two leftover bytes fill three characters and need one pad: "Ma" becomes "TWE=".
        unsigned v = (in[i] << 16) | (in[i + 1] << 8);
        *w++ = kB64Alphabet[(v >> 18) & 63];
        *w++ = kB64Alphabet[(v >> 12) & 63];
        *w++ = kB64Alphabet[(v >> 6) & 63];
        *w++ = '=';
    }
    YB_LOG(9, "Normal end");
    return out;
}

// Decodes in two passes: the first counts the valid symbols to size the buffer, the second
// collects them in groups of four. No length is returned, so a caller reading the result as text
// stops at the first decoded zero byte.
char* yb_convert_b64tostr(const char* b64) {
    YB_LOG(9, "Entering");
    if (!b64) {
        YB_BADEND(3);
        return nullptr;
    }
    size_t symbols = 0;
    for (const char* p = b64; *p; ++p)
        if (b64_value(static_cast<unsigned char>(*p)) >= 0) ++symbols;
    // Rounds up to whole groups of three bytes and adds the terminator. "TQ==" has two symbols, so
    // 5 / 4 * 3 + 1 = 4 bytes.
    char* out = new_zeroed((symbols + 3) / 4 * 3 + 1);
    if (!out) {
        YB_BADEND(1);
        return nullptr;
    }
    unsigned acc = 0;
    int count = 0;
    char* w = out;
    for (const char* p = b64; *p; ++p) {
        int v = b64_value(static_cast<unsigned char>(*p));
        // Padding, line breaks and other foreign characters are passed over without disturbing the
        // current group.
        if (v < 0) continue;
        // Four symbols fill 24 bits, after which the accumulator is written out and cleared, so it
        // cannot overflow.
        acc = (acc << 6) | static_cast<unsigned>(v);
        if (++count == 4) {
            *w++ = static_cast<char>((acc >> 16) & 0xff);
            *w++ = static_cast<char>((acc >> 8) & 0xff);
            *w++ = static_cast<char>(acc & 0xff);
            acc = 0;
            count = 0;
        }
    }
    // A final group of two or three symbols carries one or two bytes; a lone symbol none.
    if (count == 2) {
        *w++ = static_cast<char>((acc >> 4) & 0xff);
    } else if (count == 3) {
        *w++ = static_cast<char>((acc >> 10) & 0xff);
        *w++ = static_cast<char>((acc >> 2) & 0xff);
    }
    YB_LOG(9, "Normal end");
    return out;
}

// Each letter comes before its number, so a number is stored when the next letter or the end of
// the text is reached. In "D7W4" the W stores day 7 and the end stores week 4. A letter without a
// number sets nothing, and a repeated letter overwrites its earlier value. Text without a usable
// rule still returns 1, with no flag set.
int yb_convert_strtoretention(const char* text, yb_retention* ret) {
    YB_LOG(9, "Entering");
    if (!text || !ret) {
        YB_BADEND(3);
        return 0;
    }
    memset(ret, 0, sizeof *ret);
    std::string number;
    char previous = 0;
    // The loop has no end condition, because the terminating zero must pass through the body to
    // store the last number.
    for (const char* p = text;; ++p) {
        char c = *p;
        bool letter = c == 'D' || c == 'W' || c == 'M' || c == 'Y' || c == 'V';
        if (!letter && c != '\0') {
            // Other characters are collected too and left for atoi_byte to judge. Beyond 1023
            // characters the rest is dropped.
            if (number.size() < 1023) number.push_back(c);
            continue;
        }
        if (!number.empty()) {
            // The fields are single bytes, so "D300" stores 44.
            uint8_t value = atoi_byte(number);
            switch (previous) {
                case 'D':
                    ret->flag |= YB_RETENTION_DAY;
                    ret->day = value;
                    break;
                case 'W':
                    ret->flag |= YB_RETENTION_WEEK;
                    ret->week = value;
                    break;
                case 'M':
                    ret->flag |= YB_RETENTION_MONTH;
                    ret->month = value;
                    break;
                case 'Y':
                    ret->flag |= YB_RETENTION_YEAR;
                    ret->year = value;
                    break;
                case 'V':
                    ret->flag |= YB_RETENTION_VERSION;
                    ret->version = value;
                    break;
                // A number ahead of the first letter ends here and is ignored.
                default:
                    break;
            }
        }
        previous = c;
        number.clear();
        if (c == '\0') break;
    }
    YB_LOG(9, "Normal end");
    return 1;
}

// Writes the first unit set in the order day, week, month, year, and then the version if it is
// set, as in "D7V3". A null record gives an empty text, not an error.
int yb_convert_retentiontostr(const yb_retention* ret, char** text) {
    YB_LOG(9, "Entering");
    if (!text) {
        YB_BADEND(3);
        return 0;
    }
    // The longest result, such as "D255V255", has 8 characters.
    char buf[32] = "";
    if (ret) {
        int n = 0;
        if (ret->flag & YB_RETENTION_DAY)
            n = snprintf(buf, sizeof buf, "D%d", ret->day);
        else if (ret->flag & YB_RETENTION_WEEK)
            n = snprintf(buf, sizeof buf, "W%d", ret->week);
        else if (ret->flag & YB_RETENTION_MONTH)
            n = snprintf(buf, sizeof buf, "M%d", ret->month);
        else if (ret->flag & YB_RETENTION_YEAR)
            n = snprintf(buf, sizeof buf, "Y%d", ret->year);
        // n is the length of the unit part, or 0 without one, so a version on its own gives "V3".
        if (ret->flag & YB_RETENTION_VERSION)
            snprintf(buf + n, sizeof buf - static_cast<size_t>(n), "V%d", ret->version);
    }
    *text = new_text(buf);
    if (!*text) {
        YB_BADEND(1);
        return 0;
    }
    YB_LOG(9, "Normal end");
    return 1;
}

// Reads fixed positions: H, two hour characters, a separator that is not checked, two minute
// characters, the kind letter and its selection. "H02:30D1,3,5" means 02:30 on days 1, 3 and 5.
// The record is filled along the way, so after a return of 0 its time may already point to
// allocated text. The record is cleared first, so a time text it held before must be released by
// the caller beforehand.
int yb_convert_strtoperiodicity(const char* text, yb_periodicity* period) {
    YB_LOG(9, "Entering");
    if (!text || !period) {
        YB_BADEND(3);
        return 0;
    }
    // A caller's record usually lives on its stack: stale day tables would read as selections.
    memset(period, 0, sizeof *period);
    std::string_view t(text);
    // Six characters are the minimum for the time part and make the substr calls below valid.
    if (t.size() < 6 || t[0] != 'H') {
        YB_BADEND(3);
        return 0;
    }
    // The hour 24 is accepted as well. Characters that are not digits read as 0, while "-1" comes
    // out negative and is refused.
    int hour = atoi_small(t.substr(1, 2));
    if (hour < 0 || hour > 24) {
        YB_BADEND(3);
        return 0;
    }
    int minute = atoi_small(t.substr(4, 2));
    if (minute < 0 || minute > 59) {
        YB_BADEND(3);
        return 0;
    }
    period->time = new_text(t.substr(0, 6));
    if (!period->time) {
        YB_BADEND(1);
        return 0;
    }
    period->hour = static_cast<uint8_t>(hour);
    period->minute = static_cast<uint8_t>(minute);
    // Requires the kind letter and at least one character after it, which is what allows rest[0]
    // to be read in the monthly case.
    if (t.size() < 8) {
        YB_BADEND(3);
        return 0;
    }
    std::string_view rest = t.substr(7);
    bool ok = false;
    switch (t[6]) {
        case 'D':
            period->flag = YB_PERIOD_DAYS;
            ok = read_weekdays(rest, period->day);
            break;
        case 'W':
            period->flag = YB_PERIOD_WEEKLY;
            ok = read_weekdays(rest, period->week);
            break;
        case 'M': {
            period->flag = YB_PERIOD_MONTHLY;
            char sel = rest[0];
            std::string_view arg = rest.substr(1);
            if (sel == 'F' || sel == 'L') {
                // A break in this case leaves ok false, so the text is refused after the switch.
                if (arg.size() != 1) break;
                if (arg[0] == 'D') {
                    period->flag |= YB_PERIOD_MONTH_FL_DAY;
                    period->month_fl_day = sel == 'F' ? 0 : 1;
                    ok = true;
                } else if (arg[0] >= '1' && arg[0] <= '7') {
                    period->flag |= YB_PERIOD_MONTH_FL_WEEK;
                    // F and L are stored as 1 and 2 here, because 0 means that the weekday is not
                    // selected. "ML5" sets entry 4 to 2. The day form above has its own flag and
                    // can use 0 and 1.
                    period->month_fl_week[arg[0] - '1'] = sel == 'F' ? 1 : 2;
                    ok = true;
                }
            } else {
                // The character after M is a filler ("MD15"); the day follows it.
                if (arg.empty() || arg.size() > 2) break;
                int day = atoi_small(arg);
                if (day < 1 || day > 31) break;
                period->flag |= YB_PERIOD_MONTH_DAY;
                period->month_day = static_cast<uint8_t>(day);
                ok = true;
            }
            break;
        }
        default:
            break;
    }
    if (!ok) {
        YB_BADEND(3);
        return 0;
    }
    YB_LOG(9, "Normal end");
    return 1;
}

// Builds the selection first and then puts the time in front of it. If several flags are set, the
// first kind in the order of the tests is written and the others are left out.
int yb_convert_periodicitytostr(const yb_periodicity* period, char** text) {
    YB_LOG(9, "Entering");
    if (!text || !period) {
        YB_BADEND(3);
        return 0;
    }
    std::string suffix;
    uint8_t f = period->flag;
    if (f & YB_PERIOD_DAYS) {
        for (int d = 1; d <= 7; ++d) {
            if (!period->day[d - 1]) continue;
            // The first selected day brings the kind letter and later ones a comma, as in
            // "D1,3,5". With no day selected the suffix stays empty and the time stands alone.
            suffix += suffix.empty() ? "D" : ",";
            suffix += std::to_string(d);
        }
    } else if (f & YB_PERIOD_WEEKLY) {
        // Searches from 7 down and stops at the first hit, so one weekday is written: with 2 and 4
        // selected the result is "W4".
        for (int d = 7; d >= 1; --d) {
            if (period->week[d - 1]) {
                suffix = "W" + std::to_string(d);
                break;
            }
        }
    } else if (f & YB_PERIOD_MONTH_DAY) {
        // The reader skips the character after M before the day: "D" fills it.
        suffix = "MD" + std::to_string(period->month_day);
    } else if (f & YB_PERIOD_MONTH_FL_WEEK) {
        // Writes the lowest selected weekday, with "MF" for a stored 1 and "ML" for other nonzero
        // values.
        for (int d = 1; d <= 7; ++d) {
            if (period->month_fl_week[d - 1]) {
                suffix = (period->month_fl_week[d - 1] == 1 ? "MF" : "ML") + std::to_string(d);
                break;
            }
        }
    } else if (f & YB_PERIOD_MONTH_FL_DAY) {
        suffix = period->month_fl_day == 0 ? "MFD" : "MLD";
    } else {
        YB_BADEND(3);
        return 0;
    }
    // The time text is stored as read, its H included; a record filled by hand may lack it.
    std::string time;
    if (period->time && period->time[0] == 'H') {
        time = period->time;
    } else if (period->time && period->time[0]) {
        time = std::string("H") + period->time;
    } else {
        char buf[16];
        // Zero padding keeps the fixed positions the reader relies on: hour 2 and minute 5 give
        // "H02:05".
        snprintf(buf, sizeof buf, "H%02u:%02u", period->hour, period->minute);
        time = buf;
    }
    *text = new_text(time + suffix);
    if (!*text) {
        YB_BADEND(1);
        return 0;
    }
    YB_LOG(9, "Normal end");
    return 1;
}

void yb_period_display(const yb_periodicity* period) {
    // Refuses a record without a selection flag. That is why the last else below can take the
    // month_fl_day case without testing for it.
    if (!period || !(period->flag & (YB_PERIOD_DAYS | YB_PERIOD_WEEKLY | YB_PERIOD_MONTH_DAY |
                                     YB_PERIOD_MONTH_FL_WEEK | YB_PERIOD_MONTH_FL_DAY))) {
        YB_BADEND(3);
        return;
    }
    uint8_t f = period->flag;
    if (f & YB_PERIOD_DAYS) {
        for (int i = 0; i < 7; ++i) YB_LOG(3, "period->day[%d]=%d", i, period->day[i]);
    } else if (f & YB_PERIOD_WEEKLY) {
        for (int i = 0; i < 7; ++i) YB_LOG(3, "period->week[%d]=%d", i, period->week[i]);
    } else if (f & YB_PERIOD_MONTH_DAY) {
        YB_LOG(3, "period->month_day=%d", period->month_day);
    } else if (f & YB_PERIOD_MONTH_FL_WEEK) {
        for (int i = 0; i < 7; ++i)
            YB_LOG(3, "period->month_fl_week[%d]=%d", i, period->month_fl_week[i]);
    } else {
        YB_LOG(3, "period->month_fl_day=%d", period->month_fl_day);
    }
    YB_LOG(9, "Normal end");
}

// Splits the count into units and writes at most two of them, each followed by a blank: 3,000,000
// gives 2 MB with 952,000 left, then 929 KB, so "2 MB 929 KB ". The remaining 704 bytes are not
// shown.
char* yb_convert_octet_tostring(uint64_t octets) {
    YB_LOG(9, "Entering");
    const uint64_t kGB = 1024000000ull, kMB = 1024000ull, kKB = 1024ull;
    uint64_t gb = 0, mb = 0, kb = 0, rest = octets;
    // Each step needs strictly more than its threshold; the GB step starts above one
    // thousand million although a GB counts 1,024,000,000 bytes.
    if (rest > 1000000000ull) {
        // Between the threshold and one full GB the quotient is 0 and the remainder unchanged, so
        // 1,010,000,000 goes on to the next step and ends as "986 MB 328 KB ".
        gb = rest / kGB;
        rest %= kGB;
    }
    if (rest > kMB) {
        mb = rest / kMB;
        rest %= kMB;
    }
    // The strict comparison leaves exactly 1024 as "1024 B ".
    if (rest > kKB) {
        kb = rest / kKB;
        rest %= kKB;
    }
    char* out = new_zeroed(256);
    if (!out) {
        YB_BADEND(1);
        return nullptr;
    }
    size_t n = 0;
    auto put = [&](uint64_t v, const char* unit) {
        n += static_cast<size_t>(
            snprintf(out + n, 256 - n, "%llu %s ", static_cast<unsigned long long>(v), unit));
    };
    if (gb) put(gb, "GB");
    if (mb) put(mb, "MB");
    // KB is left out beside GB, and B beside GB or MB, so small remainders do not clutter large
    // counts.
    if (kb && !gb) put(kb, "KB");
    if (rest && !gb && !mb) put(rest, "B");
    // Without this line a count of 0 would give an empty text.
    if (octets == 0) put(0, "B");
    YB_LOG(9, "Normal end");
    return out;
}

// Writes two lowercase digits per byte, the high half first, so 0x0A becomes "0a". A length of 0
// gives an empty text, and bytes may then be null.
char* yb_convert_block2string(const unsigned char* bytes, int length) {
    YB_LOG(9, "Entering");
    if (length < 0 || (!bytes && length > 0)) {
        YB_BADEND(3);
        return nullptr;
    }
    // The cast comes before the multiplication, so doubling a large length is not done in int.
    char* out = new_zeroed(static_cast<size_t>(length) * 2 + 1);
    if (!out) {
        YB_BADEND(1);
        return nullptr;
    }
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < length; ++i) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 0x0f];
    }
    YB_LOG(9, "Normal end");
    return out;
}

// Reverses yb_convert_block2string, except that empty text is refused. The block has no
// terminator, so the caller needs the size stored in length, which is set only on success.
unsigned char* yb_convert_string2block(const char* text, int* length) {
    YB_LOG(9, "Entering");
    if (!text || !length || !*text) {
        YB_BADEND(3);
        return nullptr;
    }
    size_t len = strlen(text);
    // An odd last digit gets a byte of its own: "abc" gives two bytes, 0xAB and 0x0C.
    size_t size = (len + 1) / 2;
    // The size is handed back as an int, so larger results are refused before allocating.
    if (size > 0x7fffffffu) {
        YB_BADEND(3);
        return nullptr;
    }
    auto* out = reinterpret_cast<unsigned char*>(new_zeroed(size));
    if (!out) {
        YB_BADEND(1);
        return nullptr;
    }
    for (size_t i = 0; i < size; ++i) {
        int hi = hex_digit(text[2 * i]);
        // With an odd text length the last pair has no second character, and -1 marks it as
        // missing.
        int lo = 2 * i + 1 < len ? hex_digit(text[2 * i + 1]) : -1;
        // Like "%2x": the leading hexadecimal digits of the pair; none gives 0.
        if (hi < 0)
            out[i] = 0;
        else if (lo < 0)
            out[i] = static_cast<unsigned char>(hi);
        else
            out[i] = static_cast<unsigned char>(hi << 4 | lo);
    }
    *length = static_cast<int>(size);
    YB_LOG(9, "Normal end");
    return out;
}
