// A watch on one file that another process replaces whole (writes a temporary file and renames
// it into place) or removes: its descriptor becomes readable when that happens, so a process
// waits in poll() for the other's next write instead of reading the file again and again.
//
// The watch is on the file's folder, so the file need not exist yet; nor need the folder, as
// long as its parent does: the watch moves into the folder once it is made. Built on inotify.
//
// Returns: ybp_watch_open 0 or an errno value; ybp_watch_fd the descriptor or -1;
// ybp_watch_changed 1 or 0.
#pragma once
#include <string>

struct ybp_watch {
    int fd = -1;
    int folder_wd = -1;  // the folder's watch; -1 while only its parent is watched
    std::string folder;
    std::string name;  // the file's name in folder
};

// Opens a watch on path. 1, or 0 with errno and the watch left closed.
int ybp_watch_open(ybp_watch* w, const char* path);

// The descriptor to poll for POLLIN; -1 when the watch is not open.
int ybp_watch_fd(const ybp_watch* w);

// Takes what the watch has seen, without waiting: 1 when the file may have changed since the
// last call (it was written, renamed into place or removed, or its folder was made or went),
// 0 when only other files of the folder changed or nothing did. Read the file again on 1.
int ybp_watch_changed(ybp_watch* w);

// Releases the descriptor; closing twice is harmless.
void ybp_watch_close(ybp_watch* w);
