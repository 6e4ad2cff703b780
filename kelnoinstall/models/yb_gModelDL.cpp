/*
 * Answers two roles for device rows, alignment and the column 0 picture, and passes the rest,
 * along with invalid indexes, to the file-system base; the picture rule is shared with
 * yb_gModelAD.
 */
#include "yb_gModelDL.h"

#include "yb_gModelRules.h"

yb_gModelDL::yb_gModelDL(QObject* parent, yb_list* list, const QStringList& propnames_,
                         const QStringList& headers_)
    : yb_gTreeModelFS(parent, list, propnames_, headers_) {}

QVariant yb_gModelDL::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return yb_gTreeModelFS::data(index, role);
    if (role == Qt::TextAlignmentRole) return int(Qt::AlignLeft | Qt::AlignVCenter);
    if (role == Qt::DecorationRole && index.column() == 0)
        return model_device_picture(*this, index, "yb_gModelDL::data");
    return yb_gTreeModelFS::data(index, role);
}
