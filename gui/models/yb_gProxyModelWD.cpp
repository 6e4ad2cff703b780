/*
 * Decides for a source row whether it passes, either by the base class's pattern test or by
 * comparing its key column's date with two stored bounds. The setters only store a bound, so
 * refresh_filter has to follow them before the rows shown change.
 */
#include "yb_gProxyModelWD.h"

#include "yb_log.h"

yb_gProxyModelWD::yb_gProxyModelWD(QObject* parent, int mode)
    : QSortFilterProxyModel(parent), mode_(mode) {
    YB_LOG_AS("yb_gProxyModelWD::yb_gProxyModelWD", 3, "Entering (%d)", mode);
    YB_LOG_AS("yb_gProxyModelWD::yb_gProxyModelWD", 3, "Exiting");
}

yb_gProxyModelWD::~yb_gProxyModelWD() = default;

void yb_gProxyModelWD::set_min_date(const QDate& date) { min_date_ = date; }

void yb_gProxyModelWD::set_max_date(const QDate& date) { max_date_ = date; }

void yb_gProxyModelWD::refresh_filter() { invalidateFilter(); }

// With bounds 2009-03-01 and 2009-03-05, the 2nd to the 4th pass and both bounds fail. With no
// bound set, any date passes, an invalid one included.
bool yb_gProxyModelWD::dateInRange(const QDate& date) const {
    YB_LOG_AS("yb_gProxyModelWD::dateInRange", 3, "Entering");
    // An invalid date counts as earlier than every valid one.
    const bool in = !(min_date_.isValid() && (!date.isValid() || date <= min_date_)) &&
                    !(max_date_.isValid() && date.isValid() && date >= max_date_);
    YB_LOG_AS("yb_gProxyModelWD::dateInRange", 3, "Exiting");
    return in;
}

bool yb_gProxyModelWD::filterAcceptsRow(int source_row, const QModelIndex& source_parent) const {
    static const char* const L = "yb_gProxyModelWD::filterAcceptsRow";
    YB_LOG_AS(L, 3, "Entering(%d)", mode_);
    bool accepted;
    // Mode 3 has both bits set and still takes the pattern test, because bit 1 is looked at first.
    if (!date_filtering_ || (mode_ & 1) || !(mode_ & 2) || !sourceModel()) {
        accepted = QSortFilterProxyModel::filterAcceptsRow(source_row, source_parent);
    } else {
        const QModelIndex key =
            sourceModel()->index(source_row, filterKeyColumn(), source_parent);
        accepted = dateInRange(sourceModel()->data(key, Qt::DisplayRole).toDate());
    }
    YB_LOG_AS(L, 3, "Exiting (%d)", accepted ? 1 : 0);
    return accepted;
}
