/*
 * Keeps a two-level tree of tick boxes consistent and supplies its pictures and tooltips.
 * setData() stores the clicked row's new state first and then spreads it: a row with a parent goes
 * through update_parent_state(), a top-level row through update_children_state(). The states live
 * in the items under Qt's check-state role, where 0 is unchecked, 1 partly checked and 2 checked,
 * so data() and the comparison of siblings read the values just stored.
 */
#include "yb_gModelAE.h"

#include <cstring>

#include "yb_gModelRules.h"
#include "yb_log.h"

yb_gModelAE::yb_gModelAE(QObject* parent, yb_list* list, const QStringList& propnames_,
                         const QStringList& headers_)
    : yb_gTreeModelThread(parent, list, propnames_, headers_) {}

yb_gModelAE::~yb_gModelAE() = default;

Qt::ItemFlags yb_gModelAE::flags(const QModelIndex&) const {
    return Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled |
           Qt::ItemIsAutoTristate;
}

QVariant yb_gModelAE::data(const QModelIndex& index, int role) const {
    static const char* const L = "yb_gModelAE::data";
    YB_LOG_AS(L, 9, "Entering with role:%d, display_image:%d", role, display_image ? 1 : 0);
    QVariant answer;
    if (model_common_data(*this, index, role, &answer)) return answer;
    if (role == Qt::CheckStateRole && index.column() == 0) return model_state_data(*this, index, L);
    if (role == Qt::ToolTipRole) {
        if (index.column() > 1) return yb_gTreeModelThread::data(index, role);
        yb_elem* elem = model_row_elem(*this, index, L);
        if (!elem) {
            YB_BADEND_AS(L, 9);
            return QVariant();
        }
        if (index.column() == 1) {
            // A row without ALBUMMGT_ID is a normal case here: it has no tooltip and is not logged
            // as a bad end.
            if (!yb_list_getprop(elem, "ALBUMMGT_ID")) return QVariant();
            return tr("You have subscribed to this album");
        }
        return model_row_tooltip(elem, L);
    }
    if (role != Qt::DecorationRole || model_shows_no_image(*this, L) || index.column() != 0)
        return yb_gTreeModelThread::data(index, role);
    const char* type = nullptr;
    yb_elem* elem = model_typed_elem(*this, index, &type, L);
    if (!elem) return QVariant();
    if (!strcmp(type, "USER"))
        return model_photo_thumbnail(const_cast<yb_gModelAE&>(*this), index, elem,
                                     ":/images/kelno_user.png", L);
    if (!strcmp(type, "GROUP")) return model_icon(":/images/kelno_group.png", icon_size, L);
    YB_BADEND_AS(L, 9);
    return QVariant();
}

bool yb_gModelAE::setData(const QModelIndex& index, const QVariant&, int role) {
    static const char* const L = "yb_gModelAE::setData";
    if (role != Qt::CheckStateRole) return false;
    const int state = model_stored_state(*this, index);
    if (state < 0) {
        YB_BADEND_AS(L, 7);
        return false;
    }
    // A partly checked group (1) becomes checked (2), and the next click clears it (0).
    const int next = state == Qt::Checked ? Qt::Unchecked : Qt::Checked;
    YB_LOG_AS(L, 9, "state %d becomes %d", state, next);
    // Must precede the spreading: update_parent_state() compares the siblings as stored, and
    // update_children_state() does not store a row that has children.
    set_index_state(index, next);
    // Every state stored on the way notifies the views of its own cell: no wider range and no
    // layout change is needed.
    if (index.parent().isValid()) {
        update_parent_state(index, next);
    } else {
        QModelIndex last;
        update_children_state(index, &last, next, true);
    }
    return true;
}

QVariant yb_gModelAE::headerData(int section, Qt::Orientation orientation, int role) const {
    return yb_gTreeModelThread::headerData(section, orientation, role);
}

int yb_gModelAE::get_index_state(const QModelIndex& index) {
    return model_index_state(*this, index);
}

void yb_gModelAE::set_index_state(const QModelIndex& index, int state) {
    if (!model_store_state(*this, index, state)) YB_BADEND_AS("yb_gModelAE::set_index_state", 7);
}

bool yb_gModelAE::same_children_state(const QModelIndex& index) {
    if (!index.isValid() || index.parent().isValid()) return false;
    const int rows = rowCount(index);
    int first = -1;
    for (int row = 0; row < rows; ++row) {
        const int state = model_stored_state(*this, this->index(row, 0, index));
        // A child without an item has no state and takes no part in the comparison: 2, none, 2
        // count as the same.
        if (state < 0) continue;
        if (first < 0)
            first = state;
        else if (state != first)
            return false;
    }
    return true;
}

QModelIndex yb_gModelAE::update_parent_state(const QModelIndex& index, int state) {
    const QModelIndex parent = index.parent();
    if (!parent.isValid()) return parent;
    const int current = get_index_state(parent);
    // With two users at 0, ticking the first leaves 2 and 0, so the group gets 1; ticking the
    // second makes both 2, and the group gets the 2 passed in.
    if (!same_children_state(parent)) state = Qt::PartiallyChecked;
    // A parent that keeps its state cannot alter anything above it, so the climb ends here.
    if (current == state) return index;
    set_index_state(parent, state);
    return update_parent_state(parent, state);
}

QModelIndex yb_gModelAE::update_children_state(const QModelIndex& index, QModelIndex* last,
                                               int state, bool up) {
    const int rows = rowCount(index);
    if (rows == 0) {
        set_index_state(index, state);
        if (last) *last = index;
    }
    // The last argument is false below the starting row, so the parent is not recomputed after
    // each child while later siblings still hold their old states.
    for (int row = 0; row < rows; ++row)
        update_children_state(this->index(row, 0, index), last, state, false);
    return up ? update_parent_state(index, state) : index;
}
