#include "yb_gGBdb.h"

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "yb_file.h"
#include "yb_gEvent.h"
#include "yb_gFile.h"
#include "yb_gPage.h"
#include "yb_gTra.h"
#include "yb_gTreeModelDB.h"
#include "yb_gVector.h"
#include "yb_gViewIcon.h"
#include "yb_gViewList.h"
#include "yb_gViewTree.h"
#include "yb_gWidget.h"
#include "yb_handles.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_netio.h"
#include "yb_trans.h"

namespace {

using ElemPtr = yb_elem_ptr;

// CPNTTYPE as an unsigned 16-bit number; false when the text does not read as one.
bool component_type(const char* text, unsigned* out) {
    char* end = nullptr;
    errno = 0;
    const unsigned long v = strtoul(text, &end, 10);
    if (end == text || errno == ERANGE || v > 0xffff) return false;
    *out = unsigned(v);
    return true;
}

// FILESIZE as a signed 64-bit number; 0 when it does not read as one.
long long file_size(const char* text) {
    char* end = nullptr;
    errno = 0;
    const long long v = strtoll(text, &end, 10);
    return end == text || errno == ERANGE ? 0 : v;
}

// The entries of a DORV_NAV_INDEX reply made rows: CPNT_DIR, CPNT_NAME, CPNT_DISP, and by
// CPNTTYPE TYPE_STR and CPNT_TYPE, for files CPNT_SIZE, SIZE_STR and CPNT_MTIME. False for an
// entry without DIRNAME or FILENAME (logged) or a property that cannot be set.
bool prepare_entries(yb_list* list, const char* L) {
    const QByteArray folder_text = yb_gGBdb::tr("File folder").toUtf8();
    const QByteArray file_text = (QStringLiteral(" ") + yb_gGBdb::tr("File")).toUtf8();
    for (yb_elem* e = list->phead; e; e = e->pnext) {
        const char* dirname = yb_list_getprop(e, "DIRNAME");
        const char* filename = yb_list_getprop(e, "FILENAME");
        if (!dirname || !filename) {
            YB_LOG_AS(L, 3, "Entry without DIRNAME or FILENAME: reply dropped");
            return false;
        }
        // Copies first: setting a property may move the texts read above.
        const QByteArray dir(dirname), name(filename);
        bool ok = yb_list_modprop(e, "CPNT_DIR", dir.constData()) &&
                  yb_list_modprop(e, "CPNT_NAME", name.constData()) &&
                  yb_list_modprop(e, "CPNT_DISP", name.constData());
        const char* type = yb_list_getprop(e, "CPNTTYPE");
        if (ok && type) {
            unsigned t = 0;
            const bool folder = component_type(type, &t) && t == 2;
            ok = yb_list_modprop(e, "TYPE_STR",
                                 folder ? folder_text.constData() : file_text.constData()) &&
                 yb_list_modprop(e, "CPNT_TYPE", folder ? "D" : "F");
            if (folder) {
                if (!ok) return false;
                continue;
            }
        }
        if (ok) {
            if (const char* size = yb_list_getprop(e, "FILESIZE")) {
                const QByteArray text(size);
                ok = yb_list_modprop(e, "CPNT_SIZE", text.constData()) &&
                     yb_list_modprop(
                         e, "SIZE_STR",
                         yb_gFile::size2string(file_size(text.constData())).toUtf8().constData());
            }
        }
        if (ok) {
            if (const char* modtime = yb_list_getprop(e, "MODTIME")) {
                const QByteArray text(modtime);
                ok = yb_list_modprop(e, "CPNT_MTIME", text.constData());
            }
        }
        if (!ok) return false;
    }
    return true;
}

// The checked (i4 0, l, s) answer of DORV_NAV_INDEX: its list, null (logged) for a missing
// row, another shape or a refusal.
yb_list* index_answer(const yb_gVector* row, const char* L) {
    if (!row) {
        YB_LOG_AS(L, 1, "Connection error");
        return nullptr;
    }
    if (row->argc != 2 && row->argc != 3) {
        YB_LOG_AS(L, 3, "Bad number of argument returned by DORV_NAV_INDEX transac");
        return nullptr;
    }
    const int second = row->argc == 2 ? YB_PCHAR : YB_LIST;
    if (row->types[0] != YB_INT4 || !row->values[0] || row->types[1] != second) {
        YB_LOG_AS(L, 3, "Bad type of argument returned by DORV_NAV_INDEX transac");
        return nullptr;
    }
    const int32_t code = *static_cast<const int32_t*>(row->values[0]);
    if (code != 0) {
        const char* text = row->argc == 2 ? static_cast<const char*>(row->values[1]) : nullptr;
        YB_LOG_AS(L, 3, "DORV_NAV_INDEX refused (%d): %s", int(code), text ? text : "");
        return nullptr;
    }
    return second == YB_LIST ? static_cast<yb_list*>(row->values[1]) : nullptr;
}

// Whether path is folder or lies under it.
bool under_folder(const QByteArray& path, const QByteArray& folder) {
    if (folder == "/" || path == folder) return true;
    return path.startsWith(folder) && path.at(folder.size()) == '/';
}

constexpr int kWalkRequests = 4;

}  // namespace

