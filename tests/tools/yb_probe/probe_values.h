// Typed values written as text, as the transaction probes read and print them:
// TYPE:VALUE with u4:7 i4:-5 u2: i2: u1: i1: s:text b:hex, and on output also l:COUNT
// (a record list's elements) and e:COUNT (an element's properties).
#pragma once
#include <string>

// One argument "TYPE:VALUE" into a new value (yb_malloc'd) and its type code; false when the
// text is not one.
bool probe_make_value(const std::string& text, void** value, int* type);

// The text of one value.
std::string probe_show_value(void* value, int type);
