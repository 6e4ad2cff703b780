/*
 * Keeps the list of shared album folders on disk and answers which of them may be sent. Both kinds
 * of change pass through rewrite, which takes the lock, reads the list, runs a lambda on it in
 * memory and replaces the file only when the lambda returns true. The readers load the list afresh
 * on each call, so nothing is cached between calls. The test for the application folder runs when
 * a folder is recorded and again when it is read back.
 */
#include "dv_published.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "dv_applayout.h"
#include "dv_common.h"
#include "dv_state_file.h"
#include "yb_file.h"
#include "yb_handles.h"
#include "yb_list.h"
#include "yb_log.h"

namespace {

// The canonical form of an existing folder, or "" when path does not resolve to one.
std::string canonical_folder(const std::string& path) {
    if (path.empty() || path[0] != '/') return "";
    char resolved[PATH_MAX];
    struct stat st {};
    // realpath fails for a missing path and resolves links first, so stat sees the final target; a
    // regular file gives "" here.
    if (!realpath(path.c_str(), resolved) || stat(resolved, &st) != 0 || !S_ISDIR(st.st_mode))
        return "";
    return resolved;
}

// The list file read whole into a new list; null when it is missing or cannot be read whole.
yb_list_ptr read_list() {
    yb_text_ptr path(dorv_published_listfile());
    if (!path || !yb_file_exist(path.get())) return nullptr;
    yb_list_ptr list(yb_list_newlist());
    if (!list || !yb_list_read(path.get(), list.get(), YB_NTF_NOFOLLOW)) {
        YB_LOG(1, "Can't read the published album list %s", path.get());
        return nullptr;
    }
    return list;
}

// Compares as decimal text, not as numbers: a stored "7" equals 7 but "07" does not. A missing
// property matches nothing.
bool same(yb_elem* e, const char* name, uint32_t value) {
    const char* v = yb_list_getprop(e, name);
    return v && std::to_string(value) == v;
}

// Reads the list under the writers' lock, lets change edit it and writes it back whole.
template <class Change>
bool rewrite(Change change) {
    dorv_locked_file locked(dorv_published_listfile, dorv_published_lockfile);
    if (!locked.held()) {
        YB_LOG(1, "Can't lock the published album list");
        return false;
    }
    // A missing file counts as an empty list, so the first record needs no file prepared
    // beforehand.
    yb_list_ptr list(yb_file_exist(locked.path()) ? read_list() : yb_list_ptr(yb_list_newlist()));
    // A list that cannot be read is started again: what it held is shared no more anyway.
    if (!list) list.reset(yb_list_newlist());
    // A change that returns false leaves the stored file untouched, since its edits were made only
    // to this copy in memory.
    if (!list || !change(list.get())) return false;
    if (!yb_list_write_replace(locked.path(), list.get(), dorv_app_shared_mode(locked.path()))) {
        YB_LOG(1, "Can't write the published album list %s", locked.path());
        return false;
    }
    return true;
}

// Removes the elements for which drop is true.
template <class Drop>
void remove_if(yb_list* list, Drop drop) {
    for (yb_elem* e = list->phead; e;) {
        // The next pointer is read before e may be deleted.
        yb_elem* next = e->pnext;
        if (drop(e)) yb_list_delelem(list, e);
        e = next;
    }
}

}  // namespace

bool dv_published_holds_app(const std::string& folder) {
    const std::string canonical = canonical_folder(folder);
    const char* app_dir = dorv_app_dir();
    const std::string app = app_dir ? canonical_folder(app_dir) : std::string();
    if (canonical.empty()) return false;
    if (canonical == "/") return true;
    // The added "/" makes the prefix end at a whole path component: for the application folder
    // /srv/app, "/srv/" matches and so /srv holds it, while "/sr/" does not match "/srv".
    return !app.empty() &&
           (app == canonical || app.compare(0, canonical.size() + 1, canonical + "/") == 0);
}

bool dv_published_set(uint32_t groupid, uint32_t albumid, const std::vector<std::string>& folders,
                      std::vector<std::string>* refused) {
    return rewrite([&](yb_list* list) {
        // Both numbers must match, so the records of the group's other albums stay in the list.
        remove_if(list, [&](yb_elem* e) {
            return same(e, "ALBUM_GROUPID", groupid) && same(e, "ALBUM_ID", albumid);
        });
        const std::string group = std::to_string(groupid), album = std::to_string(albumid);
        std::set<std::string> added;
        for (const std::string& f : folders) {
            const std::string folder = canonical_folder(f);
            if (folder.empty()) {
                YB_LOG(3, "Not a folder of this host, not shared: %s", f.c_str());
                continue;
            }
            // Sharing it would share this host's keys and settings, and its whole system.
            if (dv_published_holds_app(folder)) {
                YB_LOG(1, "The folder %s holds the application folder: not shared", f.c_str());
                if (refused) refused->push_back(f);
                continue;
            }
            // Two given paths can resolve to one folder, for example directly and through a link;
            // only the first is recorded.
            if (!added.insert(folder).second) continue;
            yb_elem* e = yb_list_addelem(list, list->ptail);
            if (!e || !yb_list_addprop(e, "ALBUM_GROUPID", group.c_str()) ||
                !yb_list_addprop(e, "ALBUM_ID", album.c_str()) ||
                !yb_list_addprop(e, "PATH", folder.c_str()))
                return false;
        }
        return true;
    });
}

bool dv_published_keep(uint32_t groupid, const std::set<uint32_t>& albums) {
    return rewrite([&](yb_list* list) {
        remove_if(list, [&](yb_elem* e) {
            if (!same(e, "ALBUM_GROUPID", groupid)) return false;
            const char* id = yb_list_getprop(e, "ALBUM_ID");
            char* end = nullptr;
            const unsigned long n = id && *id ? strtoul(id, &end, 10) : 0;
            // The order matters: end is set only when id holds text, so the empty tests must come
            // before *end. A record whose number is not clean is dropped too: "12x" stops at x,
            // and 4294967297 is caught before the cast would turn it into 1.
            return !id || !*id || *end || n > UINT32_MAX || !albums.count(uint32_t(n));
        });
        return true;
    });
}

std::vector<std::string> dv_published_folders(uint32_t groupid) {
    std::vector<std::string> out;
    yb_list_ptr list = read_list();
    for (yb_elem* e = list ? list->phead : nullptr; e; e = e->pnext) {
        const char* path = yb_list_getprop(e, "PATH");
        if (!same(e, "ALBUM_GROUPID", groupid)) continue;
        // A record that no longer passes what recording checked (edited by hand) is not shared.
        if (path && path[0] == '/' && !dv_published_holds_app(path))
            out.push_back(path);
        else
            YB_LOG(3, "A published folder is not shared: %s", path ? path : "(none)");
    }
    return out;
}

std::vector<std::string> dv_published_records(void) {
    std::vector<std::string> out;
    yb_list_ptr list = read_list();
    for (yb_elem* e = list ? list->phead : nullptr; e; e = e->pnext) {
        const char* g = yb_list_getprop(e, "ALBUM_GROUPID");
        const char* a = yb_list_getprop(e, "ALBUM_ID");
        const char* p = yb_list_getprop(e, "PATH");
        // A "-" takes the place of a missing property, so the fields keep their positions.
        out.push_back(std::string(g ? g : "-") + " " + (a ? a : "-") + " " + (p ? p : "-"));
    }
    return out;
}
