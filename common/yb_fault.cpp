#include "yb_fault.h"

#include <cstdlib>
#include <string>

#include "yb_log.h"
#include "ybp_net_fault.h"

namespace {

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

int yb_fault_arm_socket(const char* text) {
    yb_fault_case fault;
    // A socket call fails with an errno: a short send is the file layer's.
    if (!yb_fault_parse(text, true, &fault) || fault.layer != YB_FAULT_SOCKET || fault.err == 0) {
        YB_LOG(1, "Test hook '%s' is not recv|send|sendmsg|sendto|accept|connect:n:ERRNAME",
               text ? text : "");
        return 0;
    }
    const ybp_net_fault_call call = socket_call(fault.call);
    ybp_net_fault_arm(call, fault.n, fault.err, say_fired);
    if (fault.n > 0)
        YB_LOG(1, "Test hook armed: the %d-th %s fails (%s)", fault.n, fault.call.c_str(),
               fault.err_name.c_str());
    return 1;
}

int yb_fault_socket_fired(void) {
    return ybp_net_fault_fired();
}

void yb_fault_from_env(void) {
    const char* text = getenv("KELNO_FAULT");
    if (!text || !*text) return;
    // Another layer's call is its own to arm, or to say that it is not understood.
    if (yb_fault_layer_of_text(text) != YB_FAULT_SOCKET) return;
    yb_fault_case fault;
    if (yb_fault_parse(text, true, &fault) && !fault.program.empty() &&
        fault.program != program_invocation_short_name)
        return;
    yb_fault_arm_socket(text);
}
