// The fault seam of the tests: one named table of the system calls that the road makes (the
// file layer's and the socket layers'), each armed by name in one format,
//     KELNO_FAULT="call:n:ERRNAME[:where[:program]]"
// the n-th call of that name (counted from the arming) fails with ERRNAME, in the program so
// named only (all when none). Which layer answers a call:
//   write fsync rename syncfs           the file layer's hook (yb_file_fault_set); where is the
//                                       folder the file lies under, "short" a half write
//   recv send sendmsg sendto accept     the socket-call table (ybp_net_calls, through the
//   connect                             platform's ybp_net_fault); where is unused
//   read open                           the preloaded test library (tests/tools/syscall_fault)
// Each says in the program's log when it is armed and when it fires, so that a scene can ask
// whether its fault fired. Nothing of this runs unless a test arms it. The table and the
// parser are yb_fault_format's, which the preloaded library compiles too.
#pragma once
#include "yb_fault_format.h"

// Arms the socket call that text ("call:n:ERRNAME[:where[:program]]") names, for the calls
// made through ybp_net_calls from now on, and logs it; n = 0 disarms. 1, or 0 (and a log line)
// when text names no socket call or is not understood. Arm while no other thread makes
// socket calls, as for any change of the table.
int yb_fault_arm_socket(const char* text);
// How many times the armed socket fault fired since it was armed (0 or 1).
int yb_fault_socket_fired(void);

// Arms the socket call that KELNO_FAULT names for this program (the log's first start calls
// it, once per process); a fault of another layer or program is left to it.
void yb_fault_from_env(void);
