#include "dv_instance.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "yb_file.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "ybp_file.h"

namespace {

char* (*g_lockfile)(void) = nullptr;
int g_lock = -1;

// Writes this process's id in the file at path; 1 or 0.
int write_pid(char* (*pidfile)(void)) {
    char* path = pidfile();
    if (!path) return 0;
    char text[16];
    const int len = snprintf(text, sizeof text, "%u", static_cast<unsigned>(getpid()));
    // Replaced, not written over: the file an instance of another user left (root's, or another
    // member's of the group) is the temp folder's to replace, not ours to open for writing.
    const bool written = yb_file_replace(path, text, static_cast<size_t>(len), 0644) != 0;
    if (!written) YB_LOG(1, "Can't write file %s", path);
    yb_free(path);
    if (!written) {
        YB_LOG(1, "Error writing pid in the file");
        return 0;
    }
    YB_LOG(9, "Got wrote %s", text);
    return 1;
}

}  // namespace

int dv_instance_start(char* (*lockfile)(void), char* (*pidfile)(void), const char* name) {
    char* base = lockfile();
    int handle = -1;
    const int got = base && yb_lock_file(base, 0, &handle);
    yb_free(base);
    if (!got) {
        YB_LOG(3, "Failed to get a lock, maybe an instance is already running");
        printf("%s is already running\n", name);
        fflush(stdout);
        return 0;
    }
    g_lockfile = lockfile;
    g_lock = handle;
    if (!write_pid(pidfile)) {
        YB_LOG(1, "Can't set pid");
        return 0;
    }
    return 1;
}

void dv_instance_release(void) {
    if (!g_lockfile) return;
    char* base = g_lockfile();
    yb_unlock_file(base, g_lock);
    yb_free(base);
    g_lockfile = nullptr;
    g_lock = -1;
}
