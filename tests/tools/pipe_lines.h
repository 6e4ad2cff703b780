// What the test servers of a named pipe make of the values that clients write: one line per
// value, shared by stubwright (as launchwright) and yb_probe pipe-serve.
//   TEXT\t<text>   UINT4\t<n>   BIN\t<hex>   LIST\t<list props>;<element props>;...
//   BAD\t<hex of the 5 tag bytes>
// Properties are NAME=VALUE joined by ',' in the order they came on the pipe; in texts, names
// and values a backslash, tab, line feed or carriage return is written \\, \t, \n, \r.
#pragma once
#include <cstddef>
#include <string>

// Lower-case hexadecimal text of the bytes.
std::string pipe_hex(const char* bytes, size_t len);

// Reads the next value of the client fd (a socket) within tries one-second waits. 1 with the
// line, 0 when the client closed its end (or a read failed), -1 when nothing came in time. A
// value of an unknown kind gives its BAD line and 0: the stream cannot be followed past it.
int pipe_value_line(int fd, int tries, std::string* line);
