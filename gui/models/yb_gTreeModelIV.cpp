#include "yb_gTreeModelIV.h"

#include <QStandardItem>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "yb_file.h"
#include "yb_gImage.h"
#include "yb_gToolTip.h"
#include "yb_log.h"

int yb_gAlbumFile::file_queries = 0;

void yb_gAlbumFile::locate(yb_elem* elem, const char* dir, const char* name) {
    place = not_here;
    if (yb_gFile::join_cpnt(dir, name, path)) {
        ++file_queries;
        if (yb_file_is_file(path)) {
            place = at_dir;
            return;
        }
    }
    const char* old = yb_list_getprop(elem, "CPNT_DIR_OLD_VERSION");
    if (old && yb_gFile::join_cpnt(old, name, path)) {
        ++file_queries;
        if (yb_file_is_file(path)) {
            place = at_old_dir;
            return;
        }
    }
    path[0] = '\0';
}

bool yb_gAlbumFile::local_size(qint64* size) const {
    if (place == not_here) return false;
    ++file_queries;
    struct stat st {};
    if (NTstat(path, &st, 1) != 0) return false;
    *size = st.st_size;
    return true;
}

bool yb_gAlbumFile::shared_size(yb_elem* elem, qint64* size) {
    const char* text = yb_list_getprop(elem, "SHAREFILE_FILESIZE");
    if (!text) return false;
    char* end = nullptr;
    errno = 0;
    const long long n = strtoll(text, &end, 10);
    *size = end == text ? 0 : n;
    return true;
}

bool yb_gAlbumFile::download_programmed(yb_elem* elem) {
    return yb_list_getprop(elem, "SHARE_ID") || yb_list_getprop(elem, "SHARE_SD");
}

namespace {

const char* const kData = "yb_gTreeModelIV::data";

QVariant bad_end() {
    YB_FAILLINE();
    YB_LOG_AS(kData, 9, "Bad End");
    return QVariant();
}

// The element of the row of index; null when the item holds none.
yb_elem* row_elem(const QStandardItemModel* model, const QModelIndex& index) {
    QStandardItem* item = index.model() == model ? model->itemFromIndex(index) : nullptr;
    const QVariant value = item ? item->data(YB_ROLE_ELEM) : QVariant();
    if (!value.isValid() || !value.canConvert<void*>()) return nullptr;
    return static_cast<yb_elem*>(value.value<void*>());
}

// A property the decoration needs; null (the element logged) when the row has none.
const char* needed(yb_elem* elem, const char* name) {
    const char* value = yb_list_getprop(elem, name);
    if (!value) {
        YB_LOG_AS(kData, 7, "Can't get property %s from pelem", name);
        yb_list_displayelem_with_level(elem, 0, 5);
    }
    return value;
}

}  // namespace

yb_gTreeModelIV::yb_gTreeModelIV(QObject* parent, yb_list* list, const QStringList& propnames_,
                                 const QStringList& headers_)
    : yb_gTreeModelFS(parent, list, propnames_, headers_) {}

yb_gTreeModelIV::~yb_gTreeModelIV() = default;

QVariant yb_gTreeModelIV::data(const QModelIndex& index, int role) const {
    if (role == Qt::ToolTipRole) return location(index);
    if (role == Qt::DecorationRole) return decoration(index);
    return yb_gTreeModelFS::data(index, role);
}

QVariant yb_gTreeModelIV::location(const QModelIndex& index) const {
    yb_elem* elem = row_elem(this, index);
    if (!elem) return bad_end();
    const char* name = yb_list_getprop(elem, "CPNT_NAME");
    if (!name) {
        YB_LOG_AS(kData, 3, "Can't get CPNT_NAME property");
        return bad_end();
    }
    const char* dir = yb_list_getprop(elem, "CPNT_DIR");
    if (!dir) {
        YB_LOG_AS(kData, 3, "Can't get CPNT_DIR property");
        return bad_end();
    }
    char path[YB_CPNT_PATH_MAX];
    if (!yb_gFile::join_cpnt(dir, name, path)) {
        YB_LOG_AS(kData, 3, "Can't get full file path ");
        return bad_end();
    }
    ++yb_gAlbumFile::file_queries;
    if (!yb_file_is_file(path)) return bad_end();
    return yb_gToolTip::literal(tr("Location : ") + QString::fromUtf8(path));
}

