// The process-wide listing filter of the file selection windows and my_get_dir_content, the
// folder-listing callback that their file-system browsers use.
//
// One filter for the whole program: the extensions of the selected file types joined with '|'
// (an empty text, no file type chosen, lets every file through: the backup takes every file
// then) and a minimum and a maximum file size in kilobytes
// (0: no bound). The viewer and browser pages write it when the user edits their criteria, the
// scan page when it saves or starts; the last writer wins and no window restores it. The values
// are guarded by a lock, so that a worker thread may take them while the GUI thread writes.
#pragma once
#include <cstdint>
#include <string>

#include "yb_list.h"

namespace listing_filter {

// Longest extension text: the filter's buffer is 1024 bytes with its terminating zero.
constexpr size_t kExtensionMax = 1023;

struct Values {
    std::string extensions;
    int64_t min_kb = 0;
    int64_t max_kb = 0;
};

// The extension text ('|'-joined); false (nothing changed) for null or a text over 1023 bytes.
bool set_search_extension(const char* text);
void set_min_file_size(int64_t kb);
void set_max_file_size(int64_t kb);
// A copy of the three values, taken under the lock.
Values get();
// Back to the program's start: empty text, no bounds (tests).
void reset();

}  // namespace listing_filter

// The entries of folder (a path in UTF-8) that pass the listing filter: sub-folders always,
// files whose extension is one of the filter's (any, for an empty text) and whose size lies
// within the bounds (a bound
// is inclusive, 0 is none); a new list owned by the caller, null when the folder cannot be
// listed.
yb_list* my_get_dir_content(const char* folder);
