#include "yb_fault.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "yb_log.h"
#include "ybp_net_fault.h"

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

// The socket calls that a test may arm, by their names in the format, in the order of the
// platform's kinds (ybp_net_fault_call).
const char* const kSocketNames[] = {"recv", "send", "sendmsg", "sendto", "accept", "connect"};

ybp_net_fault_call socket_call(const std::string& name) {
    for (size_t i = 0; i < sizeof kSocketNames / sizeof kSocketNames[0]; ++i)
        if (name == kSocketNames[i]) return static_cast<ybp_net_fault_call>(i);
    return YBP_NET_FAULT_NONE;
}

void say_fired(ybp_net_fault_call call, int err) {
    YB_LOG(1, "Test hook: this %s fails (%d)", kSocketNames[call], err);
}

}  // namespace

yb_fault_layer yb_fault_layer_of(const char* call) {
    if (call)
        for (const auto& c : kCalls)
            if (strcmp(call, c.name) == 0) return c.layer;
    return YB_FAULT_UNKNOWN;
}

int yb_fault_errno(const char* name) {
    if (name)
        for (const auto& e : kErrors)
            if (strcmp(name, e.name) == 0) return e.value;
    return -1;
}

bool yb_fault_parse(const char* text, bool with_program, yb_fault_spec* spec) {
    if (!text || !spec) return false;
    const std::string all(text);
    std::vector<std::string> parts;
    size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        const size_t colon = all.find(':', at);
        parts.push_back(all.substr(at, colon == std::string::npos ? colon : colon - at));
        at = colon == std::string::npos ? all.size() : colon + 1;
    }
    yb_fault_spec s;
    s.call = parts[0];
    s.layer = yb_fault_layer_of(parts[0].c_str());
    s.where = all.substr(std::min(at, all.size()));
    if (with_program) {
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
    if (s.layer == YB_FAULT_UNKNOWN || s.err < 0 || !end || end == parts[1].c_str() || *end ||
        n < 0 || n > INT_MAX)
        return false;
    s.n = static_cast<int>(n);
    *spec = s;
    return true;
}

int yb_fault_arm_socket(const char* text) {
    yb_fault_spec spec;
    // A socket call fails with an errno: a short send is the file layer's.
    if (!yb_fault_parse(text, true, &spec) || spec.layer != YB_FAULT_SOCKET || spec.err == 0) {
        YB_LOG(1, "Test hook '%s' is not recv|send|sendmsg|sendto|accept|connect:n:ERRNAME",
               text ? text : "");
        return 0;
    }
    const ybp_net_fault_call call = socket_call(spec.call);
    ybp_net_fault_arm(call, spec.n, spec.err, say_fired);
    if (spec.n > 0)
        YB_LOG(1, "Test hook armed: the %d-th %s fails (%s)", spec.n, spec.call.c_str(),
               spec.err_name.c_str());
    return 1;
}

int yb_fault_socket_fired(void) {
    return ybp_net_fault_fired();
}

void yb_fault_from_env(void) {
    const char* text = getenv("KELNO_FAULT");
    if (!text || !*text) return;
    const std::string call(text, strcspn(text, ":"));
    // Another layer's call is its own to arm, or to say that it is not understood.
    if (yb_fault_layer_of(call.c_str()) != YB_FAULT_SOCKET) return;
    yb_fault_spec spec;
    if (yb_fault_parse(text, true, &spec) && !spec.program.empty() &&
        spec.program != program_invocation_short_name)
        return;
    yb_fault_arm_socket(text);
}
