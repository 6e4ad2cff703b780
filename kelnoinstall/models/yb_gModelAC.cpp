/*
 * Supplies the tooltips and icons for a tree of USER and ALBUM rows, leaving the rest to the base
 * model. A request goes first to the common rules, which may answer it outright; then column 1
 * gets a status tooltip, and columns 0 and 1 get images. For an album, ownership is weighed before
 * the active state, in the tooltip and the icon alike.
 */
#include "yb_gModelAC.h"

#include <cstdint>
#include <cstring>

#include "yb_gDorv.h"
#include "yb_gModelRules.h"
#include "yb_log.h"

namespace {

enum class Status { active, inactive, unknown };

// ALBUM_ACTIVE: 1 active, 2 not active, any other value or text unknown.
Status album_status(const char* text) {
    long v = 0;
    // Text that isn't a number ends here as unknown, and so does a number such as 3 on the next
    // line.
    if (!model_number(text, &v)) return Status::unknown;
    return v == 1 ? Status::active : v == 2 ? Status::inactive : Status::unknown;
}

}  // namespace

yb_gModelAC::yb_gModelAC(QObject* parent, yb_list* list, const QStringList& propnames_,
                         const QStringList& headers_)
    : yb_gTreeModelThread(parent, list, propnames_, headers_) {}

yb_gModelAC::~yb_gModelAC() = default;

QVariant yb_gModelAC::data(const QModelIndex& index, int role) const {
    static const char* const L = "yb_gModelAC::data";
    // Read once, on the first call, and kept for the rest of the run: the session's user id must
    // be set before a view asks for data.
    static const uint32_t userid = yb_gDorv::get_userid();
    YB_LOG_AS(L, 9, "Entering with role:%d, display_image:%d", role, display_image ? 1 : 0);
    QVariant answer;
    if (model_common_data(*this, index, role, &answer)) return answer;
    if (role == Qt::ToolTipRole) {
        if (index.column() != 1) return yb_gTreeModelThread::data(index, role);
        yb_elem* elem = model_row_elem(*this, index, L);
        const char* active = elem ? yb_list_getprop(elem, "ALBUM_ACTIVE") : nullptr;
        const char* owner = elem ? yb_list_getprop(elem, "ALBUM_USERID") : nullptr;
        if (!active || !owner) {
            YB_BADEND_AS(L, 9);
            return QVariant();
        }
        // A friend's album gets this text whatever its ALBUM_ACTIVE holds, though a row lacking
        // that property has already returned empty.
        if (!model_same_id(owner, userid))
            return tr("This album is a collaborative album owned by a friend");
        switch (album_status(active)) {
        case Status::active: return tr("This album is active");
        case Status::inactive: return tr("This album is not active");
        case Status::unknown: break;
        }
        return tr("This album has an unknown status");
    }
    if (role != Qt::DecorationRole) return yb_gTreeModelThread::data(index, role);
    if (model_shows_no_image(*this, L)) return yb_gTreeModelThread::data(index, role);
    if (index.column() > 1) return yb_gTreeModelThread::data(index, role);
    const char* type = nullptr;
    yb_elem* elem = model_typed_elem(*this, index, &type, L);
    if (!elem) return QVariant();
    // Placed before the column test, so a USER row shows this same image in columns 0 and 1.
    if (!strcmp(type, "USER")) return model_icon(":/images/kelno_user.png", icon_size, L);
    if (strcmp(type, "ALBUM") != 0) {
        YB_BADEND_AS(L, 9);
        return QVariant();
    }
    // The cast is needed because data() is const while the helper takes a model it may modify.
    if (index.column() == 0)
        return model_photo_thumbnail(const_cast<yb_gModelAC&>(*this), index, elem,
                                     ":/images/kelno_sharing.png", L);
    const char* active = yb_list_getprop(elem, "ALBUM_ACTIVE");
    const char* owner = yb_list_getprop(elem, "ALBUM_USERID");
    if (!active || !owner) {
        YB_BADEND_AS(L, 9);
        return QVariant();
    }
    // Stays in place for an album of another user; only the user's own album replaces it, so an
    // own album with ALBUM_ACTIVE "2" ends with cpnt_status_unavailable.png.
    const char* path = ":/images/kelno_user.png";
    if (model_same_id(owner, userid)) {
        switch (album_status(active)) {
        case Status::active: path = ":/images/cpnt_status_unchanged.png"; break;
        case Status::inactive: path = ":/images/cpnt_status_unavailable.png"; break;
        case Status::unknown: path = ":/images/cpnt_status_unknown.png"; break;
        }
    }
    return model_icon(path, 10, 10, L);
}

QVariant yb_gModelAC::headerData(int section, Qt::Orientation orientation, int role) const {
    YB_LOG_AS("yb_gModelAC::headerData", 9, "Entering with section %d, role=%d", section, role);
    return yb_gTreeModelThread::headerData(section, orientation, role);
}
