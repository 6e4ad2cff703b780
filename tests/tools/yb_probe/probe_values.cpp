/*
 * Converts between TYPE:VALUE text and a typed value reached through a bare pointer. Both
 * directions rest on one convention: the type code tells how to read the pointer, and a negative
 * code means raw bytes whose count is its magnitude. A value made here is a fresh block that
 * passes to the caller, while showing a value only reads it.
 */
#include "probe_values.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "probe_net.h"
#include "yb_list.h"
#include "yb_mem.h"
#include "yb_netio.h"

// One argument "TYPE:VALUE" into a new value; false when it is not one.
bool probe_make_value(const std::string& a, void** value, int* type) {
    // Only the first colon separates, so "s:a:b" is type s with the text "a:b".
    size_t colon = a.find(':');
    if (colon == std::string::npos) return false;
    std::string t = a.substr(0, colon), v = a.substr(colon + 1);
    // The type of x sets the size of the block, so the cast in each call below must match its
    // code.
    auto num = [&](auto x, int code) {
        auto* p = static_cast<decltype(x)*>(yb_malloc(sizeof x));
        *p = x;
        *value = p;
        *type = code;
        return true;
    };
    if (t == "u4") return num(static_cast<uint32_t>(strtoul(v.c_str(), nullptr, 10)), YB_UINT4);
    if (t == "i4") return num(static_cast<int32_t>(strtol(v.c_str(), nullptr, 10)), YB_INT4);
    if (t == "u2") return num(static_cast<uint16_t>(strtoul(v.c_str(), nullptr, 10)), YB_UINT2);
    if (t == "i2") return num(static_cast<int16_t>(strtol(v.c_str(), nullptr, 10)), YB_INT2);
    if (t == "u1") return num(static_cast<uint8_t>(strtoul(v.c_str(), nullptr, 10)), YB_UINT1);
    if (t == "i1") return num(static_cast<int8_t>(strtol(v.c_str(), nullptr, 10)), YB_INT1);
    if (t == "s") {
        *value = yb_mem_copy(v.c_str());
        *type = YB_PCHAR;
        return true;
    }
    if (t == "b") {
        size_t n = v.size() / 2;
        // An empty value must be refused: its length 0 would give type code 0, which is not
        // negative and so not read as bytes.
        if (n == 0 || v.size() % 2) return false;
        auto* p = static_cast<unsigned char*>(yb_malloc(n));
        for (size_t i = 0; i < n; ++i) {
            unsigned x = 0;
            // Two digits make one byte: "b:0aff" stores 0x0a and 0xff with type -2.
            sscanf(v.c_str() + 2 * i, "%2x", &x);
            p[i] = static_cast<unsigned char>(x);
        }
        *value = p;
        *type = -static_cast<int>(n);
        return true;
    }
    return false;
}

std::string probe_show_value(void* v, int t) {
    if (t < 0) return "b:" + probe_hex(static_cast<unsigned char*>(v), static_cast<size_t>(-t));
    switch (t) {
        case YB_UINT4:
            return "u4:" + std::to_string(*static_cast<uint32_t*>(v));
        case YB_INT4:
            return "i4:" + std::to_string(*static_cast<int32_t*>(v));
        case YB_UINT2:
            return "u2:" + std::to_string(*static_cast<uint16_t*>(v));
        case YB_INT2:
            return "i2:" + std::to_string(*static_cast<int16_t*>(v));
        case YB_UINT1:
            // to_string promotes the one-byte value to int, so it prints as a number, not a
            // character.
            return "u1:" + std::to_string(*static_cast<uint8_t*>(v));
        case YB_INT1:
            return "i1:" + std::to_string(*static_cast<int8_t*>(v));
        case YB_PCHAR:
            return std::string("s:") + static_cast<char*>(v);
        case YB_LIST:
            return "l:" + std::to_string(yb_list_count(static_cast<PLIST>(v)));
        case YB_ELEM: {
            int n = 0;
            for (yb_prop* p = static_cast<PELEM>(v)->pprop; p; p = p->pnext) ++n;
            return "e:" + std::to_string(n);
        }
        // An unknown code is printed itself, without reading v.
        default:
            return "?:" + std::to_string(t);
    }
}
