/*
 * Answers the views' questions about a component row from the properties of the yb_elem that the
 * row's item holds under YB_ROLE_ELEM. data() settles alignment, cursor and the decoration of
 * column 0, and leaves the rest to yb_gTreeModel. A decoration is either a picture chosen by type,
 * made through type_icon() and kept, or a thumbnail that arrives through the item: the first paint
 * requests it and returns a placeholder, and later paints go by YB_ROLE_IMAGE and the pending and
 * failed marks. With display_image set, icons, placeholders and thumbnails alike pass through
 * data_disp_image(), so they share one canvas size.
 */
#include "yb_gTreeModelFS.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QStandardItem>

#include <cstdio>
#include <cstring>

#include "yb_file.h"
#include "yb_gFile.h"
#include "yb_gImage.h"
#include "yb_log.h"

namespace {

const char* const kFsData = "yb_gTreeModelFS::data";

// The element of the row of index; null (traced) when the item holds none.
yb_elem* row_elem(const QStandardItemModel* model, const QModelIndex& index, const char* label) {
    // An index of another model, a proxy's for instance, yields no item and so ends like a row
    // without an element.
    QStandardItem* item = index.model() == model ? model->itemFromIndex(index) : nullptr;
    const QVariant value = item ? item->data(YB_ROLE_ELEM) : QVariant();
    // An invalid QVariant does not convert to void*, so a missing item, an unset role and a stored
    // null pointer all come out as null.
    auto* elem = value.canConvert<void*>() ? static_cast<yb_elem*>(value.value<void*>()) : nullptr;
    if (!elem) YB_LOG_AS(label, 3, "Can't get pelem from index");
    return elem;
}

const char* cpnt_type(yb_elem* elem, const char* label) {
    const char* type = yb_list_getprop(elem, "CPNT_TYPE");
    if (!type) {
        YB_LOG_AS(label, 3, "Can't get property CPNT_TYPE from pelem");
        yb_list_displayelem(elem, 0);
    }
    return type;
}

// Missing and refused stay apart because the decoration treats them differently: without the
// properties it fails, while a refused path still has a name from which to choose a placeholder.
enum class Path { missing, refused, joined };

// The component's path into out (YB_CPNT_PATH_MAX bytes); *name gets CPNT_NAME.
Path cpnt_path(yb_elem* elem, char* out, const char** name, const char* label) {
    *name = yb_list_getprop(elem, "CPNT_NAME");
    if (!*name) {
        YB_LOG_AS(label, 3, "Can't get CPNT_NAME property");
        return Path::missing;
    }
    const char* dir = yb_list_getprop(elem, "CPNT_DIR");
    if (!dir) {
        YB_LOG_AS(label, 3, "Can't get CPNT_DIR property");
        return Path::missing;
    }
    // Callers may read out only after joined. *name is set for refused as well, and the decoration
    // relies on that.
    return yb_gFile::join_cpnt(dir, *name, out) ? Path::joined : Path::refused;
}

// The picture of a folder-like row; null for a type without one of its own.
const char* icon_path(const char* type, const char* icon) {
    if (!strcmp(type, "D")) {
        if (icon && !strcmp(icon, "HOST")) return ":/images/kelno_host.png";
        if (icon && !strcmp(icon, "VOLUME")) return ":/images/kelno_volume.png";
        if (icon && !strcmp(icon, "USERS")) return ":/images/kelno_group.png";
        if (icon && !strcmp(icon, "USER")) return ":/images/kelno_user.png";
        // A folder without CPNT_ICON, or with a value not listed above, still gets a picture. Null
        // is thus left for "F" and for unknown types, which the caller must tell apart.
        return ":/images/folder_brown.png";
    }
    if (!strcmp(type, "PLUGIN_PICASA")) return ":/images/picasa.png";
    if (!strcmp(type, "U")) return ":/images/kelno_stop2.png";
    return nullptr;
}

QVariant bad_end() {
    YB_FAILLINE();
    YB_LOG_AS(kFsData, 7, "Bad End");
    return QVariant();
}

}  // namespace

