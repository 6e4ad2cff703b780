// A test fault of the socket-call table (ybp_net.h): the n-th call of one kind made through
// ybp_net_calls fails once with a chosen errno, as a network fails (a reset, an unreachable
// host), with no network set up for it. The kinds are named by what they do, not by this
// system's call: ACCEPT is the table's accept entry, whichever call stands behind it.
//
// Returns: ybp_net_fault_fired a count. Arming never fails. Nothing of this runs unless a test
// arms it (common/yb_fault.h arms it by name from KELNO_FAULT).
#pragma once

enum ybp_net_fault_call {
    YBP_NET_FAULT_NONE = -1,
    YBP_NET_FAULT_RECV,
    YBP_NET_FAULT_SEND,
    YBP_NET_FAULT_SENDMSG,
    YBP_NET_FAULT_SENDTO,
    YBP_NET_FAULT_ACCEPT,
    YBP_NET_FAULT_CONNECT,
};

// Called on the failing call's thread, after errno is set and before the call returns -1.
typedef void (*ybp_net_fault_hook)(ybp_net_fault_call call, int err);

// Arms call: its n-th call through ybp_net_calls from now on (from 1) returns -1 with errno err,
// once, and on_fire (when given) is told. Puts the fault's function in the table's entry, the
// entry that stood there kept as the one it goes on to; YBP_NET_FAULT_NONE or n <= 0 disarms
// and puts every such entry back. Arm while no other thread makes socket calls, as for any
// change of the table.
void ybp_net_fault_arm(ybp_net_fault_call call, int n, int err, ybp_net_fault_hook on_fire);

// How many times the armed fault fired since it was armed (0 or 1).
int ybp_net_fault_fired(void);
