// The device list of the "My devices" page: the file-system model with every cell left-aligned
// and vertically centred, and column 0's picture chosen by the device's TYPE.
#pragma once
#include "yb_gTreeModelFS.h"

class yb_gModelDL : public yb_gTreeModelFS {
    Q_OBJECT
public:
    yb_gModelDL(QObject* parent, yb_list* list, const QStringList& propnames,
                const QStringList& headers);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};
