/*
 * Turns the text of a test fault into a yb_fault_case by looking its words up in two constant
 * tables. kCalls maps a system call to the layer that answers it, and kErrors maps an error name
 * to its errno value. yb_fault_parse cuts the text at its colons, asks both lookups and rejects
 * what either does not know. Nothing is kept between calls.
 */
#include "yb_fault_format.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// The named table: every call a test may arm, and the layer that answers it.
const struct {
    const char* name;
    yb_fault_layer layer;
} kCalls[] = {
    {"write", YB_FAULT_FILE},     {"fsync", YB_FAULT_FILE},     {"rename", YB_FAULT_FILE},
    {"syncfs", YB_FAULT_FILE},    {"recv", YB_FAULT_SOCKET},    {"send", YB_FAULT_SOCKET},
    {"sendmsg", YB_FAULT_SOCKET}, {"sendto", YB_FAULT_SOCKET},  {"accept", YB_FAULT_SOCKET},
    {"connect", YB_FAULT_SOCKET}, {"read", YB_FAULT_PRELOAD},   {"open", YB_FAULT_PRELOAD},
};

const struct {
    const char* name;
    int value;
} kErrors[] = {
    {"ENOSPC", ENOSPC},         {"EIO", EIO},
    {"EDQUOT", EDQUOT},         {"EMFILE", EMFILE},
    {"ENFILE", ENFILE},         {"EACCES", EACCES},
    {"EINTR", EINTR},           {"EAGAIN", EAGAIN},
    {"ECONNRESET", ECONNRESET}, {"ECONNREFUSED", ECONNREFUSED},
    {"EPIPE", EPIPE},           {"ETIMEDOUT", ETIMEDOUT},
    {"ENETUNREACH", ENETUNREACH}, {"EHOSTUNREACH", EHOSTUNREACH},
    {"short", 0},
};

}  // namespace

yb_fault_layer yb_fault_layer_of(const char* call) {
    if (call)
        for (const auto& c : kCalls)
            if (strcmp(call, c.name) == 0) return c.layer;
    return YB_FAULT_UNKNOWN;
}

yb_fault_layer yb_fault_layer_of_text(const char* text) {
    if (!text) return YB_FAULT_UNKNOWN;
    // The lengths must match too: "send:1:EIO" gives 4, so neither "sendmsg" nor a shortened name
    // matches.
    const size_t len = strcspn(text, ":");
    for (const auto& c : kCalls)
        if (strlen(c.name) == len && strncmp(text, c.name, len) == 0) return c.layer;
    return YB_FAULT_UNKNOWN;
}

int yb_fault_errno(const char* name) {
    if (name)
        for (const auto& e : kErrors)
            if (strcmp(name, e.name) == 0) return e.value;
    return -1;
}

bool yb_fault_parse(const char* text, bool with_program, yb_fault_case* fault) {
    if (!text || !fault) return false;
    const std::string all(text);
    // call, n and ERRNAME up to their colons; where (and program) the rest.
    std::string parts[3];
    size_t at = 0;
    for (auto& part : parts) {
        const size_t colon = all.find(':', at);
        part = all.substr(at, colon == std::string::npos ? colon : colon - at);
        at = colon == std::string::npos ? all.size() : colon + 1;
    }
    // Filled locally and copied out at the end, so a rejected text leaves the caller's *fault
    // untouched.
    yb_fault_case s;
    s.call = parts[0];
    s.layer = yb_fault_layer_of(parts[0].c_str());
    // When colons run out, at equals the text's size and this is empty. "write:2:EIO:/a:prog"
    // leaves "/a:prog" here.
    s.where = all.substr(at);
    if (with_program) {
        // The first colon ends where, so a folder containing one is cut there; without
        // with_program it stays whole.
        const size_t colon = s.where.find(':');
        if (colon != std::string::npos) {
            s.program = s.where.substr(colon + 1);
            s.where.resize(colon);
        }
    }
    char* end = nullptr;
    const long n = strtol(parts[1].c_str(), &end, 10);
    s.err_name = parts[2];
    s.err = yb_fault_errno(parts[2].c_str());
    // Zero is a valid err ("short"), so only negatives fail; "", "3x" and "-1" are refused as
    // counts.
    if (s.layer == YB_FAULT_UNKNOWN || s.err < 0 || !end || end == parts[1].c_str() || *end ||
        n < 0 || n > INT_MAX)
        return false;
    s.n = static_cast<int>(n);
    *fault = s;
    return true;
}
