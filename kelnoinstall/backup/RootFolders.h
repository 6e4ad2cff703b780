// The three default root folders of the file browser and the file viewer: "My machine" ("/",
// the machine's volumes), "All users" (the folder that holds the user's home folder) and "My
// account" (the home folder), each a folder row with DIRNAME, CPNT_DISP, CPNT_TYPE "D",
// CPNT_ICON (HOST, USERS, USER), TYPE_STR, CPNT_NAME, CPNT_DIR, CPNT_MTIME and CPNT_SIZE.
#pragma once
#include "yb_list.h"

// A new list of the three rows (texts translated in the context of owner, the page's class,
// whose name also heads the traces); null when a folder cannot be stat'ed or its parent or
// name cannot be computed.
yb_list* make_root_folders(const char* owner);

// The component properties of a folder row from its path dirname (UTF-8): CPNT_NAME (its last
// component, "/" for the root), CPNT_DIR (the folder that holds it), CPNT_MTIME (the later of
// its modification and change times) and CPNT_SIZE. False, with "Can't find cpnt_dir" or
// "Can't find cpnt_name" traced under trace where they fail, when the folder cannot be
// stat'ed or its parent or name cannot be computed.
bool add_folder_stats(yb_elem* e, const char* dirname, const char* trace);
