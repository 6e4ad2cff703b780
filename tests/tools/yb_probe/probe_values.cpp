#include "probe_values.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "probe_net.h"
#include "yb_list.h"
#include "yb_mem.h"
#include "yb_netio.h"

namespace {

// Splits text at the separator where it is not escaped by '\'; the parts keep their escapes.
std::vector<std::string> split_escaped(const std::string& text, char sep) {
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            parts.back() += text.substr(i, 2);
            ++i;
        } else if (text[i] == sep) {
            parts.emplace_back();
        } else {
            parts.back() += text[i];
        }
    }
    return parts;
}

std::string unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        out += text[i];
    }
    return out;
}

std::string escape(const char* text) {
    std::string out;
    for (; text && *text; ++text) {
        if (strchr(",;\\\t", *text)) out += '\\';
        out += *text;
    }
    return out;
}

// "NAME=VALUE,..." into properties added by add; false on a part without '='.
template <typename Add>
bool parse_props(const std::string& group, Add add) {
    if (group.empty()) return true;
    for (const std::string& p : split_escaped(group, ',')) {
        size_t eq = p.find('=');
        if (eq == std::string::npos || eq == 0) return false;
        if (!add(unescape(p.substr(0, eq)).c_str(), unescape(p.substr(eq + 1)).c_str()))
            return false;
    }
    return true;
}

PLIST make_list(const std::string& text) {
    PLIST list = yb_list_newlist();
    if (!list) return nullptr;
    std::vector<std::string> groups = split_escaped(text, ';');
    bool ok = parse_props(
        groups[0], [&](const char* n, const char* v) { return yb_list_addlprop(list, n, v) != 0; });
    for (size_t i = 1; ok && i < groups.size(); ++i) {
        PELEM e = yb_list_newelem();
        if (!e || !yb_list_insertelem(list, e)) {
            if (e) yb_list_free_elem(e);
            ok = false;
            break;
        }
        ok = parse_props(
            groups[i], [&](const char* n, const char* v) { return yb_list_addprop(e, n, v) != 0; });
    }
    if (!ok) {
        yb_list_del(list);
        return nullptr;
    }
    return list;
}

// Properties in the order of their chain, which is the order the sender added them for a
// list received from the wire (the reader adds each in front of those before it).
std::string show_props(const yb_prop* p) {
    std::string out;
    for (bool first = true; p; p = p->pnext, first = false)
        out += (first ? "" : ",") + escape(p->propnom) + "=" + escape(p->propval);
    return out;
}

}  // namespace

std::string probe_show_list(const yb_list* l) {
    std::string out = "l:" + show_props(l->pprop);
    for (const yb_elem* e = l->phead; e; e = e->pnext) out += ";" + show_props(e->pprop);
    return out;
}

// One argument "TYPE:VALUE" into a new value; false when it is not one.
bool probe_make_value(const std::string& a, void** value, int* type) {
    size_t colon = a.find(':');
    if (colon == std::string::npos) return false;
    std::string t = a.substr(0, colon), v = a.substr(colon + 1);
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
    if (t == "l") {
        PLIST l = make_list(v);
        if (!l) return false;
        *value = l;
        *type = YB_LIST;
        return true;
    }
    if (t == "b") {
        size_t n = v.size() / 2;
        if (n == 0 || v.size() % 2) return false;
        auto* p = static_cast<unsigned char*>(yb_malloc(n));
        for (size_t i = 0; i < n; ++i) {
            unsigned x = 0;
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
        default:
            return "?:" + std::to_string(t);
    }
}
