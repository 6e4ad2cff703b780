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

#include <QByteArray>
#include <QList>
#include <QHash>
#include <QSet>

#include <cstdint>
#include <functional>

#include "yb_gGBfs.h"

struct yb_list;
struct yb_elem;
class yb_gTra;
class yb_gVector;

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

    // The index path of a folder row's element (CPNT_DIR and CPNT_NAME; "/" and "/" the
    // machine) into path (YB_CPNT_PATH_MAX); false for a missing or unsafe name.
    static bool folder_path(yb_elem* elem, char* path);
    // The saved files under the folders paths (a folder under another one of paths is read
    // once): each folder's whole tree is asked for with DORV_NAV_TREE, page after page (each
    // page names where the next one starts), through the page's dispatcher thread; a daemon
    // that does not know that request has the tree read folder by folder with DORV_NAV_INDEX
    // as a folder's listing is (at most four requests at a time). After each answer
    // walk_progress tells the files read so far; at the end walk_done receives every file
    // entry as a row (the properties of update_current_folder, CPNT_DISP its full path), the
    // list its own, and whether the whole tree was read (false after a connection error, a
    // refusal, a malformed answer or a page that does not move forward). A new walk or
    // walk_stop drops the running one: its late replies are freed unheard. False, nothing
    // posted, without a page or a session.
    bool walk_start(const QList<QByteArray>& paths);
    void walk_stop();
    bool walking() const { return !walk_requests.isEmpty(); }
    std::function<void(int files)> walk_progress;
    std::function<void(yb_list* files, bool whole)> walk_done;
    // The loading sign of a search running beside the folders' listings (empty when none):
    // shown again once a folder's listing ends, so that the search stays visible.
    QString background_loading;

    // Fills the session of a request; false when there is none. The holder sets it (the
    // session state lives above this library); without it no folder is requested.
    using session_function_t = bool (*)(yb_gGBdbSession* out);
    session_function_t session_function = nullptr;

    // The request posted last (null before the first and once its reply came) and the row of
    // the folder it lists.
    yb_gTra* pending = nullptr;
    QPersistentModelIndex requested;

private:
    // A DORV_NAV_INDEX request of path, or with after a DORV_NAV_TREE request of the tree
    // under path from after on, posted through the page; null when none can be.
    yb_gTra* post_index(const char* path, const char* after = nullptr);
    // A tree asked for: its folder and where the page asked for starts.
    struct WalkTree {
        QByteArray root, after;
    };
    bool walk_post_tree(const QByteArray& root, const QByteArray& after);
    bool walk_post_next();
    void walk_reply(yb_gVector* row, const WalkTree* tree);
    void walk_end(bool whole);
    QSet<QObject*> walk_requests;
    QHash<QObject*, WalkTree> walk_trees;
    QList<QByteArray> walk_queue;
    QSet<QByteArray> walk_seen;
    yb_list* walk_files = nullptr;
    int walk_read = 0;

protected Q_SLOTS:
    bool event(QEvent* event) override;
};
