/*
 * Supplies the user photo in column 0 and passes what it does not answer to the threaded base.
 * data() settles invalid indexes and size hints first, then sends the other roles and columns on.
 */
#include "yb_gModelACS.h"

#include "yb_gModelRules.h"
#include "yb_log.h"

yb_gModelACS::yb_gModelACS(QObject* parent, yb_list* list, const QStringList& propnames_,
                           const QStringList& headers_)
    : yb_gTreeModelThread(parent, list, propnames_, headers_) {}

yb_gModelACS::~yb_gModelACS() = default;

QVariant yb_gModelACS::data(const QModelIndex& index, int role) const {
    static const char* const L = "yb_gModelACS::data";
    YB_LOG_AS(L, 9, "Entering with role:%d, display_image:%d", role, display_image ? 1 : 0);
    QVariant answer;
    if (model_common_data(*this, index, role, &answer)) return answer;
    if (role != Qt::DecorationRole || model_shows_no_image(*this, L) || index.column() != 0)
        return yb_gTreeModelThread::data(index, role);
    yb_elem* elem = model_row_elem(*this, index, L);
    if (!elem) {
        YB_BADEND_AS(L, 9);
        return QVariant();
    }
    // The const_cast is needed because the helper hands a freshly decoded picture to the model's
    // non-const update_data().
    return model_photo_thumbnail(const_cast<yb_gModelACS&>(*this), index, elem,
                                 ":/images/kelno_user.png", L);
}
