/*
 * Chooses icons and tooltips from a row's CPNT_TYPE and the subscription properties of its
 * element. data() lets the shared rules settle invalid indexes and size hints, then answers
 * tooltips, then decorations, and hands other roles and the columns after 1 to the threaded base.
 * Column 0 describes the row itself, column 1 the subscription, where both tooltip and icon
 * compare ALBUMMGT_HOSTID with this host's id.
 */
#include "yb_gModelAS.h"

#include <cstring>

#include "yb_gDorv.h"
#include "yb_gModelRules.h"
#include "yb_log.h"

yb_gModelAS::yb_gModelAS(QObject* parent, yb_list* list, const QStringList& propnames_,
                         const QStringList& headers_)
    : yb_gTreeModelThread(parent, list, propnames_, headers_) {}

yb_gModelAS::~yb_gModelAS() = default;

QVariant yb_gModelAS::data(const QModelIndex& index, int role) const {
    static const char* const L = "yb_gModelAS::data";
    YB_LOG_AS(L, 9, "Entering with role:%d, display_image:%d", role, display_image ? 1 : 0);
    QVariant answer;
    if (model_common_data(*this, index, role, &answer)) return answer;
    if (role == Qt::ToolTipRole) {
        if (index.column() > 1) return yb_gTreeModelThread::data(index, role);
        yb_elem* elem = model_row_elem(*this, index, L);
        if (!elem) {
            YB_BADEND_AS(L, 9);
            return QVariant();
        }
        if (index.column() == 0) return model_row_tooltip(elem, L);
        const char* host = yb_list_getprop(elem, "ALBUMMGT_HOSTID");
        // Both properties are needed: one tells that there is a subscription, the other which host
        // it belongs to.
        if (!yb_list_getprop(elem, "ALBUMMGT_ID") || !host) {
            YB_BADEND_AS(L, 9);
            return QVariant();
        }
        if (model_same_id(host, yb_gDorv::get_hostid()))
            return tr("You have subscribed to this album");
        return tr("You have subscribed to this album on a different machine");
    }
    if (role != Qt::DecorationRole || model_shows_no_image(*this, L) || index.column() > 1)
        return yb_gTreeModelThread::data(index, role);
    const char* type = nullptr;
    yb_elem* elem = model_typed_elem(*this, index, &type, L);
    if (!elem) return QVariant();
    if (!strcmp(type, "ALBUM")) {
        if (index.column() == 0)
            return model_photo_thumbnail(const_cast<yb_gModelAS&>(*this), index, elem,
                                         ":/images/kelno_sharing.png", L);
        long state = 0;
        const char* active = yb_list_getprop(elem, "ALBUMMGT_ACTIVE");
        if (!active) {
            YB_BADEND_AS(L, 9);
            return QVariant();
        }
        // Text that is no number is treated as 0, so "x" and "0" both reach the unknown-status
        // picture, whereas a missing property has already ended without an icon.
        if (!model_number(active, &state)) state = 0;
        // State 1 alone depends on the host; state 2 shows the same picture whichever host the
        // subscription belongs to.
        if (state == 1) {
            const char* host = yb_list_getprop(elem, "ALBUMMGT_HOSTID");
            if (!host) {
                YB_BADEND_AS(L, 9);
                return QVariant();
            }
            return model_icon(model_same_id(host, yb_gDorv::get_hostid())
                                  ? ":/images/subscribe_active.png"
                                  : ":/images/subscribe_active_om.png",
                              icon_size, L);
        }
        if (state == 2) return model_icon(":/images/subscribe_inactive.png", icon_size, L);
        // Loaded directly and returned at its own size, unlike the other icons, which go through
        // model_icon() with icon_size.
        const QImage unknown(QStringLiteral(":/images/cpnt_status_unknown.png"));
        if (unknown.isNull()) {
            YB_BADEND_AS(L, 9);
            return QVariant();
        }
        return unknown;
    }
    if (!strcmp(type, "USER") || !strcmp(type, "GROUP")) {
        if (index.column() != 0) return yb_gTreeModelThread::data(index, role);
        // DISABLE counts by its presence, whatever its value, and is looked up for users only,
        // since the group test comes first.
        const char* path = !strcmp(type, "GROUP")             ? ":/images/kelno_group.png"
                           : yb_list_getprop(elem, "DISABLE") ? ":/images/kelno_user_disabled.png"
                                                              : ":/images/kelno_user.png";
        return model_icon(path, icon_size, L);
    }
    YB_BADEND_AS(L, 9);
    return QVariant();
}

QVariant yb_gModelAS::headerData(int section, Qt::Orientation orientation, int role) const {
    YB_LOG_AS("yb_gModelAS::headerData", 9, "Entering with section %d, role=%d", section, role);
    return yb_gTreeModelThread::headerData(section, orientation, role);
}

Qt::ItemFlags yb_gModelAS::flags(const QModelIndex& index) const {
    if (!index.isValid()) return yb_gTreeModelThread::flags(index);
    // Without ItemIsUserCheckable, Qt's standard delegate does not toggle a check box on a click.
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}
