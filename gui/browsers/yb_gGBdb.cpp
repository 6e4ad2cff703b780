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
yb_gGBdb::~yb_gGBdb() = default;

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
    // The machine's root row is "/" under "/" (or under nothing): the index's top. Any other
    // folder is its folder and name joined, names holding a separator or ".." refused.
    char path[YB_CPNT_PATH_MAX];
    if (!strcmp(name, "/") && (!*dir || !strcmp(dir, "/"))) {
        strcpy(path, "/");
    } else if (!yb_gFile::join_cpnt(dir, name, path)) {
        YB_BADEND_AS(L, 3);
        return 0;
    }
    todosdir(path);
    const QPersistentModelIndex folder(index);
    if (remember) {
        ElemPtr entry(yb_list_newelem());
        if (entry && yb_list_copy_elem2elem(entry.get(), elem) &&
            yb_list_modprop(entry.get(), "GUI_FOLDER_PATH", path))
            folder_path_add(folder, entry.get());
    }
    if (load) {
        yb_gGBdbSession s;
        auto* page = qobject_cast<yb_gPage*>(getParentPage());
        if (!page || !session_function || !session_function(&s)) {
            YB_LOG_AS(L, 3, "No page or session to send the request");
            YB_BADEND_AS(L, 3);
            return 0;
        }
        // The request copies its arguments (flag 0x08) and frees its copies (0x10).
        uint32_t groupid = s.groupid, userid = s.userid, hostid = s.hostid;
        void* values[] = {&groupid, &userid, &hostid, path};
        int types[] = {YB_UINT4, YB_UINT4, YB_UINT4, YB_PCHAR};
        auto* request = new yb_gTra(this, s.grpd_hostid, s.grpd_host, s.grpd_port, s.login,
                                    s.password, "serv_rstmaster", "DORV_NAV_INDEX", 1, 4, values,
                                    types, 1, YB_GTRA_CONN_088 | YB_GTRA_DEEP_COPY |
                                                  YB_GTRA_OWNS_ARGS);
        // The replaced request goes once control is back in the event loop; its reply, if it
        // still comes, is no longer the pending one's.
        if (pending) pending->deleteLater();
        pending = request;
        requested = folder;
        page->post(2, this, this, 0, request);
        set_loading(tr("Loading..."));
    }
    if (pvl_gb) pvl_gb->set_root_index(folder);
    if (pvi_gb) pvi_gb->set_root_index(folder);
    return 1;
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
    if (!pending || ev->sender != pending) {
        YB_LOG_AS(L, 5, "Reply of a replaced request: ignored");
        return true;
    }
    pending->deleteLater();
    pending = nullptr;
    unset_loading();
    if (!row) {
        YB_LOG_AS(L, 1, "Connection error");
        return true;
    }
    if (row->argc != 2 && row->argc != 3) {
        YB_LOG_AS(L, 3, "Bad number of argument returned by DORV_NAV_INDEX transac");
        return true;
    }
    const int second = row->argc == 2 ? YB_PCHAR : YB_LIST;
    if (row->types[0] != YB_INT4 || !row->values[0] || row->types[1] != second) {
        YB_LOG_AS(L, 3, "Bad type of argument returned by DORV_NAV_INDEX transac");
        return true;
    }
    const int32_t code = *static_cast<const int32_t*>(row->values[0]);
    if (code != 0) {
        const char* text = row->argc == 2 ? static_cast<const char*>(row->values[1]) : nullptr;
        YB_LOG_AS(L, 3, "DORV_NAV_INDEX refused (%d): %s", int(code), text ? text : "");
        return true;
    }
    if (second == YB_LIST) update_current_folder(static_cast<yb_list*>(row->values[1]));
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
    const QByteArray folder_text = tr("File folder").toUtf8();
    const QByteArray file_text = (QStringLiteral(" ") + tr("File")).toUtf8();
    for (yb_elem* e = list->phead; e; e = e->pnext) {
        const char* dirname = yb_list_getprop(e, "DIRNAME");
        const char* filename = yb_list_getprop(e, "FILENAME");
        if (!dirname || !filename) {
            YB_LOG_AS(L, 3, "Entry without DIRNAME or FILENAME: reply dropped");
            YB_BADEND_AS(L, 3);
            return 0;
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
                if (!ok) break;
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
        if (!ok) {
            YB_BADEND_AS(L, 3);
            return 0;
        }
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