yb_gGBdb::yb_gGBdb(QWidget* parent, const QString& name, const QStringList& propnames,
                   const QStringList& headers)
    : yb_gGBfs(parent, name, propnames, headers, nullptr, false) {
    yb_gWidgetTrace trace("yb_gGBdb::yb_gGBdb", 7);
    make_buffer_model(QStringLiteral("CPNT_NAME"));
    create_model(propnames, headers);
    update_view(pvl_gb);
}

// The base's destructor lets the views go and deletes fs_model and the buffer model; the
// pending request is a child of the browser.
yb_gGBdb::~yb_gGBdb() {
    if (walk_files) yb_list_del(walk_files);
}

int yb_gGBdb::create_model(const QStringList& propnames, const QStringList& headers) {
    yb_gWidgetTrace trace("yb_gGBdb::create_model", 7);
    install_model(new yb_gTreeModelDB(this, nullptr, propnames, headers));
    return 1;
}

int yb_gGBdb::set_current_folder(const QModelIndex& index, yb_elem* elem, int load,
                                 int remember) {
    static const char* const L = "yb_gGBdb::set_current_folder";
    yb_gWidgetTrace trace(L, 7);
    if (!elem) {
        YB_BADEND_AS(L, 3);
        return 0;
    }
    const char* name = yb_list_getprop(elem, "CPNT_NAME");
    if (!name) {
        YB_LOG_AS(L, 3, "Can't get CPNT_NAME property");
        return 0;
    }
    const char* dir = yb_list_getprop(elem, "CPNT_DIR");
    if (!dir) {
        YB_LOG_AS(L, 3, "Can't get CPNT_DIR property");
        return 0;
    }
    char path[YB_CPNT_PATH_MAX];
    if (!folder_path(elem, path)) {
        YB_BADEND_AS(L, 3);
        return 0;
    }
    const QPersistentModelIndex folder(index);
    if (remember) {
        ElemPtr entry(yb_list_newelem());
        if (entry && yb_list_copy_elem2elem(entry.get(), elem) &&
            yb_list_modprop(entry.get(), "GUI_FOLDER_PATH", path))
            folder_path_add(folder, entry.get());
    }
    if (load) {
        yb_gTra* request = post_index(path);
        if (!request) {
            YB_BADEND_AS(L, 3);
            return 0;
        }
        // The replaced request goes once control is back in the event loop; its reply, if it
        // still comes, is no longer the pending one's.
        if (pending) pending->deleteLater();
        pending = request;
        requested = folder;
        set_loading(tr("Loading..."));
    }
    if (pvl_gb) pvl_gb->set_root_index(folder);
    if (pvi_gb) pvi_gb->set_root_index(folder);
    return 1;
}

bool yb_gGBdb::folder_path(yb_elem* elem, char* path) {
    const char* name = yb_list_getprop(elem, "CPNT_NAME");
    const char* dir = yb_list_getprop(elem, "CPNT_DIR");
    if (!name || !dir) return false;
    // The machine's root row is "/" under "/" (or under nothing): the index's top. Any other
    // folder is its folder and name joined, names holding a separator or ".." refused.
    if (!strcmp(name, "/") && (!*dir || !strcmp(dir, "/")))
        strcpy(path, "/");
    else if (!yb_gFile::join_cpnt(dir, name, path))
        return false;
    todosdir(path);
    return true;
}

