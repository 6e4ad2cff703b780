// Typed argument values of the GUI's requests and reply rows: copies and releases by type
// code (the codes of the network layer's typed values; a negative code -n is a binary value
// of n bytes).
#pragma once

// A new copy of one value, or null when the type cannot be copied (YB_BLOB, a code above
// YB_MODE_T, a negative code unless binaries is set), when value is null or when memory runs
// out. Numbers are copied by their width, texts with yb_mem_copy, record lists whole and an
// element as a new free-standing element.
void* yb_gvalue_copy(int type, const void* value, bool binaries);

// Releases values[0 .. argc - 1] by type and sets each released entry to null, so that a
// second call releases nothing twice. Codes 0 to 18 are released (binary values too when
// binaries is set); other codes are left alone, except YB_BLOB, at which the release stops
// and false is returned with the values from there on untouched.
bool yb_gvalue_release(int argc, void** values, const int* types, bool binaries);
