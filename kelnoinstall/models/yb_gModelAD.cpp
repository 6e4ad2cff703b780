/*
 * Serves the tick boxes and pictures of the device rows from state kept in the items themselves.
 * update() turns the DEV_SYNCHRO_ID properties into check states, data() reads them back and
 * setData() flips them, all through the stored-state helpers in yb_gModelRules. flags() compares
 * the device's host with this one to decide which rows a view lets the user tick.
 */
#include "yb_gModelAD.h"

#include "yb_gDorv.h"
#include "yb_gModelRules.h"
#include "yb_log.h"

yb_gModelAD::yb_gModelAD(QObject* parent, yb_list* list, const QStringList& propnames_,
                         const QStringList& headers_)
    : yb_gTreeModelThread(parent, list, propnames_, headers_) {}

yb_gModelAD::~yb_gModelAD() = default;

QVariant yb_gModelAD::data(const QModelIndex& index, int role) const {
    static const char* const L = "yb_gModelAD::data";
    YB_LOG_AS(L, 9, "Entering with role:%d, display_image:%d", role, display_image ? 1 : 0);
    QVariant answer;
    if (model_common_data(*this, index, role, &answer)) return answer;
    // Read from the item rather than through the base, so the box shows what update() and
    // setData() stored.
    if (role == Qt::CheckStateRole && index.column() == 0) return model_state_data(*this, index, L);
    // Device rows have no tooltip of their own: the base has none to give either.
    if (role != Qt::DecorationRole || model_shows_no_image(*this, L) || index.column() != 0)
        return yb_gTreeModelThread::data(index, role);
    return model_device_picture(*this, index, L);
}

bool yb_gModelAD::setData(const QModelIndex& index, const QVariant&, int role) {
    if (role != Qt::CheckStateRole) return false;
    const int state = model_stored_state(*this, index);
    // Below zero means no item. An item never ticked reads 0 (unchecked), so its first flip gives
    // checked.
    if (state < 0) {
        YB_BADEND_AS("yb_gModelAD::setData", 7);
        return false;
    }
    return model_store_state(*this, index, state == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

QVariant yb_gModelAD::headerData(int section, Qt::Orientation orientation, int role) const {
    YB_LOG_AS("yb_gModelAD::headerData", 9, "Entering with section %d, role=%d", section, role);
    return yb_gTreeModelThread::headerData(section, orientation, role);
}

Qt::ItemFlags yb_gModelAD::flags(const QModelIndex& index) const {
    static const char* const L = "yb_gModelAD::flags";
    yb_elem* elem = index.isValid() ? model_row_elem(*this, index, L) : nullptr;
    // Null covers three cases at once: an invalid index, a row without an element and a device
    // without the property.
    const char* host = elem ? yb_list_getprop(elem, "ATTACHED_HOSTID") : nullptr;
    if (!host) return Qt::NoItemFlags;
    if (model_same_id(host, yb_gDorv::get_hostid())) {
        YB_LOG_AS(L, 9, "Enabling");
        return Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled |
               Qt::ItemIsAutoTristate;
    }
    YB_LOG_AS(L, 9, "Disabling");
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

bool yb_gModelAD::update(yb_list* list, yb_elem* target, QModelIndex* out) {
    static const char* const L = "yb_gModelAD::update";
    if (!yb_gTreeModelThread::update(list, target, out)) {
        YB_BADEND_AS(L, 7);
        return false;
    }
    // The marking has to follow the base's update, which brings in the rows it walks over.
    for (int row = 0; row < rowCount(); ++row) {
        const QModelIndex at = index(row, 0);
        yb_elem* elem = model_row_elem(*this, at, L);
        if (!elem) {
            YB_BADEND_AS(L, 7);
            return false;
        }
        // The property counts by its presence, whatever its value; a row without it keeps the
        // state the base's update left.
        if (yb_list_getprop(elem, "DEV_SYNCHRO_ID")) model_store_state(*this, at, Qt::Checked);
    }
    return true;
}

int yb_gModelAD::get_index_state(const QModelIndex& index) {
    return model_index_state(*this, index);
}

void yb_gModelAD::set_index_state(const QModelIndex& index, int state) {
    if (!model_store_state(*this, index, state)) YB_BADEND_AS("yb_gModelAD::set_index_state", 7);
}
