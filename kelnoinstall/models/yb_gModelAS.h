// Users, groups and their albums with the state of the user's subscription to each album (the
// friends' albums page, the rights panel of the album wizard). Adds to the threaded tree model
// an icon per row type, album thumbnails, a subscription icon and tooltips, and keeps every row
// from being user-checkable. This host's id is read at each use.
#pragma once
#include "yb_gTreeModelThread.h"

class yb_gModelAS : public yb_gTreeModelThread {
    Q_OBJECT
public:
    yb_gModelAS(QObject* parent, yb_list* list, const QStringList& propnames,
                const QStringList& headers);
    ~yb_gModelAS() override;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    // Selectable and enabled for a valid index, whatever the base's checkable flag says; the
    // base's flags for an invalid one.
    Qt::ItemFlags flags(const QModelIndex& index) const override;
};
