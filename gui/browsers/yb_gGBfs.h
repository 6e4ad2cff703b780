// The file and component browser: the generic browser over lists of components (CPNT_TYPE "F"
// file, "D" folder, "V" volume, "H" host; other types are shown but not opened). Its owner
// gives it the root folders and a browsing function that lists one folder; the browser opens
// folders on demand, goes up, keeps a history of visited folders in the folder combo box (row
// 0 the root entry, then the remembered folders newest first, at most nine after a clean-up),
// opens files (images in the embedded viewer, other plain files with the desktop's
// application) and shows an information panel (thumbnail, name, size, date) of the current
// element, whose thumbnails come from a bounded buffer of rows in a hidden model.
//
// Paths are CPNT_DIR and CPNT_NAME joined by yb_gFile::join_cpnt and kept as UTF-8. The
// browsing function receives a folder's full path and returns a new list that the browser
// frees; it may be null (the browser then cannot open folders).
//
// Derived browsers: built with create_models false they make fs_model and buffer_model
// themselves (make_buffer_model and install_model do it as the constructor does), and clear
// both pointers in their destructor when they delete the models themselves. set_current_folder,
// mf_display_image and mf_real_display_image are always called through the object.
//
// The operations answer 1 for success and 0 for failure. GUI thread only.
#pragma once
#include <QImage>
#include <QList>
#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QString>
#include <QStringList>

#include "yb_gGenericBrowser.h"

struct yb_list;
struct yb_elem;
class yb_gBold;
class yb_gLabel;
class yb_gTreeModelFS;

// The folder combo box's item role holding a remembered folder's QPersistentModelIndex.
inline constexpr int YB_ROLE_FOLDER_INDEX = Qt::UserRole + 2;

class yb_gGBfs : public yb_gGenericBrowser {
    Q_OBJECT
public:
    // Lists the folder at the given full path: a new list (freed by the caller), null on failure.
    using browsing_function_t = yb_list* (*)(const char* path);

    yb_gGBfs(QWidget* parent, const QString& name, const QStringList& propnames,
             const QStringList& headers, browsing_function_t browsing_function, bool create_models);
    ~yb_gGBfs() override;

    // fs_model.
    yb_gTreeModel* get_model() override;
    // fs_model made (no rows) and given to the three views, which share the tree view's
    // selection model. 1.
    int create_model(const QStringList& propnames, const QStringList& headers);
    // The buffer clear: loading stopped, buffer_model and both buffer lists emptied; fs_model
    // and the views untouched. 1.
    int clear();

    // Root folders and history.
    // Top-level rows replaced by copies of list; the history becomes the root entry alone;
    // target (one of list's own, or null) becomes current, else the first row when none is.
    int set_root_folders(yb_list* list, yb_elem* target);
    // Copies of list inserted as top-level rows from row (negative appends); the root entry
    // is made only when the combo box is empty.
    int insert_root_folders(int row, yb_list* list, yb_elem* target);
    // The combo box on the root entry; the list and icon views back at the top level.
    int display_root_folders();
    // Opens the folder of index (elem holds its CPNT_NAME and CPNT_DIR): load 1 lists it
    // through the browsing function and replaces its rows, remember 1 adds it to the history;
    // the list and icon views then show it, the tree view expands it.
    virtual int set_current_folder(const QModelIndex& index, yb_elem* elem, int load, int remember);
    // elem (GUI_FOLDER_MARK set here, from the process-wide counter) copied into row 1 of the
    // history with folder's persistent index, and made current.
    int folder_path_add(const QModelIndex& folder, yb_elem* elem);
    // Removes the history rows from row 10 on and those whose folder row is gone; 0 when a row
    // holds no folder index (the walk stops there).
    int folder_path_clean();
    // Empties the combo box, root entry included. 1.
    int folder_path_clear();
    // The row of cpnt (CPNT_NAME, CPNT_DIR, CPNT_TYPE) found under parent, or with an invalid
    // parent by climbing CPNT_DIR to the top level and opening the folders on the way down;
    // for a file its folder's row. Invalid on failure.
    QModelIndex index_from_cpnt(QModelIndex parent, yb_elem* cpnt);