yb_gTreeModelFS::yb_gTreeModelFS(QObject* parent, yb_list* list, const QStringList& propnames_,
                                 const QStringList& headers_)
    : yb_gTreeModelThread(parent, list, propnames_, headers_) {}

yb_gTreeModelFS::~yb_gTreeModelFS() {
    YB_LOG_AS("yb_gTreeModelFS::~yb_gTreeModelFS", 7, "Entering");
}

QVariant yb_gTreeModelFS::data(const QModelIndex& index, int role) const {
    YB_LOG_AS(kFsData, 9, "Entering with role:%d, display_image:%d", role, display_image ? 1 : 0);
    if (!index.isValid()) return yb_gTreeModel::data(index, role);
    if (role == Qt::TextAlignmentRole) {
        if (index.column() == 1) return int(Qt::AlignRight | Qt::AlignVCenter);
        return yb_gTreeModel::data(index, role);
    }
    if (role == YB_ROLE_CURSOR) {
        yb_elem* elem = row_elem(this, index, kFsData);
        if (!elem) return bad_end();
        char path[YB_CPNT_PATH_MAX];
        const char* name = nullptr;
        // The order matters: path is filled only when the join succeeds, so the existence test
        // must come second.
        if (cpnt_path(elem, path, &name, kFsData) != Path::joined || !yb_file_exist(path))
            return bad_end();
        const char* type = cpnt_type(elem, kFsData);
        if (!type) return bad_end();
        if (!strcmp(type, "D") ||
            (!strcmp(type, "F") && yb_gFile::is_image(QString::fromUtf8(path))))
            return int(Qt::PointingHandCursor);
        // An existing component that is neither folder nor image is an ordinary answer, so it
        // returns without the failure trace of bad_end().
        return QVariant();
    }
    if (role != Qt::DecorationRole) return yb_gTreeModel::data(index, role);

    // Icons are off only when both sides are 0: an icon_size of 16 x 0 still goes on, and so does
    // any size while display_image is set.
    if (!display_image && icon_size.width() == 0 && icon_size.height() == 0) {
        YB_LOG_AS(kFsData, 9, "Do not display image or icon");
        return yb_gTreeModel::data(index, role);
    }
    if (index.column() != 0) return yb_gTreeModel::data(index, role);
    YB_LOG_AS(kFsData, 9, "row=%d, column=%d", index.row(), index.column());
    yb_elem* elem = row_elem(this, index, kFsData);
    const char* type = elem ? cpnt_type(elem, kFsData) : nullptr;
    // type is also null when elem is, so this one test covers both and elem can be used below.
    if (!type) return bad_end();
    if (const char* icon = icon_path(type, yb_list_getprop(elem, "CPNT_ICON"))) {
        const QString source = QString::fromLatin1(icon);
        // Capturing by reference works because type_icon() calls the function before it returns
        // and does not keep it.
        return type_icon(source, [&] {
            QImage image =
                yb_gImage::reduced_image(source, icon_size.width(), icon_size.height());
            if (display_image) image = data_disp_image(image, QImage(), false);
            return image;
        });
    }
    if (strcmp(type, "F") != 0) return bad_end();

    char path[YB_CPNT_PATH_MAX];
    const char* name = nullptr;
    const Path joined = cpnt_path(elem, path, &name, kFsData);
    if (joined == Path::missing) return bad_end();
    // A refused path is never probed: its placeholder follows from the name alone.
    const int type_code = yb_gFile::filetype_utf8(joined == Path::joined ? path : name);
    // Files of one type share an icon: code 3 gives "file:3". The prefix keeps these kinds apart
    // from the folder-like ones, whose kind is a resource path starting with ":/".
    const QString kind = QStringLiteral("file:%1").arg(type_code);
    if (!display_image)
        return type_icon(kind, [&] {
            return yb_gImage::reduced_image(yb_gImage::filetype_image(type_code),
                                            icon_size.width(), icon_size.height());
        });
    // yb_gTreeModelIV sets this property before it delegates here, which is how its badge gets
    // onto the placeholder.
    const char* tag = yb_list_getprop(elem, "CPNT_IMAGE_TAG");
    const QImage badge = tag ? QImage(QString::fromUtf8(tag)) : QImage();
    // A badge is the row's own; the plain placeholder is its kind's.
    const QImage placeholder =
        tag ? data_disp_image(yb_gImage::filetype_image(type_code), badge, false)
            : type_icon(kind, [&] {
                  return data_disp_image(yb_gImage::filetype_image(type_code), QImage(), false);
              });
    // Must come before path is used below, since a refused join leaves nothing there to rely on.
    if (joined == Path::refused) return placeholder;
    const QString file = QString::fromUtf8(path);
    if (!supported_format(QFileInfo(file).suffix())) return placeholder;

    YB_LOG_AS(kFsData, 9, "Have to display an image %s", path);
    QStandardItem* item = itemFromIndex(index);
    const QVariant thumbnail = item->data(YB_ROLE_IMAGE);
    if (thumbnail.typeId() == QMetaType::QImage) {
        YB_LOG_AS(kFsData, 9, "Got an image in UserRole+2");
        return data_disp_image(thumbnail.value<QImage>(), badge, icon_mode);
    }
    // Tested after the thumbnail, so a row that holds a picture shows it even while marked
    // pending. Without this test each repaint would send another request.
    if (item->data(YB_ROLE_IMAGE_PENDING).toBool()) {
        YB_LOG_AS(kFsData, 9, "Can't get an image in the thread");
        return placeholder;
    }
    // Asked already and unreadable: each repaint would decode it again.
    if (item->data(YB_ROLE_IMAGE_FAILED).toBool()) return placeholder;
    YB_LOG_AS(kFsData, 9, "Using the thread %s", path);
    const_cast<yb_gTreeModelFS*>(this)->request_thumbnail(index, elem, file);
    return placeholder;
}

