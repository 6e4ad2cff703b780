// The "My backup" page: the image viewer panel over the page's component list. The panel shows
// the list's current row; its First, Prev, Next and Last buttons walk the list's rows and make
// the row they reach current.
#include <QImage>
#include <QVariant>

#include "BWBrowsePage.h"
#include "yb_gImageViewer.h"
#include "yb_gSelBox.h"
#include "yb_gViewListFS.h"

namespace {

// A row's thumbnail value (item data Qt::UserRole + 2).
QVariant thumbnail(yb_gViewListFS* view, const QModelIndex& row) {
    return view->get_index_value(row, 2);
}

}  // namespace

bool BWBrowsePage::display_viewer_panel() {
    const QModelIndex current = pvl_cpnts->get_current_index();
    if (!current.isValid()) return true;
    QImage image;
    const QVariant v = thumbnail(pvl_cpnts, current);
    if (!v.isValid()) {
        if (!pvl_cpnts->is_a_valid_image(current) || !pvl_cpnts->force_loading_image(current))
            return true;
    } else if (v.canConvert<QImage>()) {
        image = v.value<QImage>();
    }
    if (!viewer_panel) create_viewer_panel();
    psb_selbox->set_central_widget(viewer_panel);
    psb_selbox->buttonbar_show(false);
    psb_selbox->toolbar_enable(false);
    if (yb_elem* e = pvl_cpnts->get_current_elem()) viewer_panel->display_image(e, image);
    return true;
}

bool BWBrowsePage::viewer_take(const QModelIndex& row, const QImage& image) {
    pvl_cpnts->set_current_index(row);
    yb_elem* e = pvl_cpnts->get_current_elem();
    if (e && viewer_panel) viewer_panel->display_image(e, image);
    return true;
}

bool BWBrowsePage::viewer_step(int direction) {
    const QModelIndex current = pvl_cpnts->get_current_index();
    if (!current.isValid()) return true;
    for (QModelIndex row = current.sibling(current.row() + direction, current.column());
         row.isValid(); row = row.sibling(row.row() + direction, row.column())) {
        const QVariant v = thumbnail(pvl_cpnts, row);
        if (v.isValid()) {
            // A thumbnail value that is no picture (a file type's icon) is passed over.
            if (v.canConvert<QImage>() && !v.value<QImage>().isNull())
                return viewer_take(row, v.value<QImage>());
        } else if (pvl_cpnts->is_a_valid_image(row) && pvl_cpnts->force_loading_image(row)) {
            return viewer_take(row, QImage());
        }
    }
    return true;
}

bool BWBrowsePage::viewer_end(int direction) {
    const QModelIndex current = pvl_cpnts->get_current_index();
    if (!current.isValid()) return true;
    QModelIndex candidate = current;
    for (QModelIndex row = current.sibling(current.row() + direction, current.column());
         row.isValid(); row = row.sibling(row.row() + direction, row.column()))
        if (pvl_cpnts->is_a_valid_image(row)) candidate = row;
    const QVariant v = thumbnail(pvl_cpnts, candidate);
    QImage image;
    if (v.isValid() && v.canConvert<QImage>() && !v.value<QImage>().isNull())
        image = v.value<QImage>();
    else
        pvl_cpnts->force_loading_image(candidate);
    return viewer_take(candidate, image);
}

bool BWBrowsePage::viewer_next_image() {
    return viewer_step(1);
}

bool BWBrowsePage::viewer_prev_image() {
    return viewer_step(-1);
}

bool BWBrowsePage::viewer_first_image() {
    return viewer_end(-1);
}

bool BWBrowsePage::viewer_last_image() {
    return viewer_end(1);
}
