/*
 * Shows one level of a tree model as a flat table and keeps three things in step: the root index,
 * the current row and the visibility of the overlay frame. Content calls go to the model first,
 * and the view changes only when the model accepts them. Moving between levels only changes the
 * root, while sorting fetches a sorted copy from the model and feeds it back through the same
 * content calls. The constructor installs a model before anything that reads tree_model.
 */
#include "yb_gViewList.h"

#include <QItemSelectionModel>

#include "yb_gItemDelegate.h"
#include "yb_gTreeModel.h"
#include "yb_gWidget.h"
#include "yb_list.h"
#include "yb_log.h"

yb_gViewList::yb_gViewList(QWidget* parent, const QString& name, const QStringList& propnames,
                           const QStringList& headers, int mode_)
    : yb_gViewBase(parent, name, mode_, "yb_gViewList") {
    delegate = new yb_gItemDelegate(this, "pid_delegate");
    setItemDelegate(delegate);
    // During construction this runs yb_gViewList's own set_model even when a derived view is being
    // built, so a derived class has to install its model in its own constructor.
    set_model(new yb_gTreeModel(this, nullptr, propnames, headers));
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setSortingEnabled(true);
    sortByColumn(0, Qt::AscendingOrder);
    apply_common_settings();
    build_grid(0);
    setCurrentIndex(tree_model->index(0, 0));
    connect(this, &QAbstractItemView::doubleClicked, this, &yb_gViewList::CClicked);
    YB_LOG_AS("yb_gViewList", 3, "Exiting");
}

yb_gViewList::~yb_gViewList() = default;

bool yb_gViewList::update(yb_list* list, yb_elem* target, QModelIndex* out) {
    yb_gWidgetTrace trace("yb_gViewList::update", 3);
    if (!tree_model || !tree_model->update(list, target, out)) {
        YB_BADEND_AS("update", 3);
        return false;
    }
    show_maskedFrame(list && list->phead);
    set_current_index(out && out->isValid() ? *out : QModelIndex());
    return true;
}

bool yb_gViewList::insert_list(int row, yb_list* list, yb_elem* target, QModelIndex* out) {
    yb_gWidgetTrace trace("yb_gViewList::insert_list", 3);
    if (!tree_model || !tree_model->update(row, list, target, out)) {
        YB_BADEND_AS("insert_list", 3);
        return false;
    }
    if (list && list->phead) show_maskedFrame(true);
    // An existing current row is kept; only a view without one moves to the first row.
    if (!currentIndex().isValid()) set_current_index(QModelIndex());
    return true;
}

bool yb_gViewList::insert_elem(int row, yb_elem* elem) {
    yb_list* tmp = yb_list_newlist();
    if (!tmp) return false;
    // The element travels in a temporary one-element list, freed whether or not the insert
    // succeeds; a null elem skips the insert and answers false.
    bool ok = elem && yb_list_copy_elem(tmp, elem) && insert_list(row, tmp, nullptr, nullptr);
    yb_list_del(tmp);
    return ok;
}

bool yb_gViewList::set_model(yb_gTreeModel* model) {
    if (!model) {
        YB_BADEND_AS("set_model", 3);
        return false;
    }
    if (tree_model) {
        // tree_model is still the outgoing model here, so the settings must be copied before the
        // base class call switches models.
        model->set_display_image(tree_model->display_image);
        model->set_image_size(tree_model->image_size.width(), tree_model->image_size.height());
        model->set_icon_size(tree_model->icon_size.width(), tree_model->icon_size.height(),
                             tree_model->icon_mode);
    }
    return yb_gViewBase::set_model(model);
}

yb_list* yb_gViewList::get_current_list() { return get_child_list(rootIndex()); }

QVariant yb_gViewList::get_index_value(const QModelIndex& index, int n) {
    // An index from another model is refused here. For a valid one, n counts up from Qt::UserRole,
    // so n = 2 reads role Qt::UserRole + 2.
    if (!tree_model || !index.isValid() || index.model() != tree_model) return QVariant();
    QStandardItem* item = tree_model->itemFromIndex(index);
    return item ? item->data(Qt::UserRole + n) : QVariant();
}

QStandardItem* yb_gViewList::item_from_elem(const QModelIndex& parent, yb_elem* elem) {
    return tree_model ? tree_model->item_from_elem(parent, elem) : nullptr;
}

bool yb_gViewList::set_current(bool) {
    if (tree_model) setCurrentIndex(tree_model->index(0, 0));
    return true;
}

bool yb_gViewList::remove_current_elem() { return remove_current_index(); }

bool yb_gViewList::remove_selected_index() {
    QItemSelectionModel* sel = selectionModel();
    if (!sel || !tree_model) return false;
    // selectedRows(0) yields one index per fully selected row, so a row with four selected columns
    // is passed once, not four times.
    return tree_model->remove_indexes(sel->selectedRows(0));
}

bool yb_gViewList::set_root_index(const QModelIndex& index) {
    yb_gWidgetTrace trace("yb_gViewList::set_root_index", 7);
    setRootIndex(index);
    const QModelIndex first = first_row();
    if (first.isValid()) {
        show_maskedFrame(true);
        resize_columns();
        set_current_index(first);
    } else {
        show_maskedFrame(false);
    }
    return true;
}

bool yb_gViewList::go_up() {
    const QModelIndex root = rootIndex();
    if (!root.isValid()) return false;
    setRootIndex(root.parent());
    resize_columns();
    return true;
}

bool yb_gViewList::go_top() {
    setRootIndex(QModelIndex());
    resize_columns();
    return true;
}

void yb_gViewList::sort(int column, Qt::SortOrder order) {
    yb_gWidgetTrace trace("yb_gViewList::sort", 7);
    if (!tree_model) return;
    const QModelIndex root = rootIndex();
    yb_list* copy = tree_model->do_sort(root, column, order);
    if (!copy) return;
    // Calling update here would replace the top level, including the row that serves as root.
    // Either branch leaves copy to be freed below.
    if (root.isValid()) {
        // Only the folder's own rows are rebuilt: the rest of the tree and the root stay.
        if (tree_model->set_child_list(root, copy)) {
            show_maskedFrame(copy->phead != nullptr);
            set_current_index(QModelIndex());
        }
    } else {
        update(copy, nullptr, nullptr);
    }
    yb_list_del(copy);
}

bool yb_gViewList::reports_change(const QModelIndex& current, const QModelIndex& previous) {
    if (current.parent() != rootIndex()) {
        setRootIndex(current.parent());
        resize_columns();
    }
    // Only rows are compared: going from column 0 to column 2 of row 3 answers false.
    return !previous.isValid() || previous.row() != current.row();
}
