// Numbers in the texts of servers' rows, read without trusting the text.
#pragma once
#include <cerrno>
#include <cstdint>
#include <cstdlib>

// The decimal number that text begins with (a sign allowed, blanks before it skipped); false
// for none or one beyond the 64-bit range.
inline bool text_prefix_i64(const char* text, int64_t* out) {
    if (!text) return false;
    char* end = nullptr;
    errno = 0;
    const long long n = strtoll(text, &end, 10);
    if (end == text || errno) return false;
    *out = n;
    return true;
}

// A text of digits alone, in the unsigned 32-bit range.
inline bool text_whole_u32(const char* text, uint32_t* out) {
    if (!text || *text < '0' || *text > '9') return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = strtoull(text, &end, 10);
    if (errno || *end || v > UINT32_MAX) return false;
    *out = static_cast<uint32_t>(v);
    return true;
}
