/*
 * Shrinks, turns, tints and frames pictures, and decodes them from files or from hexadecimal text.
 * fitted_size holds the one rule for proportions: the reduction in memory, the decoding at reduced
 * size and the placing on the thumbnail canvas go through it, so their sizes agree.
 * data_disp_image and data_disp_rect also share disp_box, which lets a caller learn where a
 * picture lies on the canvas without drawing it.
 */
#include "yb_gImage.h"

#include <QBuffer>
#include <QByteArray>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QTransform>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "yb_convert.h"
#include "yb_log.h"
#include "yb_mem.h"

yb_gImage::yb_gImage() = default;

QImage yb_gImage::rotate(const QImage& image, int degrees) {
    YB_LOG_AS("yb_gImage::rotate", 7, "Entering");
    QTransform turn;
    turn.rotate(degrees, Qt::ZAxis);
    // The result is shifted so that the whole turned picture stays in view: 40 x 30 turned by 90
    // degrees comes out as 30 x 40.
    QImage out = image.transformed(turn, Qt::FastTransformation);
    YB_LOG_AS("yb_gImage::rotate", 7, "Exiting");
    return out;
}

// Example: 400 x 300 into 100 x 100 gives a width of 100 * 400 / 300 = 133 at full height, which
// is too wide, so the width becomes 100 and the height 100 * 300 / 400 = 75.
QSize yb_gImage::fitted_size(const QSize& size, int max_width, int max_height) {
    // 64-bit sides keep the products below from overflowing. A valid size may still have a zero
    // side, hence the tests before the divisions.
    const qint64 w = size.width(), h = size.height();
    if (!size.isValid() || (w <= max_width && h <= max_height)) return size;
    // Fit the height first; when that leaves the picture too wide, fit the width instead.
    qint64 nw = h > 0 ? max_height * w / h : max_width;
    qint64 nh = max_height;
    if (nw > max_width) {
        nw = max_width;
        nh = w > 0 ? max_width * h / w : max_height;
    }
    // Integer division can round a thin picture down to nothing: 1000 x 2 into 100 x 100 gives a
    // height of 0, raised here to 1.
    return QSize(static_cast<int>(std::max<qint64>(nw, 1)),
                 static_cast<int>(std::max<qint64>(nh, 1)));
}

