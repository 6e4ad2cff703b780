#include "dv_album.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>

#include "dv_applayout.h"
#include "dv_common.h"
#include "dv_state_file.h"
#include "yb_file.h"
#include "yb_handles.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_mem.h"

namespace {

// Reads the file at path into list; a missing file is an empty list, a file that cannot be
// read whole keeps what was read (logged).
void read_into(const char* path, yb_list* list) {
    if (!yb_file_exist(path)) {
        YB_LOG(5, "No album list %s yet", path);
        return;
    }
    if (!yb_list_read(path, list, YB_NTF_NOFOLLOW)) YB_LOG(1, "Can't read all of %s", path);
}

// Writes list to a fresh temporary file beside path and renames it onto path.
bool write_whole(const char* path, yb_list* list) {
    // The windows and the workers read it: in a group folder the group reads it too.
    return yb_list_write_replace(path, list, dorv_app_shared_mode(path)) != 0;
}

bool fits(const std::string& path) {
    return path.size() < PATH_MAX;
}

// The record's own folder property: this host's choice, never taken from what a daemon sends.
constexpr char kFolderName[] = "ALBUM_FOLDER_NAME";

bool same_text(const char* a, const char* b) {
    return strcmp(a ? a : "", b ? b : "") == 0;
}

// Gives record, about to be stored in albums (which no longer holds its old version old, a
// copy: may be null), the name of its own folder: the old version's when the album keeps its
// name and chosen folder, so that an album already received keeps its folder; then, while that
// folder is another record's (another group's album of the same name, another album of the
// group), "NAME (2)", "NAME (3)" ... A folder is one album's.
void give_own_folder(yb_list* albums, yb_elem* record, yb_elem* old) {
    while (yb_list_getprop(record, kFolderName)) yb_list_delprop(record, kFolderName, nullptr);
    const char* name = yb_list_getprop(record, "ALBUM_NAME");
    if (old && same_text(yb_list_getprop(old, "ALBUM_NAME"), name) &&
        same_text(yb_list_getprop(old, "ALBUMMGT_PATHNAME"),
                  yb_list_getprop(record, "ALBUMMGT_PATHNAME"))) {
        const char* kept = yb_list_getprop(old, kFolderName);
        if (kept) yb_list_addprop(record, kFolderName, kept);
    }
    std::string mine;
    if (!dv_album_folder(record, &mine)) return;
    std::set<std::string> others;
    for (yb_elem* e = albums->phead; e; e = e->pnext) {
        std::string other;
        if (dv_album_folder(e, &other)) others.insert(std::move(other));
    }
    for (int n = 2; others.count(mine) && n <= static_cast<int>(others.size()) + 1; ++n) {
        const std::string own = std::string(name) + " (" + std::to_string(n) + ")";
        yb_list_modprop(record, kFolderName, own.c_str());
        if (!dv_album_folder(record, &mine)) {
            yb_list_delprop(record, kFolderName, nullptr);
            return;
        }
    }
}

}  // namespace

dv_album_status dv_album_read(yb_list* list) {
    YB_LOG(8, "Enterring");
    dorv_locked_file locked(dorv_album_listfile, dorv_album_lockfile);
    if (!list || !locked.named()) {
        YB_BADEND(1);
        return DV_ALBUM_NO_MEMORY;
    }
    if (!locked.held()) {
        YB_LOG(1, "Can't lock album filename");
        return DV_ALBUM_NO_LOCK;
    }
    read_into(locked.path(), list);
    YB_LOG(8, "Normal end");
    return DV_ALBUM_OK;
}

dv_album_status dv_album_read_nowait(yb_list* list) {
    YB_LOG(8, "Enterring");
    dorv_locked_file locked(dorv_album_listfile, dorv_album_lockfile, false);
    if (!list || !locked.named()) {
        YB_BADEND(1);
        return DV_ALBUM_NO_MEMORY;
    }
    // Every writer renames a whole new file into place: without the lock the file read is
    // still one whole version of the list.
    if (!locked.held()) YB_LOG(3, "The album list is locked: read without the lock");
    read_into(locked.path(), list);
    YB_LOG(8, "Normal end");
    return DV_ALBUM_OK;
}

yb_elem* dv_album_lookup(yb_list* albums, const char* albumid, uint32_t groupid) {
    if (!albums || !albumid) return nullptr;
    const std::string group = std::to_string(groupid);
    for (yb_elem* e = albums->phead; e; e = e->pnext) {
        const char* id = yb_list_getprop(e, "ALBUMMGT_ALBUMID");
        const char* g = yb_list_getprop(e, "ALBUM_GROUPID");
        if (id && g && strcmp(id, albumid) == 0 && group == g) return e;
    }
    for (yb_elem* e = albums->phead; e; e = e->pnext) {
        const char* id = yb_list_getprop(e, "ALBUMMGT_ALBUMID");
        if (id && strcmp(id, albumid) == 0 && !yb_list_getprop(e, "ALBUM_GROUPID")) return e;
    }
    return nullptr;
}

