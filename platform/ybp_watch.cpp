/*
 * Reports changes to one file by watching its folder through inotify, so that the file may be
 * missing or replaced. While the folder itself is missing, its parent is watched instead, and
 * folder_wd is -1. ybp_watch_changed reads the queued events and moves the watch between the two
 * as the folder comes and goes.
 */
#include "ybp_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr uint32_t kFolderEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE |
                                   IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr uint32_t kParentEvents = IN_CREATE | IN_MOVED_TO | IN_ONLYDIR;

std::string parent_of(const std::string& folder) {
    size_t slash = folder.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : folder.substr(0, slash);
}

std::string base_of(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Watches the folder when it exists, else its parent for the folder's making. 1, or 0 with
// errno.
int add_watch(ybp_watch* w) {
    w->folder_wd = inotify_add_watch(w->fd, w->folder.c_str(), kFolderEvents);
    if (w->folder_wd >= 0) return 1;
    if (errno != ENOENT) return 0;
    return inotify_add_watch(w->fd, parent_of(w->folder).c_str(), kParentEvents) >= 0;
}

}  // namespace

int ybp_watch_open(ybp_watch* w, const char* path) {
    if (!w || !path || !*path) {
        errno = EINVAL;
        return 0;
    }
    // This closes whatever descriptor w holds, so w->fd must be negative or its own on entry.
    ybp_watch_close(w);
    w->folder = parent_of(path);
    w->name = base_of(path);
    // A path that ends in '/' names no file.
    if (w->name.empty()) {
        errno = EINVAL;
        return 0;
    }
    w->fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (w->fd < 0) return 0;
    if (!add_watch(w)) {
        int saved = errno;
        ybp_watch_close(w);
        errno = saved;
        return 0;
    }
    return 1;
}

int ybp_watch_fd(const ybp_watch* w) {
    return w ? w->fd : -1;
}

int ybp_watch_changed(ybp_watch* w) {
    if (!w || w->fd < 0) return 0;
    bool changed = false;
    bool rewatch = false;
    alignas(inotify_event) char buf[4096];
    for (;;) {
        ssize_t n = read(w->fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
            // Events vary in length: e->len counts the padded name that follows the fixed part.
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            const char* name = e->len ? e->name : "";
            // An overflow event belongs to no watch and means that events were lost, so a change
            // is assumed.
            if (e->mask & IN_Q_OVERFLOW) {
                changed = true;
            } else if (e->wd != w->folder_wd) {
                // The parent: the folder was made (or moved in).
                if (name == base_of(w->folder)) rewatch = changed = true;
            } else if (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
                // The folder went: wait for a new one under the parent.
                rewatch = changed = true;
            } else if (name == w->name) {
                changed = true;
            }
        }
    }
    if (rewatch) {
        // A watch follows a folder that was moved away, so it is removed before the path is
        // watched again.
        if (w->folder_wd >= 0) inotify_rm_watch(w->fd, w->folder_wd);
        w->folder_wd = -1;
        add_watch(w);
    }
    return changed ? 1 : 0;
}

void ybp_watch_close(ybp_watch* w) {
    if (!w) return;
    if (w->fd >= 0) close(w->fd);
    w->fd = w->folder_wd = -1;
}
