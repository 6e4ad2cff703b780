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