yb_gTra* yb_gGBdb::post_index(const char* path, const char* after) {
    yb_gGBdbSession s;
    auto* page = qobject_cast<yb_gPage*>(getParentPage());
    if (!page || !session_function || !session_function(&s)) {
        YB_LOG_AS("yb_gGBdb::post_index", 3, "No page or session to send the request");
        return nullptr;
    }
    // The request copies its arguments (flag 0x08) and frees its copies (0x10).
    uint32_t groupid = s.groupid, userid = s.userid, hostid = s.hostid;
    void* values[] = {&groupid, &userid, &hostid, const_cast<char*>(path),
                      const_cast<char*>(after)};
    int types[] = {YB_UINT4, YB_UINT4, YB_UINT4, YB_PCHAR, YB_PCHAR};
    auto* request = new yb_gTra(this, s.grpd_hostid, s.grpd_host, s.grpd_port, s.login,
                                s.password, "serv_rstmaster",
                                after ? "DORV_NAV_TREE" : "DORV_NAV_INDEX", 1, after ? 5 : 4,
                                values, types, 1,
                                YB_GTRA_CONN_088 | YB_GTRA_DEEP_COPY | YB_GTRA_OWNS_ARGS);
    page->post(2, this, this, 0, request);
    return request;
}

bool yb_gGBdb::walk_start(const QList<QByteArray>& paths) {
    walk_stop();
    walk_files = yb_list_newlist();
    if (!walk_files) return false;
    walk_read = 0;
    // Each folder not under another one of paths is asked for as a tree, page by page.
    for (const QByteArray& p : paths) {
        bool inside = false;
        for (const QByteArray& other : paths)
            if (other != p && under_folder(p, other)) inside = true;
        if (inside || walk_seen.contains(p)) continue;
        walk_seen.insert(p);
        if (!walk_post_tree(p, QByteArray())) {
            walk_stop();
            return false;
        }
    }
    if (walk_requests.isEmpty()) walk_end(true);
    return true;
}

void yb_gGBdb::walk_stop() {
    // A request already handed to the dispatcher goes once control is back in the event loop;
    // its reply, if it still comes, is one of no walk.
    for (QObject* t : walk_requests) t->deleteLater();
    walk_requests.clear();
    walk_trees.clear();
    walk_queue.clear();
    walk_seen.clear();
    if (walk_files) yb_list_del(walk_files);
    walk_files = nullptr;
}

bool yb_gGBdb::walk_post_tree(const QByteArray& root, const QByteArray& after) {
    yb_gTra* t = post_index(root.constData(), after.constData());
    if (!t) return false;
    walk_requests.insert(t);
    walk_trees.insert(t, {root, after});
    return true;
}

bool yb_gGBdb::walk_post_next() {
    while (walk_requests.size() < kWalkRequests && !walk_queue.isEmpty()) {
        yb_gTra* t = post_index(walk_queue.takeFirst().constData());
        if (!t) return false;
        walk_requests.insert(t);
    }
    return true;
}

void yb_gGBdb::walk_end(bool whole) {
    yb_list* files = walk_files;
    walk_files = nullptr;
    walk_stop();
    if (walk_done)
        walk_done(files, whole);
    else if (files)
        yb_list_del(files);
}

