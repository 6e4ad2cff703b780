// Helpers of the item-model tests: rows built from property lists, the pages' display
// settings, pictures as PHOTO texts, and a decoration told apart by the compiled-in picture
// it equals.
#pragma once
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QModelIndex>
#include <QString>
#include <QVariant>

#include <string>
#include <utility>
#include <vector>

#include "../gui/modeltest.h"
#include "yb_gImage.h"
#include "yb_gTreeModel.h"
#include "yb_list.h"

namespace mt {

using Props = std::vector<std::pair<const char*, std::string>>;

// A new list with one element per entry of rows; the caller frees it with yb_list_del.
inline yb_list* make_list(const std::vector<Props>& rows) {
    yb_list* l = yb_list_newlist();
    for (const Props& props : rows) {
        yb_elem* e = yb_list_addelem(l, nullptr);
        for (const auto& [n, v] : props) yb_list_addprop(e, n, v.c_str());
    }
    return l;
}

inline bool fill(yb_gTreeModel& model, const std::vector<Props>& rows) {
    yb_list* l = make_list(rows);
    const bool ok = model.update(l, nullptr, nullptr);
    yb_list_del(l);
    return ok;
}

// What every page does right after installing one of these models.
inline void page_settings(yb_gTreeModel& model) {
    model.set_display_image(false);
    model.set_image_size(0, 0);
    model.set_icon_size(20, 20, false);
}

// A plain w x h picture as the hexadecimal text of its PNG file.
inline std::string photo(int w, int h, QColor colour = QColor(10, 200, 90)) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png.toHex().toStdString();
}

// "path@WxH" when the value is an image equal to that compiled-in picture read at its size,
// "image:WxH" for another image, "-" for no value.
inline std::string deco(const QVariant& v) {
    if (!v.isValid()) return "-";
    if (v.typeId() != QMetaType::QImage) return std::string("type:") + v.typeName();
    const QImage image = v.value<QImage>().convertToFormat(QImage::Format_ARGB32);
    const std::string size = std::to_string(image.width()) + "x" + std::to_string(image.height());
    for (const char* name :
         {"kelno_user", "kelno_user_disabled", "kelno_group", "kelno_sharing", "cpnt_status_unchanged",
          "cpnt_status_unavailable", "cpnt_status_unknown", "subscribe_active", "subscribe_active_om",
          "subscribe_inactive", "kelno_update_ok", "kelno_update_notok", "kelno_camera",
          "devices/device", "devices/df", "devices/isp", "devices/md", "devices/ftp"}) {
        const QString path = QStringLiteral(":/images/%1.png").arg(QLatin1String(name));
        // The box that gave this size may have been bound by either side. The models reduce
        // either the file as it is read or a picture already loaded: both give the same size
        // but not always the same pixels.
        const QImage loaded(path);
        for (const QSize box : {image.size(), QSize(image.width(), 4096), QSize(4096, image.height())}) {
            for (const QImage& reduced : {yb_gImage::reduced_image(path, box.width(), box.height()),
                                          yb_gImage::reduced_image(loaded, box.width(), box.height())})
                if (reduced.convertToFormat(QImage::Format_ARGB32) == image)
                    return std::string(name) + "@" + size;
        }
    }
    return "image:" + size;
}

inline std::string deco(const QModelIndex& index) {
    return deco(index.data(Qt::DecorationRole));
}

inline std::string tip(const QModelIndex& index) {
    const QVariant v = index.data(Qt::ToolTipRole);
    return v.isValid() ? v.toString().toStdString() : "-";
}

}  // namespace mt