QVariant yb_gTreeModelIV::decoration(const QModelIndex& index) const {
    const int role = Qt::DecorationRole;
    if ((!display_image && icon_size.width() == 0 && icon_size.height() == 0) ||
        index.column() != 0)
        return yb_gTreeModelFS::data(index, role);
    yb_elem* elem = row_elem(this, index);
    if (!elem) return bad_end();
    const char* type = needed(elem, "CPNT_TYPE");
    if (!type) return bad_end();
    if (strcmp(type, "F") != 0 || !display_image) return yb_gTreeModelFS::data(index, role);
    const char* dir = needed(elem, "CPNT_DIR");
    if (!dir) return bad_end();
    const char* name = needed(elem, "CPNT_NAME");
    if (!name) return bad_end();
    // Asked for every row at every paint: its lines are for the most detailed level only.
    yb_list_displayelem_with_level(elem, 0, 9);

    // The state, decided afresh at every request, so that a file that arrives or grows while
    // the album is shown changes its badge at the next repaint.
    yb_gAlbumFile file;
    file.locate(elem, dir, name);
    const char* badge_path;
    if (file.place != yb_gAlbumFile::not_here) {
        YB_LOG_AS(kData, 9, "Have to add an IMAGE_TAG (ok)");
        badge_path = ":/images/Ok.png";
        if (file.place == yb_gAlbumFile::at_old_dir) {
            // dir points into the value replaced here: it is not read again.
            yb_list_modprop(elem, "CPNT_DIR", yb_list_getprop(elem, "CPNT_DIR_OLD_VERSION"));
            dir = nullptr;
        }
        qint64 size = 0, full = 0;
        if (!file.local_size(&size)) return bad_end();
        if (yb_gAlbumFile::shared_size(elem, &full) && size < full) {
            YB_LOG_AS(kData, 9, "Have to add an IMAGE_TAG (partially downloaded)");
            badge_path = ":/images/partially.png";
        }
    } else if (yb_gAlbumFile::download_programmed(elem)) {
        YB_LOG_AS(kData, 9, "Have to add an IMAGE_TAG (download programmed)");
        badge_path = ":/images/warning.png";
    } else {
        YB_LOG_AS(kData, 9, "Have to add an IMAGE_TAG (not ok)");
        badge_path = ":/images/error.png";
    }
    yb_list_modprop(elem, "CPNT_IMAGE_TAG", badge_path);
    const QImage badge(QString::fromLatin1(badge_path));

    QStandardItem* item = itemFromIndex(index);
    const QVariant thumbnail = item->data(YB_ROLE_IMAGE);
    if (thumbnail.isValid()) {
        if (thumbnail.typeId() != QMetaType::QImage) return yb_gTreeModelFS::data(index, role);
        YB_LOG_AS(kData, 9, "Got an image in UserRole+2");
        return data_disp_image(thumbnail.value<QImage>(), badge, true);
    }
    // Pending, or given up by the loader: the file-system model's placeholder, with the badge
    // now in CPNT_IMAGE_TAG; a picture that gave nothing is not decoded again at each repaint.
    if (item->data(YB_ROLE_IMAGE_PENDING).toBool() || item->data(YB_ROLE_IMAGE_FAILED).toBool())
        return yb_gTreeModelFS::data(index, role);
    const char* photo = yb_list_getprop(elem, "PHOTO");
    if (!photo) {
        YB_LOG_AS(kData, 7, "Can't get property PHOTO from pelem");
        yb_list_displayelem_with_level(elem, 0, 5);
        return yb_gTreeModelFS::data(index, role);
    }
    YB_LOG_AS(kData, 9, "Using the thread");
    QImage picture;
    switch (yb_gImage::photo_from_hex(photo, &picture)) {
        case yb_gImage::Photo::ok:
            break;
        case yb_gImage::Photo::no_block:
            YB_LOG_AS(kData, 7, "Can't conbvert property PHOTO to a data block");
            yb_list_displayelem_with_level(elem, 0, 5);
            return bad_end();
        case yb_gImage::Photo::no_image:
            YB_LOG_AS(kData, 7, "Can't extract an image from the block");
            yb_list_displayelem_with_level(elem, 0, 5);
            return bad_end();
    }
    // Called from data(): the views hear of the pending mark from the event loop.
    const_cast<yb_gTreeModelIV*>(this)->request_image(index, QVariant(picture), true);
    // The kind goes by the suffix alone, which the path shares with the name.
    return data_disp_image(yb_gImage::filetype_image(yb_gFile::filetype_utf8(name)), badge, false);
}
