// The backup-index browser: the file-system browser whose folders are listed not from the local
// disk but from the group daemon's backup index of this user and this machine. Opening a folder
// posts DORV_NAV_INDEX (u4 group, u4 user, u4 host, s path) to "serv_rstmaster" through the page
// that holds the browser, with the browser itself as the receiver of the reply; the reply's
// entries (DIRNAME, FILENAME, CPNTTYPE, FILESIZE, MODTIME, ...) become the folder's rows, shown
// by the backup-index model, which compares each entry with the local file of the same path.
//
// Only the reply of the request posted last is taken; an older one changes nothing. A reply
// whose entry lacks DIRNAME or FILENAME is dropped whole. Every reply row delivered to the
// browser is freed here, taken or not. GUI thread only.
#pragma once
#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QString>
#include <QStringList>

#include <cstdint>

#include "yb_gGBfs.h"

struct yb_list;
struct yb_elem;
class yb_gTra;

// Where the DORV_NAV_INDEX requests go and whose they are: the group daemon's address, the
// user's credentials and the ids of the session (the texts are borrowed, not freed).
struct yb_gGBdbSession {
    uint32_t grpd_hostid = 0;
    const char* grpd_host = nullptr;
    int grpd_port = 0;
    const char* login = nullptr;
    const char* password = nullptr;
    uint32_t groupid = 0;
    uint32_t userid = 0;
    uint32_t hostid = 0;
};

class yb_gGBdb : public yb_gGBfs {
    Q_OBJECT
public:
    yb_gGBdb(QWidget* parent, const QString& name, const QStringList& propnames,
             const QStringList& headers);
    ~yb_gGBdb() override;

    // The backup-index model (no rows) in the three views, which share the tree view's
    // selection model; it is both the generic browser's model and fs_model. 1.
    int create_model(const QStringList& propnames, const QStringList& headers);
    // Shows the folder of index (elem holds its CPNT_DIR and CPNT_NAME; "/" and "/" for the
    // machine); remember adds it to the folder list; load posts its DORV_NAV_INDEX request and
    // starts the views' loading animation. 0 for a missing name or folder, a path too long or
    // no enclosing page (then nothing is posted and the views are unchanged).
    int set_current_folder(const QModelIndex& index, yb_elem* elem, int load,
                           int remember) override;
    // The entries of a reply list made rows of the requested folder: CPNT_DIR, CPNT_NAME,
    // CPNT_DISP, and by CPNTTYPE (2 a folder "D", any other a file "F") TYPE_STR, and for files
    // and entries without CPNTTYPE CPNT_SIZE, SIZE_STR and CPNT_MTIME. 0 for a null list, an
    // entry without DIRNAME or FILENAME, or a requested folder that is gone (rows unchanged).
    int update_current_folder(yb_list* list);

    // Fills the session of a request; false when there is none. The holder sets it (the
    // session state lives above this library); without it no folder is requested.
    using session_function_t = bool (*)(yb_gGBdbSession* out);
    session_function_t session_function = nullptr;

    // The request posted last (null before the first and once its reply came) and the row of
    // the folder it lists.
    yb_gTra* pending = nullptr;
    QPersistentModelIndex requested;

protected Q_SLOTS:
    bool event(QEvent* event) override;
};
