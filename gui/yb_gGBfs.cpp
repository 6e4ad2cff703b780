/*
 * Supplies a browser whose folder, image and navigation operations do no work: they ignore their
 * arguments and return a fixed 0, 1, false or invalid index. The constructor hands the naming and
 * column data to the generic browser and keeps the browsing function; it also allocates two
 * buffers that live until the destructor. Events go on to the generic browser unchanged.
 */
#include "yb_gGBfs.h"

#include "yb_gBold.h"
#include "yb_gLabel.h"
#include "yb_gTreeModelFS.h"

yb_gGBfs::yb_gGBfs(QWidget* parent, const QString& name, const QStringList& propnames,
                   const QStringList& headers, browsing_function_t function, bool create_models)
    : yb_gGenericBrowser(parent, name, propnames, headers, false), browsing_function(function) {
    // Both buffers are held by raw pointer and belong to this object; the destructor deletes them.
    buffer_paths = new QStringList();
    buffer_indexes = new QList<QPersistentModelIndex>();
    (void)create_models;
}

yb_gGBfs::~yb_gGBfs() {
    delete buffer_paths;
    delete buffer_indexes;
}

yb_gTreeModel* yb_gGBfs::get_model() { return fs_model; }
// Answers 1 although no model is built, so the result does not tell a caller that get_model has
// something to return.
int yb_gGBfs::create_model(const QStringList&, const QStringList&) { return 1; }
int yb_gGBfs::clear() { return 1; }
int yb_gGBfs::set_root_folders(yb_list*, yb_elem*) { return 0; }
int yb_gGBfs::insert_root_folders(int, yb_list*, yb_elem*) { return 0; }
int yb_gGBfs::display_root_folders() { return 0; }
int yb_gGBfs::set_current_folder(const QModelIndex&, yb_elem*, int, int) { return 0; }
int yb_gGBfs::folder_path_add(const QModelIndex&, yb_elem*) { return 0; }
int yb_gGBfs::folder_path_clean() { return 0; }
int yb_gGBfs::folder_path_clear() { return 1; }
QModelIndex yb_gGBfs::index_from_cpnt(QModelIndex, yb_elem*) { return QModelIndex(); }
int yb_gGBfs::display_image(yb_elem*) { return 0; }
int yb_gGBfs::viewer_first_image() { return 0; }
int yb_gGBfs::viewer_prev_image() { return 0; }
int yb_gGBfs::viewer_next_image() { return 0; }
int yb_gGBfs::viewer_last_image() { return 0; }
int yb_gGBfs::is_a_valid_image(const QModelIndex&) { return 0; }
int yb_gGBfs::force_loading_image(const QModelIndex&) { return 0; }
int yb_gGBfs::rotate_image(int) { return 1; }
int yb_gGBfs::stop_loading() { return 0; }
int yb_gGBfs::mf_stop_loading() { return 0; }
int yb_gGBfs::clear_buffer(int, int) { return 0; }
int yb_gGBfs::mf_display_image(yb_elem*) { return 0; }
int yb_gGBfs::mf_real_display_image() { return 0; }
int yb_gGBfs::mf_insert_item(const QPersistentModelIndex&, const QString&) { return 0; }
// Has the signature of the tree model's treemodel_sort signal; the empty body leaves the row order
// as it is.
void yb_gGBfs::sort(int, Qt::SortOrder) {}
// The index pointer is neither kept nor deleted here, so it stays the caller's to free.
void yb_gGBfs::mf_update_image(QPersistentModelIndex*, QImage) {}
void yb_gGBfs::mf_loading_canceled(QPersistentModelIndex*) {}
bool yb_gGBfs::event(QEvent* event) { return yb_gGenericBrowser::event(event); }
void yb_gGBfs::layout_panel() {}
bool yb_gGBfs::go_up() { return false; }
bool yb_gGBfs::open_current() { return false; }
bool yb_gGBfs::jump_to_folder(QEvent*) { return false; }
bool yb_gGBfs::close_viewer() { return false; }
// The bool behind the last pointer is not written, so a caller must set it before the call.
QModelIndex yb_gGBfs::page_to(int, bool, bool*) { return QModelIndex(); }
int yb_gGBfs::cpnt_path(yb_elem*, char*, const char*) { return 0; }
