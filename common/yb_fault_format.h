// The fault seam's one format, read: the named table of the calls a test may arm, the error
// names it knows, and the parser of
//     call:n:ERRNAME[:where[:program]]
// (common/yb_fault.h says what each layer does with it). Pure: no logging, no file, no state,
// and nothing allocated but the strings of the result, so that the preloaded test library
// (tests/tools/syscall_fault), which must not enter the calls it stands in for, reads the
// format with this same code.
#pragma once
#include <string>

enum yb_fault_layer { YB_FAULT_UNKNOWN, YB_FAULT_FILE, YB_FAULT_SOCKET, YB_FAULT_PRELOAD };

struct yb_fault_case {
    std::string call;
    yb_fault_layer layer = YB_FAULT_UNKNOWN;
    int n = 0;
    int err = -1;  // an errno value; 0 for "short"
    std::string err_name;
    std::string where;
    std::string program;  // empty: any
};

// The layer that answers a call of that name.
yb_fault_layer yb_fault_layer_of(const char* call);
// The layer that answers the call that text in the format names (the part before its first
// colon).
yb_fault_layer yb_fault_layer_of_text(const char* text);
// The errno value of a name the format knows (ENOSPC, EIO, ECONNRESET ...; "short" is 0), -1
// when unknown.
int yb_fault_errno(const char* name);
// Reads text in the format above (with_program: the part after where names the program, as in
// KELNO_FAULT); true when the call is known, n a count (0 or more) and ERRNAME known.
bool yb_fault_parse(const char* text, bool with_program, yb_fault_case* fault);
