// The subscriber list of an album on the "My albums" page: one row per user. Adds to the
// threaded tree model the user's photo as column 0's decoration and the same size hint for
// every cell; text, tooltips, flags and check states are the base's.
#pragma once
#include "yb_gTreeModelThread.h"

class yb_gModelACS : public yb_gTreeModelThread {
    Q_OBJECT
public:
    yb_gModelACS(QObject* parent, yb_list* list, const QStringList& propnames,
                 const QStringList& headers);
    ~yb_gModelACS() override;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};