    // Images and the information panel.
    // Opens elem's file: not a regular file, nothing (1); not an image, the desktop's
    // application when it is safe to (else refused, 1); an image without reader, 0; else the
    // viewer in front showing it.
    int display_image(yb_elem* elem);
    // Paging among the usable image rows beside the current row; no wrap. First and last show
    // the farthest usable row (the current row's element again when none).
    int viewer_first_image();
    int viewer_prev_image();
    int viewer_next_image();
    int viewer_last_image();
    // fs_model's answers; 0 without fs_model.
    int is_a_valid_image(const QModelIndex& index);
    int force_loading_image(const QModelIndex& index);
    // The viewer's picture turned by angle degrees. 1.
    int rotate_image(int angle);
    // fs_model, the viewer and the buffer stop loading; 0 without fs_model.
    int stop_loading();
    // buffer_model stops loading (its pending loads come back cancelled); 0 without it.
    int mf_stop_loading();
    // Stops fs_model and the buffer loading; with_models empties fs_model and the buffer,
    // with_viewer clears the viewer.
    int clear_buffer(int with_models, int with_viewer);
    // The panel for elem: its path buffered (a new row of buffer_model when new), then
    // mf_real_display_image.
    virtual int mf_display_image(yb_elem* elem);
    // The panel filled from current_image's row of buffer_model.
    virtual int mf_real_display_image();
    // Appends a buffer entry, first evicting the oldest (and its row) when more than
    // buffer_limit are held. 0 for an invalid index.
    int mf_insert_item(const QPersistentModelIndex& index, const QString& path);

    browsing_function_t browsing_function = nullptr;
    yb_gTreeModelFS* fs_model = nullptr;
    yb_gLabel* image_label = nullptr;
    yb_gLabel* size_label = nullptr;
    yb_gLabel* modtime_label = nullptr;
    yb_gBold* filename_label = nullptr;
    // The buffer row the panel shows; invalid before the first panel update.
    QPersistentModelIndex current_image;
    int buffer_limit = 100;
    // Buffer entries, oldest first: full paths and the rows of buffer_model, same positions.
    QStringList* buffer_paths = nullptr;
    QList<QPersistentModelIndex>* buffer_indexes = nullptr;
    yb_gTreeModelFS* buffer_model = nullptr;

public Q_SLOTS:
    // Re-sorts the rows shown by the list or icon view; nothing for the tree view.
    void sort(int column, Qt::SortOrder order) override;
    // A thumbnail of buffer_model arrived: the panel is filled again when it is current_image's.
    void mf_update_image(QPersistentModelIndex* index, QImage image);
    // A buffer load was cancelled: its entry leaves the buffer lists (the row stays).
    void mf_loading_canceled(QPersistentModelIndex* index);

protected Q_SLOTS:
    bool event(QEvent* event) override;

protected:
    // The four labels laid out on the masked panel (grid, then the text column).
    void layout_panel();
    // m (no rows) made fs_model and the generic browser's model, given to the three views,
    // which share the tree view's selection model.
    void install_model(yb_gTreeModelFS* m);
    // buffer_model made over the one column property, its thumbnails at the browser's image
    // size (kept), and wired to mf_update_image and mf_loading_canceled.
    void make_buffer_model(const QString& column);

private:
    // Event cases; each answers how the handler ends: 0 failed, 1 passed on (both go on to the
    // generic browser's handler), 2 consumed.
    int go_up();
    int open_current();
    int jump_to_folder(QEvent* event);
    int close_viewer();
    // The image row to page to from the current row (step -1 or +1); farthest: keep going to
    // the end and take the last usable one. *failed for an unreadable row.
    QModelIndex page_to(int step, bool farthest, bool* failed);
    // The paging operations: the row page_to finds shown and made current; 1 without a
    // current row.
    int page(int step, bool farthest, const char* label);
    // CPNT_DIR and CPNT_NAME of elem joined into out (YB_CPNT_PATH_MAX bytes); 0 when missing
    // or refused, with the messages of the name and folder.
    int cpnt_path(yb_elem* elem, char* out, const char* label);
};
