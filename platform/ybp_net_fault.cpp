/*
 * Makes one chosen socket call fail on demand by swapping a wrapper into the shared call table.
 * Arming stores the kind, the count and the errno, and the wrapper then asks fires() whether the
 * present call is the one to fail. If it is, the wrapper returns -1 without making the call at
 * all; otherwise the call goes on to the entry saved in g_next.
 */
#include "ybp_net_fault.h"

#include <sys/socket.h>

#include <atomic>
#include <cerrno>

#include "ybp_net.h"

namespace {

// The entries that stood in the table when the fault was armed: the wrappers go on to them.
ybp_net_call_table g_next;
std::atomic<int> g_armed{YBP_NET_FAULT_NONE};
std::atomic<int> g_seen{0};
std::atomic<int> g_fired{0};
// Not atomic: written only while arming, when no other thread may be making socket calls.
int g_n = 0;
int g_err = 0;
ybp_net_fault_hook g_on_fire = nullptr;

// Whether this call of that kind is the one that fails (errno then set, the hook told).
bool fires(ybp_net_fault_call call) {
    if (g_armed.load(std::memory_order_relaxed) != call) return false;
    // The atomic increment gives concurrent calls different numbers, so just one can match: with
    // g_n at 3 the calls get 0, 1 and 2, and the third fails.
    if (g_seen.fetch_add(1) + 1 != g_n) return false;
    // Disarmed before the hook runs, so a socket call made by the hook passes through. The wrapper
    // stays in the table until the next arming.
    g_armed.store(YBP_NET_FAULT_NONE, std::memory_order_relaxed);
    g_fired.fetch_add(1);
    if (g_on_fire) g_on_fire(call, g_err);
    // Set after the hook, so that nothing the hook does to errno reaches the caller.
    errno = g_err;
    return true;
}

ssize_t fault_recv(int fd, void* buf, size_t len, int flags) {
    return fires(YBP_NET_FAULT_RECV) ? -1 : g_next.recv(fd, buf, len, flags);
}
ssize_t fault_send(int fd, const void* buf, size_t len, int flags) {
    return fires(YBP_NET_FAULT_SEND) ? -1 : g_next.send(fd, buf, len, flags);
}
ssize_t fault_sendmsg(int fd, const msghdr* msg, int flags) {
    return fires(YBP_NET_FAULT_SENDMSG) ? -1 : g_next.sendmsg(fd, msg, flags);
}
ssize_t fault_sendto(int fd, const void* buf, size_t len, int flags, const sockaddr* to,
                     socklen_t tolen) {
    return fires(YBP_NET_FAULT_SENDTO) ? -1 : g_next.sendto(fd, buf, len, flags, to, tolen);
}
int fault_accept(int fd, sockaddr* addr, socklen_t* len, int flags) {
    return fires(YBP_NET_FAULT_ACCEPT) ? -1 : g_next.accept4(fd, addr, len, flags);
}
int fault_connect(int fd, const sockaddr* addr, socklen_t len) {
    return fires(YBP_NET_FAULT_CONNECT) ? -1 : g_next.connect(fd, addr, len);
}

// Puts the wrapper of call in the table (the entry there kept as the next one) or, for
// YBP_NET_FAULT_NONE, takes every wrapper out again.
void install(ybp_net_fault_call call) {
    auto put = [](auto& entry, auto& next, auto wrapper) {
        // Without this check a wrapper already in place would be saved as its own next entry and
        // call itself without end.
        if (entry != wrapper) next = entry;
        entry = wrapper;
    };
    auto take = [](auto& entry, auto next, auto wrapper) {
        // An entry replaced by another function since the arming is left alone.
        if (entry == wrapper) entry = next;
    };
    take(ybp_net_calls.recv, g_next.recv, fault_recv);
    take(ybp_net_calls.send, g_next.send, fault_send);
    take(ybp_net_calls.sendmsg, g_next.sendmsg, fault_sendmsg);
    take(ybp_net_calls.sendto, g_next.sendto, fault_sendto);
    take(ybp_net_calls.accept4, g_next.accept4, fault_accept);
    take(ybp_net_calls.connect, g_next.connect, fault_connect);
    switch (call) {
        case YBP_NET_FAULT_RECV: put(ybp_net_calls.recv, g_next.recv, fault_recv); break;
        case YBP_NET_FAULT_SEND: put(ybp_net_calls.send, g_next.send, fault_send); break;
        case YBP_NET_FAULT_SENDMSG:
            put(ybp_net_calls.sendmsg, g_next.sendmsg, fault_sendmsg);
            break;
        case YBP_NET_FAULT_SENDTO: put(ybp_net_calls.sendto, g_next.sendto, fault_sendto); break;
        case YBP_NET_FAULT_ACCEPT: put(ybp_net_calls.accept4, g_next.accept4, fault_accept); break;
        case YBP_NET_FAULT_CONNECT:
            put(ybp_net_calls.connect, g_next.connect, fault_connect);
            break;
        case YBP_NET_FAULT_NONE: break;
    }
}

}  // namespace

void ybp_net_fault_arm(ybp_net_fault_call call, int n, int err, ybp_net_fault_hook on_fire) {
    if (n <= 0) call = YBP_NET_FAULT_NONE;
    g_armed.store(YBP_NET_FAULT_NONE);
    install(call);
    g_n = n;
    g_err = err;
    g_on_fire = on_fire;
    g_seen.store(0);
    g_fired.store(0);
    // Stored last, once the count, the errno and the hook are in place.
    g_armed.store(call);
}

int ybp_net_fault_fired(void) {
    return g_fired.load();
}
