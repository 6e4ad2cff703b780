// A sort-and-filter proxy that can keep only the rows dated strictly inside a window. Its mode,
// fixed at construction: bit 1 set, or bit 2 clear, gives the base class's pattern filter; bit
// 2 alone gives the date window, which reads the filter key column's display text as an ISO
// date ("2009-03-02 12:00" reads as 2009-03-02). A row without a readable date is refused when
// a lower bound is set and accepted otherwise. GUI thread only.
#pragma once
#include <QDate>
#include <QSortFilterProxyModel>

#include <cstdint>

class yb_gProxyModelWD : public QSortFilterProxyModel {
    Q_OBJECT
public:
    yb_gProxyModelWD(QObject* parent, int mode);
    ~yb_gProxyModelWD() override;

    // The exclusive bounds (an invalid date is no bound); rows are filtered again only by
    // refresh_filter.
    void set_min_date(const QDate& date);
    void set_max_date(const QDate& date);
    // Has every row filtered again.
    void refresh_filter();
    // Whether date lies strictly between the bounds that are set.
    bool dateInRange(const QDate& date) const;

protected:
    bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;

private:
    int32_t mode_;
    bool date_filtering_ = true;
    QDate min_date_;
    QDate max_date_;
};
