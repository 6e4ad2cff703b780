/*
 * Provides a viewer frame that draws no image of its own and keeps only an image size and a mask
 * flag. Requests to show an element answer false, while zoom, loading and clearing requests answer
 * true without changing anything. Painting, resizing and showing go straight to QFrame.
 */
#include "yb_gImageViewer.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QShowEvent>
#include <QWheelEvent>

#include "yb_gTreeModelFS.h"

yb_gImageViewer::yb_gImageViewer(QWidget* parent, const QString& name, int mode)
    : yb_gFrame(parent, name) {
    (void)mode;
}

yb_gImageViewer::~yb_gImageViewer() = default;

// Both hints give first_show_size, so a layout that respects the minimum hint does not make the
// viewer smaller than its preferred size.
QSize yb_gImageViewer::sizeHint() const { return first_show_size; }
QSize yb_gImageViewer::minimumSizeHint() const { return first_show_size; }

// The result is false for a null and a non-null element alike; the overload with an image ends
// here too.
bool yb_gImageViewer::display_image(yb_elem* elem) { return elem != nullptr && false; }
bool yb_gImageViewer::display_image(yb_elem* elem, const QImage&) { return display_image(elem); }
bool yb_gImageViewer::display_image(int) { return true; }
// The angle selects the int overload of display_image, so the answer is true for every angle.
bool yb_gImageViewer::rotate_image(int angle) { return display_image(angle); }
bool yb_gImageViewer::real_display_image() { return false; }
bool yb_gImageViewer::draw_image() { return false; }
bool yb_gImageViewer::insert_item(QPersistentModelIndex*, const QString&) { return false; }
// A zero side is refused and the earlier size stays: 0 by 480 returns false, 640 by 480 is stored.
bool yb_gImageViewer::set_image_size(int width, int height) {
    if (width == 0 || height == 0) return false;
    image_size = QSize(width, height);
    return true;
}
bool yb_gImageViewer::set_image_zoom_in(int) { return true; }
bool yb_gImageViewer::set_image_zoom_out(int) { return true; }
bool yb_gImageViewer::set_image_best_size() { return true; }
QSize yb_gImageViewer::image_area() const { return size(); }
bool yb_gImageViewer::set_loading() { return true; }
bool yb_gImageViewer::unset_loading() { return true; }
bool yb_gImageViewer::stop_loading() { return true; }
bool yb_gImageViewer::clear() { return true; }
bool yb_gImageViewer::myclose() { return true; }
bool yb_gImageViewer::set_viewer_mask(bool on) {
    viewer_mask = on;
    return true;
}
void yb_gImageViewer::update_image(QPersistentModelIndex*, QImage) {}
void yb_gImageViewer::loading_canceled(QPersistentModelIndex*) {}
void yb_gImageViewer::sort(int, Qt::SortOrder) {}
bool yb_gImageViewer::event(QEvent* e) { return QFrame::event(e); }
void yb_gImageViewer::paintEvent(QPaintEvent* e) { QFrame::paintEvent(e); }
void yb_gImageViewer::resizeEvent(QResizeEvent* e) { QFrame::resizeEvent(e); }
// An ignored mouse or wheel event is offered by Qt to the parent widget, which can then act on it.
void yb_gImageViewer::mouseDoubleClickEvent(QMouseEvent* e) { e->ignore(); }
void yb_gImageViewer::wheelEvent(QWheelEvent* e) { e->ignore(); }
void yb_gImageViewer::showEvent(QShowEvent* e) { QFrame::showEvent(e); }
void yb_gImageViewer::apply_mask() {}
