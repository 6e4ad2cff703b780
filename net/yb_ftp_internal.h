// The reader of a directory listing, apart from the data connection so that it can be fuzzed on
// its own.
#pragma once
#include <cstddef>
#include <string>

struct yb_list;

enum class ftp_list_status { ok, memory_error, line_too_long };

// Takes listing bytes as they arrive: each complete line of nine fields becomes an element of
// list (TYPE, DIR "1" for a directory, SIZE, NAME), other lines are skipped; the unfinished line
// waits in *carry for the next bytes. line_too_long when it has grown past 64 KiB.
ftp_list_status ftp_list_feed(yb_list* list, std::string* carry, const char* data, size_t n);
// The end of the listing: an unfinished line left in *carry is read as the last line.
ftp_list_status ftp_list_end(yb_list* list, std::string* carry);