QImage yb_gTreeModelFS::type_icon(const QString& kind, const std::function<QImage()>& make) const {
    // The sizes and the mode are part of the key: the icon view's slider and the switch
    // between views change them.
    const QString key = QStringLiteral("%1|%2x%3|%4|%5x%6")
                            .arg(kind)
                            .arg(icon_size.width())
                            .arg(icon_size.height())
                            .arg(display_image ? 1 : 0)
                            .arg(image_size.width())
                            .arg(image_size.height());
    // For example, kind "file:3" with 16 x 16 icons, display_image on and a 96 x 96 canvas has the
    // key "file:3|16x16|1|96x96". A hit returns a QImage that shares its pixels, so nothing is
    // redrawn.
    const auto found = icons_.constFind(key);
    if (found != icons_.constEnd()) return found.value();
    // Every slider step is a size of its own: the old ones go now and then.
    if (icons_.size() >= 64) icons_.clear();
    // Counts makings, not entries: the 65th distinct key finds 64 held, empties the cache and
    // leaves one entry, while the count reaches 65.
    ++icons_made_;
    const QImage image = make();
    icons_.insert(key, image);
    return image;
}

void yb_gTreeModelFS::request_thumbnail(const QModelIndex& index, yb_elem* elem,
                                        const QString& path) {
    // Only the header is read here; the loader decodes the picture on its own thread.
    const QSize size = QImageReader(path).size();
    // When the header gives no size, IMAGE_SIZE keeps its former value and the thumbnail is
    // requested all the same.
    if (size.isValid()) {
        char text[32];
        snprintf(text, sizeof text, "%dx%d", size.width(), size.height());
        yb_list_modprop(elem, "IMAGE_SIZE", text);
    }
    // Called from data(): the views hear of the pending mark from the event loop, not now.
    request_image(index, path, true);
}