void yb_gGBdb::walk_reply(yb_gVector* row, const WalkTree* tree) {
    static const char* const L = "yb_gGBdb::walk_reply";
    // A daemon that does not know the tree's request: that tree is read folder by folder.
    if (tree && row && row->argc == 2 && row->types[0] == YB_INT4 && row->values[0] &&
        *static_cast<const int32_t*>(row->values[0]) == TRANS_UNKNOWN) {
        YB_LOG_AS(L, 5, "DORV_NAV_TREE unknown to the daemon: the folders are read one by one");
        walk_queue.append(tree->root);
        if (!walk_post_next()) walk_end(false);
        return;
    }
    yb_list* list = index_answer(row, L);
    if (!list || !prepare_entries(list, L)) {
        walk_end(false);
        return;
    }
    for (yb_elem* e = list->phead; e; e = e->pnext) {
        char path[YB_CPNT_PATH_MAX];
        const char* type = yb_list_getprop(e, "CPNT_TYPE");
        if (!yb_gFile::join_cpnt(yb_list_getprop(e, "CPNT_DIR"), yb_list_getprop(e, "CPNT_NAME"),
                                 path)) {
            YB_LOG_AS(L, 3, "Entry with an unsafe name skipped");
            continue;
        }
        if (type && !strcmp(type, "D")) {
            // A tree lists files only; a folder of a folder's listing is read in its turn.
            if (tree) continue;
            todosdir(path);
            const QByteArray folder(path);
            if (!walk_seen.contains(folder)) {
                walk_seen.insert(folder);
                walk_queue.append(folder);
            }
            continue;
        }
        // A tree's entry outside its folder is none of the walk's.
        if (tree && !under_folder(QByteArray(path), tree->root)) {
            YB_LOG_AS(L, 3, "Entry outside the tree asked for skipped");
            continue;
        }
        if (!yb_list_copy_elem(walk_files, e) ||
            !yb_list_modprop(walk_files->ptail, "CPNT_DISP", path)) {
            walk_end(false);
            return;
        }
        ++walk_read;
    }
    // The tree's next page starts after the last one's end, which must move forward.
    if (tree) {
        if (const char* next = yb_list_getlprop(list, "NEXT")) {
            const QByteArray after(next);
            if (after <= tree->after || !walk_post_tree(tree->root, after)) {
                YB_LOG_AS(L, 3, "Tree page that does not move forward: walk ended");
                walk_end(false);
                return;
            }
        }
    }
    if (walk_progress) walk_progress(walk_read);
    if (!walk_post_next()) {
        walk_end(false);
        return;
    }
    if (walk_requests.isEmpty()) walk_end(true);
}

bool yb_gGBdb::event(QEvent* e) {
    static const char* const L = "yb_gGBdb::event";
    if (e->type() != YB_GEVENT_TYPE) return yb_gGBfs::event(e);
    auto* ev = static_cast<yb_gEvent*>(e);
    if (ev->kind != YB_GEVENT_TRA) return yb_gGBfs::event(e);
    // Every row delivered here is the browser's to free, taken or not; none goes on to the
    // page, which has no request of its own and would not free it.
    std::unique_ptr<yb_gVector> row(qobject_cast<yb_gVector*>(ev->argument));
    ev->accept();
    // Compared as a pointer only: the sender of a dropped walk's reply may be gone.
    if (QObject* walked = ev->sender; walked && walk_requests.remove(walked)) {
        walked->deleteLater();
        const WalkTree tree = walk_trees.take(walked);
        walk_reply(row.get(), tree.root.isEmpty() ? nullptr : &tree);
        return true;
    }
    if (!pending || ev->sender != pending) {
        YB_LOG_AS(L, 5, "Reply of a replaced request: ignored");
        return true;
    }
    pending->deleteLater();
    pending = nullptr;
    if (background_loading.isEmpty())
        unset_loading();
    else
        set_loading(background_loading);
    if (yb_list* list = index_answer(row.get(), L)) update_current_folder(list);
    return true;
}

int yb_gGBdb::update_current_folder(yb_list* list) {
    static const char* const L = "yb_gGBdb::update_current_folder";
    yb_gWidgetTrace trace(L, 7);
    if (!list) {
        YB_BADEND_AS(L, 3);
        return 0;
    }
    yb_list_display_with_level(list, "GBdb:", 0, 9);
    if (!prepare_entries(list, L)) {
        YB_BADEND_AS(L, 3);
        return 0;
    }
    if (!requested.isValid() || !set_child_list(requested, list)) {
        YB_LOG_AS(L, 3, "Can't update subfolder");
        YB_BADEND_AS(L, 3);
        return 0;
    }
    if (!folder_path_clean()) YB_LOG_AS(L, 3, "Failed to check invalid entries");
    if (pvl_gb) pvl_gb->set_root_index(requested);
    if (pvi_gb) pvi_gb->set_root_index(requested);
    return 1;
}
