/*
 * Turns two numeric properties of a file's element into state icons and leaves column 0 to the
 * file-system base. data() picks one of four pictures loaded at construction and reduces it at
 * each request, while not_sent_tip() reads the same IMAGE_SENT property again, so icon and tooltip
 * agree.
 */
#include "yb_gModelAM.h"

#include "yb_gImage.h"
#include "yb_gModelRules.h"
#include "yb_log.h"

yb_gModelAM::yb_gModelAM(QObject* parent, yb_list* list, const QStringList& propnames_,
                         const QStringList& headers_)
    : yb_gTreeModelFS(parent, list, propnames_, headers_),
      file_sent_(QStringLiteral(":/images/kelno_update_ok.png")),
      file_not_sent_(QStringLiteral(":/images/kelno_update_notok.png")),
      image_sent_(QStringLiteral(":/images/kelno_camera.png")),
      image_not_sent_(QStringLiteral(":/images/kelno_update_notok.png")) {}

QVariant yb_gModelAM::data(const QModelIndex& index, int role) const {
    static const char* const L = "yb_gModelAM::data";
    if (!index.isValid() || index.column() == 0) return yb_gTreeModelFS::data(index, role);
    // Answered before the base is asked, so these columns show an icon and no text.
    if (role == Qt::DisplayRole) return QVariant();
    if (role == Qt::ToolTipRole) return not_sent_tip(index);
    if (role != Qt::DecorationRole) return yb_gTreeModelFS::data(index, role);
    yb_elem* elem = model_row_elem(*this, index, L);
    if (!elem || index.column() > 2) {
        YB_BADEND_AS(L, 9);
        return QVariant();
    }
    const bool file = index.column() == 1;
    long sent = 0;
    // Zero is a valid number, not a failure: "0" gives the not-sent picture, "1" the sent one, and
    // "abc" or a missing property ends here without an icon.
    if (!model_number(yb_list_getprop(elem, file ? "FILE_SENT" : "IMAGE_SENT"), &sent)) {
        YB_BADEND_AS(L, 9);
        return QVariant();
    }
    const QImage& picture = file ? (sent ? file_sent_ : file_not_sent_)
                                 : (sent ? image_sent_ : image_not_sent_);
    const QSize& box = file ? file_size_ : image_size_;
    const QImage image = yb_gImage::reduced_image(picture, box.width(), box.height());
    if (image.isNull()) {
        YB_BADEND_AS(L, 9);
        return QVariant();
    }
    return image;
}

QVariant yb_gModelAM::not_sent_tip(const QModelIndex& index) const {
    // Only the photo column's "not sent" mark says something the picture alone does not.
    if (index.column() != 2) return yb_gTreeModelFS::data(index, Qt::ToolTipRole);
    yb_elem* elem = model_row_elem(*this, index, "yb_gModelAM::not_sent_tip");
    long sent = 0;
    // A missing element, an unreadable number and a non-zero one all fall back to the base's
    // tooltip.
    if (!elem || !model_number(yb_list_getprop(elem, "IMAGE_SENT"), &sent) || sent)
        return yb_gTreeModelFS::data(index, Qt::ToolTipRole);
    return tr("The picture could not be read: no miniature was sent");
}