QVariant yb_gTreeModelFS::headerData(int section, Qt::Orientation orientation, int role) const {
    YB_LOG_AS("yb_gTreeModelFS::headerData", 9, "Entering with section %d, role=%d", section, role);
    if (role == Qt::TextAlignmentRole)
        return section == 1 ? int(Qt::AlignRight | Qt::AlignVCenter)
                            : int(Qt::AlignLeft | Qt::AlignVCenter);
    return yb_gTreeModel::headerData(section, orientation, role);
}

QImage yb_gTreeModelFS::data_disp_image(const QImage& image, const QImage& badge,
                                        bool shadow) const {
    QImage canvas = yb_gImage::data_disp_image(image, image_size, shadow);
    // The rectangle the picture itself covers within the canvas; the badge is placed against it,
    // not against the canvas edge.
    const QRect at = yb_gImage::data_disp_rect(image.size(), image_size);
    YB_LOG_AS("yb_gTreeModelFS::data_disp_image", 9, "limage (%d,%d)", at.width(), at.height());
    if (canvas.isNull() || badge.isNull() || at.isEmpty()) return canvas;
    const QImage small = yb_gImage::reduced_image(badge, 16, 16);
    const int bw = small.width(), bh = small.height();
    const int lw = at.width(), lh = at.height();
    // A 90 x 60 picture at (3,18) with a 16 x 16 badge gives bx = 3+90-16-3 = 74 and by =
    // 18+60-16-3 = 59. At 90 x 40 the badge is left out, as 3*16 = 48 exceeds 40.
    const int bx = at.x() + lw - bw - 3, by = at.y() + lh - bh - 3;
    // The position tests matter for a badge side of 1 pixel: with lw = 3 and bw = 1 the size test
    // passes, yet bx falls one pixel left of the picture.
    if (bx >= at.x() && by >= at.y() && 3 * bw <= lw && 3 * bh <= lh) {
        QPainter painter(&canvas);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.drawImage(QPoint(bx, by), small);
    }
    return canvas;
}

namespace {

// The path of a file row whose suffix the image reader supports; false (traced) otherwise.
bool image_file(const yb_gTreeModelFS* model, const QModelIndex& index, QString* file,
                const char* label) {
    yb_elem* elem = row_elem(model, index, label);
    const char* type = elem ? cpnt_type(elem, label) : nullptr;
    char path[YB_CPNT_PATH_MAX];
    const char* name = nullptr;
    if (!type || strcmp(type, "F") != 0 || cpnt_path(elem, path, &name, label) != Path::joined) {
        YB_BADEND_AS(label, 7);
        return false;
    }
    *file = QString::fromUtf8(path);
    // Only the suffix is judged; the file is neither opened nor looked for, so a row whose file is
    // gone can still pass.
    if (!model->supported_format(QFileInfo(*file).suffix())) {
        YB_BADEND_AS(label, 7);
        return false;
    }
    YB_LOG_AS(label, 7, "Have to display an image %s", path);
    return true;
}

}  // namespace

bool yb_gTreeModelFS::is_a_valid_image(const QModelIndex& index) const {
    QString file;
    return image_file(this, index, &file, "yb_gTreeModelFS::is_a_valid_image");
}

bool yb_gTreeModelFS::force_loading_image(const QModelIndex& index) {
    static const char* const L = "yb_gTreeModelFS::force_loading_image";
    QString file;
    if (!image_file(this, index, &file, L)) return false;
    // Unlike data(), this ignores both an existing thumbnail and YB_ROLE_IMAGE_FAILED, so a
    // picture given up earlier can be tried again. The item cannot be null, because image_file()
    // has already read the element from it.
    if (!itemFromIndex(index)->data(YB_ROLE_IMAGE_PENDING).toBool()) {
        YB_LOG_AS(L, 7, "Using the thread");
        request_image(index, file);
    }
    return true;
}
