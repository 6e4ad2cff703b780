#include "yb_fault.h"

#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "yb_log.h"
#include "ybp_net.h"

namespace {

// The named table: every call a test may arm, and the layer that answers it.
const struct {
    const char* name;
    yb_fault_layer layer;
} kCalls[] = {
    {"write", YB_FAULT_FILE},     {"fsync", YB_FAULT_FILE},     {"rename", YB_FAULT_FILE},
    {"syncfs", YB_FAULT_FILE},    {"recv", YB_FAULT_SOCKET},    {"send", YB_FAULT_SOCKET},
    {"sendmsg", YB_FAULT_SOCKET}, {"sendto", YB_FAULT_SOCKET},  {"accept4", YB_FAULT_SOCKET},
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

// ---- The socket calls' fault --------------------------------------------------------------

enum SocketCall { S_NONE = -1, S_RECV, S_SEND, S_SENDMSG, S_SENDTO, S_ACCEPT4, S_CONNECT };
const char* const kSocketNames[] = {"recv", "send", "sendmsg", "sendto", "accept4", "connect"};

// The entries that stood in the table when the fault was armed: the wrappers go on to them.
ybp_net_call_table g_next;
std::atomic<int> g_armed{S_NONE};
std::atomic<int> g_seen{0};
std::atomic<int> g_fired{0};
int g_n = 0;
int g_err = 0;

// Whether this call of that kind is the one that fails (errno then set, the fault logged).
bool fires(SocketCall call) {
    if (g_armed.load(std::memory_order_relaxed) != call) return false;
    if (g_seen.fetch_add(1) + 1 != g_n) return false;
    g_armed.store(S_NONE, std::memory_order_relaxed);
    g_fired.fetch_add(1);
    YB_LOG(1, "Test hook: this %s fails (%d)", kSocketNames[call], g_err);
    errno = g_err;
    return true;
}

ssize_t fault_recv(int fd, void* buf, size_t len, int flags) {
    return fires(S_RECV) ? -1 : g_next.recv(fd, buf, len, flags);
}
ssize_t fault_send(int fd, const void* buf, size_t len, int flags) {
    return fires(S_SEND) ? -1 : g_next.send(fd, buf, len, flags);
}
ssize_t fault_sendmsg(int fd, const msghdr* msg, int flags) {
    return fires(S_SENDMSG) ? -1 : g_next.sendmsg(fd, msg, flags);
}
ssize_t fault_sendto(int fd, const void* buf, size_t len, int flags, const sockaddr* to,
                     socklen_t tolen) {
    return fires(S_SENDTO) ? -1 : g_next.sendto(fd, buf, len, flags, to, tolen);
}
int fault_accept4(int fd, sockaddr* addr, socklen_t* len, int flags) {
    return fires(S_ACCEPT4) ? -1 : g_next.accept4(fd, addr, len, flags);
}
int fault_connect(int fd, const sockaddr* addr, socklen_t len) {
    return fires(S_CONNECT) ? -1 : g_next.connect(fd, addr, len);
}

// Puts the wrapper of call in the table (the entry there kept as the next one) or, for
// S_NONE, takes every wrapper out again.
void install(SocketCall call) {
    auto put = [](auto& entry, auto& next, auto wrapper) {
        if (entry != wrapper) next = entry;
        entry = wrapper;
    };
    auto take = [](auto& entry, auto next, auto wrapper) {
        if (entry == wrapper) entry = next;
    };
    take(ybp_net_calls.recv, g_next.recv, fault_recv);
    take(ybp_net_calls.send, g_next.send, fault_send);
    take(ybp_net_calls.sendmsg, g_next.sendmsg, fault_sendmsg);
    take(ybp_net_calls.sendto, g_next.sendto, fault_sendto);
    take(ybp_net_calls.accept4, g_next.accept4, fault_accept4);
    take(ybp_net_calls.connect, g_next.connect, fault_connect);
    switch (call) {
        case S_RECV: put(ybp_net_calls.recv, g_next.recv, fault_recv); break;
        case S_SEND: put(ybp_net_calls.send, g_next.send, fault_send); break;
        case S_SENDMSG: put(ybp_net_calls.sendmsg, g_next.sendmsg, fault_sendmsg); break;
        case S_SENDTO: put(ybp_net_calls.sendto, g_next.sendto, fault_sendto); break;
        case S_ACCEPT4: put(ybp_net_calls.accept4, g_next.accept4, fault_accept4); break;
        case S_CONNECT: put(ybp_net_calls.connect, g_next.connect, fault_connect); break;
        case S_NONE: break;
    }
}

SocketCall socket_call(const std::string& name) {
    for (size_t i = 0; i < sizeof kSocketNames / sizeof kSocketNames[0]; ++i)
        if (name == kSocketNames[i]) return static_cast<SocketCall>(i);
    return S_NONE;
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
        YB_LOG(1, "Test hook '%s' is not recv|send|sendmsg|sendto|accept4|connect:n:ERRNAME",
               text ? text : "");
        return 0;
    }
    const SocketCall call = spec.n > 0 ? socket_call(spec.call) : S_NONE;
    g_armed.store(S_NONE);
    install(call);
    g_n = spec.n;
    g_err = spec.err;
    g_seen.store(0);
    g_fired.store(0);
    g_armed.store(call);
    if (call != S_NONE)
        YB_LOG(1, "Test hook armed: the %d-th %s fails (%s)", spec.n, spec.call.c_str(),
               spec.err_name.c_str());
    return 1;
}

int yb_fault_socket_fired(void) {
    return g_fired.load();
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
