/*
 * Holds the rules the list models share: finding a row's element, sizing cells, reading server
 * text and numbers, keeping check states and producing thumbnails. In a threaded model's data(),
 * model_common_data() runs first because it settles invalid indexes; the helper for the requested
 * role follows. Helpers that find nothing return null, false, -1 or an empty QVariant, and those
 * that log do so under the caller's label. Elements are handed out as the pointers stored in the
 * items, without a copy.
 */
#include "yb_gModelRules.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QMetaType>
#include <QPersistentModelIndex>
#include <QStandardItem>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "yb_convert.h"
#include "yb_gImage.h"
#include "yb_log.h"
#include "yb_mem.h"

namespace {

// The converter reads a stray character as a zero nibble; a server text that is not exactly
// digit pairs is refused before it becomes bytes.
bool hex_pairs(const char* text) {
    const size_t n = strlen(text);
    if (n == 0 || n % 2 != 0) return false;
    // The cast matters because isxdigit() is undefined for a negative char, which a byte above
    // 0x7F can be.
    for (size_t i = 0; i < n; ++i)
        if (!isxdigit(static_cast<unsigned char>(text[i]))) return false;
    return true;
}

}  // namespace

yb_elem* model_row_elem(const yb_gTreeModel& model, const QModelIndex& index, const char* label) {
    // The model test also covers an invalid index, whose model() is null, and keeps an index of
    // another model, such as a proxy, from being looked up here.
    QStandardItem* item = index.model() == &model ? model.itemFromIndex(index) : nullptr;
    if (!item) return nullptr;
    const QVariant v = item->data(YB_ROLE_ELEM);
    if (!v.isValid() || !v.canConvert<void*>()) return nullptr;
    auto* elem = static_cast<yb_elem*>(v.value<void*>());
    if (!elem) YB_LOG_AS(label, 7, "Can't get pelem from index");
    return elem;
}

// True means *answer is final. The base is called by its qualified name because a virtual call
// would re-enter the subclass's data(), which called this function, and never end.
bool model_common_data(const yb_gTreeModelThread& model, const QModelIndex& index, int role,
                       QVariant* answer) {
    if (index.isValid() && role != Qt::SizeHintRole) return false;
    QSize size;
    if (index.isValid() && model_cell_size(model, &size))
        *answer = size;
    else
        *answer = model.yb_gTreeModelThread::data(index, role);
    return true;
}

yb_elem* model_typed_elem(const yb_gTreeModel& model, const QModelIndex& index,
                          const char** type, const char* label) {
    yb_elem* elem = model_row_elem(model, index, label);
    if (!elem) {
        YB_BADEND_AS(label, 9);
        return nullptr;
    }
    *type = yb_list_getprop(elem, "CPNT_TYPE");
    if (!*type) {
        YB_LOG_AS(label, 7, "Can't get property CPNT_TYPE from pelem");
        yb_list_displayelem(elem, 0);
        YB_BADEND_AS(label, 9);
        return nullptr;
    }
    return elem;
}

QVariant model_row_tooltip(yb_elem* elem, const char* label) {
    const char* type = yb_list_getprop(elem, "CPNT_TYPE");
    if (type && !strcmp(type, "USER")) {
        const char* first = yb_list_getprop(elem, "FIRSTNAME");
        const char* last = yb_list_getprop(elem, "LASTNAME");
        // A user lacking either name ends without a tooltip; the album comment is tried only for
        // other types.
        if (first && last) return model_server_text(first) + QLatin1Char(' ') + model_server_text(last);
    } else if (const char* comment = yb_list_getprop(elem, "ALBUM_COMMENT")) {
        return model_server_text(comment);
    }
    YB_BADEND_AS(label, 9);
    return QVariant();
}

bool model_cell_size(const yb_gTreeModel& model, QSize* size) {
    // Text height counts only in icon mode. An image of 100 x 80 with a 15-pixel font gives 100 x
    // 99 there (80 + 4 + 15) and 100 x 84 otherwise.
    const int text = model.icon_mode ? QFontMetrics(QApplication::font()).height() : 0;
    if (model.display_image) {
        *size = QSize(model.image_size.width(), model.image_size.height() + 4 + text);
        return true;
    }
    if (model.icon_size.width() == 0 && model.icon_size.height() == 0) return false;
    *size = QSize(model.icon_size.width(), model.icon_size.height() + 4 + text);
    return true;
}

bool model_shows_no_image(const yb_gTreeModel& model, const char* label) {
    if (model.display_image || model.icon_size.width() != 0 || model.icon_size.height() != 0)
        return false;
    YB_LOG_AS(label, 7, "Do not display image or icon");
    return true;
}

QVariant model_icon(const char* path, int width, int height, const char* label) {
    const QImage image = yb_gImage::reduced_image(QString::fromUtf8(path), width, height);
    if (image.isNull()) {
        YB_BADEND_AS(label, 9);
        return QVariant();
    }
    YB_LOG_AS(label, 9, "Normal End");
    return image;
}

QVariant model_icon(const char* path, const QSize& box, const char* label) {
    return model_icon(path, box.width(), box.height(), label);
}

bool model_number(const char* text, long* value) {
    if (!text) return false;
    char* end = nullptr;
    // strtol() sets errno on overflow but never clears it, so an old ERANGE would reject a good
    // number.
    errno = 0;
    const long v = strtol(text, &end, 10);
    // Empty text and "abc" fail with *value untouched, while "12abc" passes as 12 because trailing
    // characters are not examined.
    if (end == text || errno == ERANGE) return false;
    *value = v;
    return true;
}

