// Image operations shared by pages, views and widgets: rotation, reduction to a box (of an
// image in memory or of a file while it is decoded), tinting, the square thumbnail canvas with
// a drop shadow, and the placeholder picture of a file kind. Every function is static, keeps
// no state and returns a new image; a null image is the only failure.
//
// yb_gImage is a QImage (so it carries no meta-object of its own); nothing creates instances.
#pragma once
#include <QColor>
#include <QImage>
#include <QImageReader>
#include <QRect>
#include <QSize>
#include <QString>

class yb_gImage : public QImage {
public:
    yb_gImage();

    // The image rotated by degrees about the Z axis (nearest neighbour); the result has the
    // size of the rotated bounding box.
    static QImage rotate(const QImage& image, int degrees);

    // The image shrunk to fit max_width x max_height with its proportions kept (nearest
    // neighbour), or an unchanged copy when it already fits: never enlarged. A null image or
    // a box side of 0 or less gives a null image.
    static QImage reduced_image(const QImage& image, int max_width, int max_height);
    // The picture file decoded straight at the size that fits the box, by the same rule as
    // the in-memory reduction (never decoded at full size first, never enlarged). A file that
    // cannot be read or a box side of 0 or less gives a null image.
    static QImage reduced_image(const QString& path, int max_width, int max_height);

    // The image with the whole of it painted over by colour at the given alpha (0 to 255);
    // colour keeps that alpha. Goes through a QPixmap: GUI thread only.
    static QImage opacity(const QImage& image, int alpha, QColor& colour);

    // The square display canvas of an album picture: a transparent ARGB32 square whose side
    // is the box's longer side, the image reduced to the box less 8 pixels on its longer side
    // and placed 2 pixels left of centre, with a shadow band under and right of it when
    // shadow is set. A box whose sides are 0 or less gives a null image.
    static QImage data_disp_image(const QImage& image, const QSize& box, bool shadow);
    // Where data_disp_image places an image of this size on the canvas of this box; an empty
    // rectangle when the image does not reach the canvas.
    static QRect data_disp_rect(const QSize& image, const QSize& box);

    // The placeholder of a file kind: 2 audio, 3 video, 4 photo, any other value a plain file.
    static QImage filetype_image(int kind);

    // The size of a w x h picture fitted into max_width x max_height: its own size when it
    // fits (or when the size is invalid), else shrunk with its proportions kept, each side at
    // least 1 pixel.
    static QSize fitted_size(const QSize& size, int max_width, int max_height);
    // Decodes the reader's picture straight at its size fitted into box; a box with an empty
    // side keeps the picture's own size. A picture whose size the reader cannot tell before
    // decoding is decoded whole and then reduced. The traces go under label at level (the
    // failure line at 9).
    static QImage read_fitted(QImageReader& reader, const QSize& box, const char* label, int level);

    // A picture carried in a record as hexadecimal text, two digits a byte (a remote text, read
    // on the GUI thread, so bounded): at most photo_hex_max characters, and a picture whose
    // header tells a size of at most photo_side_max on both sides.
    static constexpr size_t photo_hex_max = 1024 * 1024;
    static constexpr int photo_side_max = 2048;
    enum class Photo { ok, no_block, no_image };
    // no_block for an empty text (nothing to convert) or no memory; no_image for a text that is
    // too long or not digit pairs, bytes that are no readable picture, and a picture over the
    // bound or whose size the header does not tell. *out is the picture when ok.
    static Photo photo_from_hex(const char* text, QImage* out);
};
