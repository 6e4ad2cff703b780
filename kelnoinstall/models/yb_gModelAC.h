// The album list of the "My albums" page: one row per album (or user) element, one column per
// property. Adds to the threaded tree model the album's photo thumbnail in column 0, the album's
// status (own album) or owner (a friend's) as an icon and a tooltip in column 1, and the same
// size hint for every cell.
//
// The logged-in user's id is read at the first data call of the process and kept: a later
// login does not change which albums count as one's own.
#pragma once
#include "yb_gTreeModelThread.h"

class yb_gModelAC : public yb_gTreeModelThread {
    Q_OBJECT
public:
    yb_gModelAC(QObject* parent, yb_list* list, const QStringList& propnames,
                const QStringList& headers);
    ~yb_gModelAC() override;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
};
