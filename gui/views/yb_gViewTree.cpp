/*
 * Fills a yb_gViewBase with an expandable tree: the constructor installs a yb_gTreeModel and the
 * branch handles, and most other methods check tree_model and pass the call on to it. The two
 * update() calls and insert_child_list() also look after the current row, and update() the overlay
 * frame, once the model has accepted the change. Tool tips take a separate path: viewportEvent()
 * finds the element under the mouse and lets tooltip_func decide whether tooltip_obj is shown, so
 * both must be set before any window appears.
 */
#include "yb_gViewTree.h"

#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QPersistentModelIndex>

#include "yb_gTreeModel.h"
#include "yb_gViewShared.h"
#include "yb_gWidget.h"
#include "yb_list.h"
#include "yb_log.h"

namespace {

// Each state is listed with and without siblings, so the handle's picture depends only on open or
// closed; rows without children match neither rule.
const char kBranchStyle[] =
    "QTreeView::branch:has-children:!has-siblings:closed,  "
    "QTreeView::branch:closed:has-children:has-siblings { width: 12px; height: 12px;  "
    "border-image: none; image: url(:images/treeview/kelno_close.png);}  "
    "QTreeView::branch:open:has-children:!has-siblings, "
    "QTreeView::branch:open:has-children:has-siblings  { width: 12px; height: 12px; "
    "border-image: none; image: url(:/images/treeview/kelno_open.png); }";

}  // namespace

yb_gViewTree::yb_gViewTree(QWidget* parent, const QString& name, const QStringList& propnames,
                           const QStringList& headers, int mode_)
    : yb_gViewBase(parent, name, mode_, "yb_gViewTree") {
    owns_menu = true;
    set_model(new yb_gTreeModel(this, nullptr, propnames, headers));
    setIconSize(QSize(15, 15));
    setRootIsDecorated(true);
    setItemsExpandable(true);
    setExpandsOnDoubleClick(true);
    setAlternatingRowColors(true);
    apply_common_settings();
    build_grid(1);
    setStyleSheet(QString::fromLatin1(kBranchStyle));
    // The signal also reaches CClicked when code emits it, as yb_gView_key() does for Return and
    // Space.
    connect(this, &QAbstractItemView::doubleClicked, this, &yb_gViewTree::CClicked);
    YB_LOG_AS("yb_gViewTree", 3, "Exiting");
}

yb_gViewTree::~yb_gViewTree() = default;

bool yb_gViewTree::update(yb_list* list) {
    yb_gWidgetTrace trace("yb_gViewTree::update", 3);
    if (!tree_model || !tree_model->update(list, nullptr, nullptr)) {
        YB_BADEND_AS("update", 3);
        return false;
    }
    // The top level was replaced, so the list alone decides: a null list or one without a first
    // element passes false.
    show_maskedFrame(list && list->phead);
    set_current_index(QModelIndex());
    return true;
}

bool yb_gViewTree::update(int row, yb_list* list, yb_elem* target, QModelIndex* out) {
    yb_gWidgetTrace trace("yb_gViewTree::update", 3);
    if (!tree_model || !tree_model->update(row, list, target, out)) {
        YB_BADEND_AS("update", 3);
        return false;
    }
    // An insertion can only turn the frame on. An empty list says nothing about the rows already
    // present, so the frame is then left as it is.
    if (list && list->phead) show_maskedFrame(true);
    // An invalid index stands for the first row; it is also passed when the caller gave no out.
    set_current_index(out && out->isValid() ? *out : QModelIndex());
    return true;
}

QModelIndex yb_gViewTree::index_from_elem_property(const QModelIndex& parent, const char* name,
                                                   const char* value) {
    return tree_model ? tree_model->index_from_elem_property(parent, name, value)
                      : QModelIndex();
}

bool yb_gViewTree::set_child_list(const QModelIndex& parent, yb_list* list) {
    return tree_model && tree_model->set_child_list(parent, list);
}

bool yb_gViewTree::insert_child_list(const QModelIndex& parent, int row, yb_list* list) {
    if (!tree_model || !tree_model->insert_child_list(parent, row, list)) return false;
    // A row that is already current stays current; only a tree without one gets its first row.
    if (!currentIndex().isValid()) set_current_index(QModelIndex());
    return true;
}

bool yb_gViewTree::remove_child_list(const QModelIndex& parent, int first, int last) {
    return tree_model && tree_model->remove_child_list(parent, first, last);
}

int yb_gViewTree::get_index_state(const QModelIndex& index) {
    return tree_model ? tree_model->get_index_state(index) : 0;
}

yb_elem* yb_gViewTree::elem_from_index(const QModelIndex& index) {
    return tree_model ? tree_model->elem_from_index(index) : nullptr;
}

bool yb_gViewTree::set_current_elem(yb_elem* elem) {
    const QModelIndex index = yb_gView_elem_row(tree_model, rootIndex(), elem);
    // An element that is not found leaves the current row alone, and the result is still true, so
    // callers cannot use it to test for presence.
    if (index.isValid()) setCurrentIndex(index);
    return true;
}

bool yb_gViewTree::remove_selected_index() {
    return yb_gView_remove_selected(selectionModel(), tree_model);
}

bool yb_gViewTree::set_tooltip_func(tooltip_callback func) {
    tooltip_func = func;
    return true;
}

bool yb_gViewTree::set_tooltip_obj(QWidget* window) {
    tooltip_obj = window;
    return true;
}

void yb_gViewTree::sort(int, Qt::SortOrder) {}

bool yb_gViewTree::viewportEvent(QEvent* event) {
    if (event->type() != QEvent::ToolTip) {
        event->ignore();
        return yb_gViewBase::viewportEvent(event);
    }
    // Qt delivers ToolTip events as QHelpEvent, so the cast depends on the type test above.
    auto* help = static_cast<QHelpEvent*>(event);
    bool show = false;
    if (tooltip_func && tooltip_obj && tree_model) {
        // pos() is in viewport coordinates, which indexAt() expects; globalPos() further down
        // places the window on the screen.
        const QModelIndex index = indexAt(help->pos());
        yb_elem* elem = index.isValid() ? tree_model->elem_from_index(index) : nullptr;
        if (elem) {
            YB_LOG_AS("viewportEvent", 7, "Got tooltip_func");
            show = tooltip_func(index, elem) != 0;
        }
    }
    // Reached with show false over blank space, without a callback or window, or when the callback
    // returns 0. A window left from another row is hidden and the base class handles the event.
    // With show true, tooltip_obj is known to be non-null.
    if (!show) {
        if (tooltip_obj) tooltip_obj->hide();
        return yb_gViewBase::viewportEvent(event);
    }
    tooltip_obj->move(help->globalPos());
    if (!tooltip_obj->isVisible()) tooltip_obj->show();
    event->accept();
    return true;
}

bool yb_gViewTree::reports_change(const QModelIndex& current, const QModelIndex& previous) {
    // Moving from column 0 to column 1 of row 3 under one parent is no change. Row 3 under another
    // parent is one, and so is any move from an invalid previous index.
    return !(previous.isValid() && previous.parent() == current.parent() &&
             previous.row() == current.row());
}