QImage yb_gImage::reduced_image(const QImage& image, int max_width, int max_height) {
    if (image.isNull() || max_width <= 0 || max_height <= 0) return QImage();
    YB_LOG_AS("yb_gImage::reduced_image", 9, "size width = %d, height=%d", image.width(),
              image.height());
    const QSize target = fitted_size(image.size(), max_width, max_height);
    // copy() duplicates the pixels at once, so the result does not depend on a buffer that the
    // given image may be built over.
    if (target == image.size()) return image.copy();
    YB_LOG_AS("yb_gImage::reduced_image", 9, "scaled soze width = %d, height=%d", target.width(),
              target.height());
    // The target already carries the proportions; asking Qt to keep them again could change a side
    // by rounding.
    return image.scaled(target, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

QImage yb_gImage::read_fitted(QImageReader& reader, const QSize& box, const char* label,
                              int level) {
    const QSize size = reader.size();
    YB_LOG_AS(label, level, "size width = %d, height=%d", size.width(), size.height());
    const bool keep = box.width() <= 0 || box.height() <= 0;
    QSize target = size;
    if (keep) {
        YB_LOG_AS(label, level, "Keeping image size");
    } else {
        // An invalid size comes back unchanged, so target stays invalid and the reduction waits
        // until the picture is decoded.
        target = fitted_size(size, box.width(), box.height());
        if (target != size)
            YB_LOG_AS(label, level, "scaled soze width = %d, height=%d", target.width(),
                      target.height());
    }
    // An invalid size (the reader cannot tell it before decoding) asks for no scaling.
    reader.setScaledSize(target.isValid() ? target : QSize());
    const QByteArray name = reader.fileName().toLocal8Bit();
    YB_LOG_AS(label, level, "Before reading image '%s'", name.constData());
    QImage image = reader.read();
    if (image.isNull())
        YB_LOG_AS(label, 9, "Got a null reduced");
    else if (!keep && !size.isValid())
        image = reduced_image(image, box.width(), box.height());
    YB_LOG_AS(label, level, "After reading image '%s'", name.constData());
    return image;
}

QImage yb_gImage::reduced_image(const QString& path, int max_width, int max_height) {
    YB_LOG_AS("yb_gImage::reduced_image", 7, "Entering");
    // Refused here because read_fitted takes an empty box side as a wish to keep the full size.
    if (max_width <= 0 || max_height <= 0) {
        YB_BADEND_AS("yb_gImage::reduced_image", 7);
        return QImage();
    }
    QImageReader reader(path);
    QImage image = read_fitted(reader, QSize(max_width, max_height), "yb_gImage::reduced_image", 7);
    YB_LOG_AS("yb_gImage::reduced_image", 7, "Exiting");
    return image;
}

QImage yb_gImage::opacity(const QImage& image, int alpha, QColor& colour) {
    YB_LOG_AS("yb_gImage::opacity", 9, "Entering");
    QPixmap pixmap = QPixmap::fromImage(image);
    colour.setAlpha(alpha);
    // A null image makes a null pixmap, on which no painter can start; it goes back as a null
    // image.
    if (!pixmap.isNull()) {
        QPainter painter(&pixmap);
        // The painter's default mode blends the colour over the picture: alpha 0 adds nothing, 255
        // hides the picture.
        painter.fillRect(pixmap.rect(), colour);
    }
    YB_LOG_AS("yb_gImage::opacity", 9, "Exiting");
    return pixmap.toImage();
}

namespace {

// The box that data_disp_image reduces an image to: the box less 8 pixels on its longer side.
QSize disp_box(const QSize& box) {
    // A square box counts as a tall one: 100 x 100 becomes 100 x 92.
    return box.width() > box.height() ? QSize(box.width() - 8, box.height())
                                      : QSize(box.width(), box.height() - 8);
}

}  // namespace

// Example: a 400 x 300 image in a 100 x 80 box has an inner box of 92 x 80 and is fitted to 92 x
// 69. On the canvas of side 100 it lands at x = (100 - 92) / 2 - 2 = 2 and y = (100 - 69) / 2 =
// 15.
QRect yb_gImage::data_disp_rect(const QSize& image, const QSize& box) {
    const int side = std::max(box.width(), box.height());
    const QSize inner = disp_box(box);
    if (side <= 0 || image.isEmpty() || inner.width() <= 0 || inner.height() <= 0) return QRect();
    const QSize size = fitted_size(image, inner.width(), inner.height());
    // Without the lower bound, a picture as wide as the canvas would start at -2.
    const int x = std::max(0, (side - size.width()) / 2 - 2);
    const int y = std::max(0, (side - size.height()) / 2);
    return QRect(QPoint(x, y), size);
}

QImage yb_gImage::data_disp_image(const QImage& image, const QSize& box, bool shadow) {
    YB_LOG_AS("yb_gImage::data_disp_image", 9, "Entering");
    const int side = std::max(box.width(), box.height());
    if (side <= 0) {
        YB_BADEND_AS("yb_gImage::data_disp_image", 9);
        return QImage();
    }
    QImage canvas(side, side, QImage::Format_ARGB32);
    QPainter painter(&canvas);
    // A new QImage holds undefined pixels. Source mode overwrites them, where blending
    // transparency over them would change nothing. The mode stays in force below, so the shadow
    // and the picture also replace what lies under them.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(canvas.rect(), Qt::transparent);
    const QSize inner = disp_box(box);
    const QImage reduced = reduced_image(image, inner.width(), inner.height());
    if (!reduced.isNull()) {
        // A reduction that is not null has already met the conditions data_disp_rect tests, so
        // this rectangle is not empty and has the size of reduced.
        const QRect at = data_disp_rect(image.size(), box);
        const int x = at.x(), y = at.y(), iw = reduced.width(), ih = reduced.height();
        if (shadow) {
            const QColor dark(QStringLiteral("#2F2F2F"));
            // Under the image, fading downwards.
            QLinearGradient down(x + 3, y + ih, x + 3, y + ih + 4);
            down.setColorAt(0, dark);
            down.setColorAt(1, Qt::transparent);
            // A QRect made from two points includes both, so this band is iw pixels wide and 4
            // high, shifted 3 to the right.
            painter.fillRect(QRect(QPoint(x + 3, y + ih), QPoint(x + iw + 2, y + ih + 3)), down);
            // Right of it, fading rightwards; drawn last, it covers the corner they share.
            QLinearGradient right(x + iw, y + 3, x + iw + 4, y + 3);
            right.setColorAt(0, dark);
            right.setColorAt(1, Qt::transparent);
            painter.fillRect(QRect(QPoint(x + iw, y + 3), QPoint(x + iw + 3, y + ih + 2)), right);
        }
        painter.drawImage(QPoint(x, y), reduced);
    }
    // Ended before the canvas is handed over, as an image should not be copied while a painter is
    // active on it.
    painter.end();
    YB_LOG_AS("yb_gImage::data_disp_image", 9, "Exiting");
    return canvas;
}

QImage yb_gImage::filetype_image(int kind) {
    switch (kind) {
        case 2:
            return QImage(QStringLiteral(":/images/kelno_file_audio.png"));
        case 3:
            return QImage(QStringLiteral(":/images/kelno_file_video.png"));
        case 4:
            return QImage(QStringLiteral(":/images/kelno_file_photo.png"));
        default:
            return QImage(QStringLiteral(":/images/kelno_file.png"));
    }
}

// The tests run from cheap to costly: length, digits, header, then decoding. *out is written on
// success alone.
yb_gImage::Photo yb_gImage::photo_from_hex(const char* text, QImage* out) {
    if (!text || !*text) return Photo::no_block;
    // The converter reads a stray character as a zero nibble: only digit pairs are bytes.
    const size_t n = strnlen(text, photo_hex_max + 1);
    if (n > photo_hex_max || n % 2 != 0) return Photo::no_image;
    for (size_t i = 0; i < n; ++i)
        if (!isxdigit(static_cast<unsigned char>(text[i]))) return Photo::no_image;
    int length = 0;
    unsigned char* block = yb_convert_string2block(text, &length);
    if (!block) return Photo::no_block;
    // QByteArray copies the block, which can then be freed at once. bytes has to outlive the
    // buffer and the reader that work on it.
    QByteArray bytes(reinterpret_cast<const char*>(block), length);
    yb_free(block);
    // The header gives the size before anything is decoded.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > photo_side_max || size.height() > photo_side_max)
        return Photo::no_image;
    QImage picture = reader.read();
    if (picture.isNull()) return Photo::no_image;
    *out = picture;
    return Photo::ok;
}