dv_album_status dv_album_replace(yb_elem* record, uint32_t groupid) {
    YB_LOG(8, "Enterring");
    yb_list_ptr albums(yb_list_newlist());
    dorv_locked_file locked(dorv_album_listfile, dorv_album_lockfile);
    if (!record || !albums || !locked.named()) {
        YB_BADEND(1);
        return DV_ALBUM_NO_MEMORY;
    }
    if (!locked.held()) {
        YB_LOG(1, "Can't lock album filename");
        return DV_ALBUM_NO_LOCK;
    }
    read_into(locked.path(), albums.get());
    const char* albumid = yb_list_getprop(record, "ALBUM_ID");
    if (!albumid) {
        YB_LOG(1, "Can't find albumid");
        return DV_ALBUM_NO_ID;
    }
    yb_elem_ptr kept;
    if (yb_elem* old = dv_album_lookup(albums.get(), albumid, groupid)) {
        YB_LOG(5, "Album %s replaced", albumid);
        kept.reset(yb_list_newelem());
        if (!kept || !yb_list_copy_elem2elem(kept.get(), old)) {
            YB_BADEND(1);
            return DV_ALBUM_NO_MEMORY;
        }
        yb_list_delelem(albums.get(), old);
    }
    give_own_folder(albums.get(), record, kept.get());
    if (!yb_list_copy_elem(albums.get(), record)) {
        YB_BADEND(1);
        return DV_ALBUM_NO_MEMORY;
    }
    if (!write_whole(locked.path(), albums.get())) {
        YB_BADEND(1);
        return DV_ALBUM_WRITE;
    }
    YB_LOG(8, "Normal end");
    return DV_ALBUM_OK;
}

bool dv_album_join(const std::string& folder, const std::string& rest, std::string* out) {
    std::string joined = folder + "/" + rest;
    todosdir(joined.data());
    joined.resize(strlen(joined.c_str()));
    // A trailing separator left by an empty rest is not part of the folder.
    if (joined.size() > 1 && joined.back() == '/') joined.pop_back();
    if (!fits(joined)) return false;
    *out = joined;
    return true;
}

int dv_album_folder(yb_elem* record, std::string* folder) {
    const char* name = record ? yb_list_getprop(record, "ALBUM_NAME") : nullptr;
    const char* base = record ? yb_list_getprop(record, "ALBUMMGT_PATHNAME") : nullptr;
    if (!yb_file_is_single_name(name)) {
        YB_LOG(1, "Bad album name '%s'", name ? name : "(none)");
        return 0;
    }
    // The folder's own name when this host gave the album one (see dv_album_replace).
    const char* own = record ? yb_list_getprop(record, kFolderName) : nullptr;
    if (own && yb_file_is_single_name(own)) name = own;
    std::string parent;
    if (base && *base) {
        if (base[0] != '/') {
            YB_LOG(1, "The album folder '%s' is not an absolute path", base);
            return 0;
        }
        parent = base;
    } else {
        const char* app = dorv_app_dir();
        if (!app) return 0;
        parent = std::string(app) + "/received_files";
    }
    if (!dv_album_join(parent, name, folder)) {
        YB_LOG(1, "The album folder of '%s' is too long", name);
        return 0;
    }
    return 1;
}

dv_subpath_status dv_album_subpath(const char* root, const char* file, std::string* sub) {
    if (!root || !file || !*root || !*file) return DV_SUBPATH_NONE;
    if (yb_file_get_plugintype(root) != YB_PLUGIN_FILE || root[0] != '/') return DV_SUBPATH_NONE;
    std::string dir(strlen(file) + 2, '\0');
    if (!yb_file_get_directory(file, dir.data())) return DV_SUBPATH_NONE;
    dir.resize(strlen(dir.c_str()));
    const size_t rlen = strlen(root);
    // Only a root that is the folder itself or one of its ancestors gives a sub-path.
    if (dir.compare(0, rlen, root) != 0) return DV_SUBPATH_NONE;
    if (dir.size() > rlen && root[rlen - 1] != '/' && dir[rlen] != '/') return DV_SUBPATH_NONE;
    size_t at = dir.rfind('/', rlen - 1);
    if (at == std::string::npos) return DV_SUBPATH_NONE;
    std::string found = dir.substr(at);
    if (yb_file_has_dotdot(found.c_str()) || !fits(found)) {
        YB_LOG(1, "Refused sub-path '%s'", found.c_str());
        return DV_SUBPATH_REFUSED;
    }
    *sub = found;
    return DV_SUBPATH_FOUND;
}
