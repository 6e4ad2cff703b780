/*
 * A list view that keeps two image sizes and a menu pointer and otherwise leans on QListView. The
 * event, selection and geometry overrides pass their arguments to the base class unchanged. The
 * calls about models, record lists and navigation answer with a constant, a null pointer or an
 * invalid index and do not read their arguments, so a list or element handed in still belongs to
 * the caller.
 */
#include "yb_gViewIcon.h"

#include "yb_gCheckBox.h"
#include "yb_gLabelButton.h"
#include "yb_gProxyModelWD.h"
#include "yb_gThreadLoading.h"
#include "yb_gTreeModel.h"

// Both sizes start from the same image_size; the name, the property names and the headers are not
// used.
yb_gViewIcon::yb_gViewIcon(QWidget* parent, const QString&, const QStringList&,
                           const QStringList&, const QSize& image_size)
    : QListView(parent), zoomed_image_size(image_size), base_image_size(image_size) {}

yb_gViewIcon::~yb_gViewIcon() = default;

// The second argument has no effect: a base of 100 x 70 comes back as 100 x 70.
QSize yb_gViewIcon::zoom_size(const QSize& base, int) { return base; }
// Layouts are asked for no more room than the minimum size set on the widget, instead of the hint
// QListView would compute.
QSize yb_gViewIcon::sizeHint() const { return minimumSize(); }
bool yb_gViewIcon::set_model(yb_gTreeModel*) { return false; }
void yb_gViewIcon::release_model() {}
yb_gProxyModelWD* yb_gViewIcon::createModel() { return nullptr; }
bool yb_gViewIcon::update(yb_list*) { return false; }
bool yb_gViewIcon::clear() { return false; }
bool yb_gViewIcon::set_sort_tags(const QStringList&, const QList<int>&) { return false; }
bool yb_gViewIcon::set_child_list(const QModelIndex&, yb_list*) { return false; }
bool yb_gViewIcon::insert_child_list(const QModelIndex&, int, yb_list*) { return false; }
bool yb_gViewIcon::remove_child_list(const QModelIndex&, int, int) { return false; }
bool yb_gViewIcon::remove_index(const QModelIndex&) { return false; }
bool yb_gViewIcon::remove_current_index() { return false; }
bool yb_gViewIcon::remove_selected_index() { return false; }
yb_elem* yb_gViewIcon::get_current_elem() { return nullptr; }
QModelIndex yb_gViewIcon::get_current_index() { return QModelIndex(); }
yb_list* yb_gViewIcon::get_root_list() { return nullptr; }
yb_list* yb_gViewIcon::get_child_list(const QModelIndex&) { return nullptr; }
yb_list* yb_gViewIcon::get_selected_list() { return nullptr; }
QModelIndex yb_gViewIcon::get_child_index(const QModelIndex&, int, int) { return QModelIndex(); }
QMenu* yb_gViewIcon::get_menu() { return menu; }
QObject* yb_gViewIcon::getParentPage() { return nullptr; }
bool yb_gViewIcon::set_current_index(const QModelIndex&) { return true; }
bool yb_gViewIcon::set_current_elem(yb_elem*) { return true; }
bool yb_gViewIcon::set_root_index(const QModelIndex&) { return true; }
bool yb_gViewIcon::go_top() { return true; }
bool yb_gViewIcon::go_up() { return false; }
bool yb_gViewIcon::set_selection_all() { return false; }
bool yb_gViewIcon::set_selection_clear() { return false; }
bool yb_gViewIcon::set_image_size(int, int) { return true; }
bool yb_gViewIcon::internal_set_image_size(int, int) { return true; }
bool yb_gViewIcon::set_default_message(const QString&) { return true; }
bool yb_gViewIcon::set_menu(QMenu*) { return true; }
bool yb_gViewIcon::set_maskedFrame(QWidget*) { return true; }
bool yb_gViewIcon::show_maskedFrame(bool) { return true; }
bool yb_gViewIcon::init_threadLoading() { return true; }
bool yb_gViewIcon::set_loading(const QString&) { return true; }
bool yb_gViewIcon::unset_loading() { return true; }
void yb_gViewIcon::enable(bool on) { setEnabled(on); }
// Qt delivers every event here first, and the base class dispatches it to the handlers below;
// without this call none of them would run.
bool yb_gViewIcon::event(QEvent* event) { return QListView::event(event); }
void yb_gViewIcon::mouseMoveEvent(QMouseEvent* event) { QListView::mouseMoveEvent(event); }
void yb_gViewIcon::keyPressEvent(QKeyEvent* event) { QListView::keyPressEvent(event); }
void yb_gViewIcon::focusInEvent(QFocusEvent* event) { QListView::focusInEvent(event); }
void yb_gViewIcon::paintEvent(QPaintEvent* event) { QListView::paintEvent(event); }
void yb_gViewIcon::contextMenuEvent(QContextMenuEvent* event) { QListView::contextMenuEvent(event); }
void yb_gViewIcon::showEvent(QShowEvent* event) { QListView::showEvent(event); }
void yb_gViewIcon::scrollbar_value_changed(int) {}
// The base class repaints the items whose selection state changed, so the call must stay.
void yb_gViewIcon::selectionChanged(const QItemSelection& s, const QItemSelection& d) {
    QListView::selectionChanged(s, d);
}
// The base class ends a running edit and scrolls to the new current item, so the call must stay.
void yb_gViewIcon::currentChanged(const QModelIndex& c, const QModelIndex& p) {
    QListView::currentChanged(c, p);
}
void yb_gViewIcon::CClicked(const QModelIndex&) {}
void yb_gViewIcon::changed(const QModelIndex&) {}
// The qualified name matters: an unqualified call would find this method again and recurse without
// end.
void yb_gViewIcon::setCurrentIndex(const QModelIndex& current) {
    QAbstractItemView::setCurrentIndex(current);
}
void yb_gViewIcon::updateGeometries() { QListView::updateGeometries(); }
void yb_gViewIcon::update_loading_image(QImage) {}
void yb_gViewIcon::sort(int, Qt::SortOrder) {}
QModelIndex yb_gViewIcon::first_row() const { return QModelIndex(); }