bool model_same_id(const char* text, uint32_t id) {
    long v = 0;
    // The sign test comes before the cast: where long has 32 bits, -1 would turn into 4294967295
    // and could equal an id.
    return model_number(text, &v) && v >= 0 && static_cast<unsigned long>(v) == id;
}

QString model_server_text(const char* text) {
    // Escaped so that a name containing "<b>" shows those characters instead of being read as
    // markup by a Qt tooltip.
    return QString::fromUtf8(text).toHtmlEscaped();
}

QVariant model_device_picture(const yb_gTreeModel& model, const QModelIndex& index,
                              const char* label) {
    static const char* const pictures[] = {
        ":/images/devices/device.png", ":/images/devices/df.png", ":/images/devices/isp.png",
        ":/images/devices/md.png",     ":/images/devices/ftp.png",
    };
    yb_elem* elem = model_row_elem(model, index, label);
    if (!elem) {
        YB_BADEND_AS(label, 9);
        return QVariant();
    }
    const char* type = yb_list_getprop(elem, "TYPE");
    if (!type) {
        YB_LOG_AS(label, 7, "Can't get property TYPE from pelem");
        yb_list_displayelem(elem, 0);
        YB_BADEND_AS(label, 9);
        return QVariant();
    }
    long n = 0;
    // The range test guards the n - 1 subscript and must follow the size of the table: "1" gives
    // device.png, "5" ftp.png, "0" or "6" no picture.
    if (!model_number(type, &n) || n < 1 || n > 5) {
        YB_BADEND_AS(label, 9);
        return QVariant();
    }
    return model_icon(pictures[n - 1], model.icon_size, label);
}

int model_stored_state(const yb_gTreeModel& model, const QModelIndex& index) {
    QStandardItem* item =
        index.isValid() && index.model() == &model ? model.itemFromIndex(index) : nullptr;
    if (!item) return -1;
    // An item without a stored state gives an empty QVariant, which converts to 0, so it counts as
    // unchecked and stays distinct from the -1 above.
    return item->data(Qt::CheckStateRole).toInt();
}

QVariant model_state_data(const yb_gTreeModel& model, const QModelIndex& index, const char* label) {
    const int state = model_stored_state(model, index);
    if (state < 0) {
        YB_BADEND_AS(label, 9);
        return QVariant();
    }
    return state;
}

int model_index_state(const yb_gTreeModel& model, const QModelIndex& index) {
    const int state = model_stored_state(model, index);
    return state < 0 ? int(Qt::PartiallyChecked) : state;
}

bool model_store_state(yb_gTreeModel& model, const QModelIndex& index, int state) {
    QStandardItem* item =
        index.isValid() && index.model() == &model ? model.itemFromIndex(index) : nullptr;
    if (!item) return false;
    // Qt's item notifies its model when the value changes, which is how the views learn of a
    // stored state.
    item->setData(state, Qt::CheckStateRole);
    return true;
}

bool model_photo_image(const char* photo, QImage* out, const char* label) {
    // A remote text decoded on the GUI thread: the image layer bounds its length and the
    // picture's size.
    const yb_gImage::Photo got =
        photo && hex_pairs(photo) ? yb_gImage::photo_from_hex(photo, out) : yb_gImage::Photo::no_block;
    // A null photo and text that is not hex pairs arrive here too, without having reached the
    // converter.
    if (got == yb_gImage::Photo::no_block) {
        YB_LOG_AS(label, 7, "Can't conbvert property PHOTO to a data block");
        return false;
    }
    if (got != yb_gImage::Photo::ok) {
        YB_LOG_AS(label, 7, "Can't extract an image from the block");
        return false;
    }
    return true;
}

QVariant model_photo_thumbnail(yb_gTreeModelThread& model, const QModelIndex& index,
                               yb_elem* elem, const char* default_icon, const char* label) {
    QStandardItem* item = index.model() == &model ? model.itemFromIndex(index) : nullptr;
    if (!item || !elem) {
        YB_BADEND_AS(label, 9);
        return QVariant();
    }
    const QSize box = model.icon_size;
    // The sources are tried in order: cached picture, finished flag, PHOTO property. The first two
    // avoid decoding the photo again at each repaint.
    const QVariant cached = item->data(YB_ROLE_IMAGE);
    if (cached.typeId() == QMetaType::QImage) {
        YB_LOG_AS(label, 9, "Got an image in UserRole+2");
        // Only ever shrinks: a larger icon size later does not enlarge the cached picture.
        const QImage image = yb_gImage::reduced_image(cached.value<QImage>(), box.width(), box.height());
        if (image.isNull()) {
            YB_BADEND_AS(label, 9);
            return QVariant();
        }
        return image;
    }
    if (item->data(YB_ROLE_IMAGE_DONE).toBool()) {
        YB_LOG_AS(label, 9, "Can't get an image in the thread");
        return model_icon(default_icon, box, label);
    }
    YB_LOG_AS(label, 9, "Using the thread");
    const char* photo = yb_list_getprop(elem, "PHOTO");
    if (!photo) return model_icon(default_icon, box, label);
    QImage picture;
    if (!model_photo_image(photo, &picture, label)) {
        YB_BADEND_AS(label, 9);
        return QVariant();
    }
    const QImage reduced = yb_gImage::reduced_image(picture, box.width(), box.height());
    if (reduced.isNull()) {
        YB_BADEND_AS(label, 9);
        return QVariant();
    }
    QPersistentModelIndex at(index);
    model.update_data(&at, reduced);
    // With the flag set, a later call that finds no cached picture shows the default icon and does
    // not decode again.
    item->setData(true, YB_ROLE_IMAGE_DONE);
    YB_LOG_AS(label, 9, "Normal End");
    return reduced;
}
