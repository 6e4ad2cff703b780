// Image helpers: reduction of images in memory and of files (fitted on both sides, never
// enlarged), the square display canvas with its shadow bands, tinting, rotation and the
// placeholders of file kinds.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <string>

#include "testsupport.h"
#include "yb_gImage.h"

namespace {

// One flat opaque colour makes the expected pixel values known in advance: scaling a uniform image
// leaves its colour alone, so a different value means blending with something else.
QImage filled(int w, int h, QColor colour = QColor(200, 40, 40)) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// Source size, limits and expected result. A null QImage reports width and height 0, so refused
// cases pass through the same size checks as the others.
struct Fit {
    int w, h, max_w, max_h, out_w, out_h;  // out 0 x 0: a null image
};

// The tighter side sets the scale and the other is cut down to a whole pixel: 400x300 into 200x50
// gives 400 * 50 / 300 = 66.7, so 66. A side never drops below 1, as in 1000x1 into 10x10, and a
// zero or negative limit gives a null image.
const Fit kFits[] = {
    {400, 300, 100, 100, 100, 75}, {300, 400, 100, 100, 75, 100}, {50, 40, 100, 100, 50, 40},
    {400, 300, 200, 50, 66, 50},   {100, 90, 200, 50, 55, 50},    {100, 100, 100, 100, 100, 100},
    {1000, 1, 10, 10, 10, 1},      {400, 300, 0, 100, 0, 0},      {400, 300, 100, -1, 0, 0},
};

TEST(ImageHelpers, ReducedImageInMemory) {
    for (const Fit& f : kFits) {
        SCOPED_TRACE(testing::Message()
                     << f.w << "x" << f.h << " into " << f.max_w << "x" << f.max_h);
        const QImage out = yb_gImage::reduced_image(filled(f.w, f.h), f.max_w, f.max_h);
        EXPECT_EQ(f.out_w, out.width());
        EXPECT_EQ(f.out_h, out.height());
        // A null image has no pixel to read, so the colour check is for real results only.
        if (!out.isNull()) {
            EXPECT_EQ(QColor(200, 40, 40).rgba(), out.pixel(0, 0));
        }
    }
    EXPECT_TRUE(yb_gImage::reduced_image(QImage(), 100, 100).isNull());
}

TEST(ImageHelpers, ReducedImageOfAFile) {
    kt::TempDir dir;
    for (const Fit& f : kFits) {
        SCOPED_TRACE(testing::Message()
                     << f.w << "x" << f.h << " into " << f.max_w << "x" << f.max_h);
        // Each case overwrites the same file; PNG is lossless and keeps the exact size.
        const QString path = QString::fromStdString(dir / "picture.png");
        ASSERT_TRUE(filled(f.w, f.h).save(path));
        const QImage out = yb_gImage::reduced_image(path, f.max_w, f.max_h);
        EXPECT_EQ(f.out_w, out.width());
        EXPECT_EQ(f.out_h, out.height());
    }
    EXPECT_TRUE(
        yb_gImage::reduced_image(QString::fromStdString(dir / "missing.png"), 100, 100).isNull());
    // The PNG signature is intact but no valid chunk follows, so the format is recognisable and
    // only decoding can fail.
    kt::write_file(dir / "damaged.png", "\x89PNG\r\n\x1a\nnot a picture");
    EXPECT_TRUE(
        yb_gImage::reduced_image(QString::fromStdString(dir / "damaged.png"), 100, 100).isNull());
}

TEST(ImageHelpers, DisplayCanvasWithShadow) {
    // The canvas is a square on the longer side of the box, here 100. That side gives up 8 pixels,
    // so 200x100 is fitted into 92x80 and becomes 92x46, centred vertically ((100 - 46) / 2 = 27)
    // and 2 pixels left of centre (4 - 2 = 2).
    const QImage canvas = yb_gImage::data_disp_image(filled(200, 100), QSize(100, 80), true);
    ASSERT_EQ(QSize(100, 100), canvas.size());
    EXPECT_EQ(QImage::Format_ARGB32, canvas.format());
    EXPECT_EQ(QRect(2, 27, 92, 46), yb_gImage::data_disp_rect(QSize(200, 100), QSize(100, 80)));
    const QRect image(2, 27, 92, 46);
    // Corners built from two points are inclusive. The image ends at x 93 and y 72, so each band
    // is 4 pixels thick, starts right after it and is shifted 3 pixels along its edge. They
    // overlap at x 94 to 96, y 73 to 75.
    const QRect bottom(QPoint(5, 73), QPoint(96, 76));
    const QRect right(QPoint(94, 30), QPoint(97, 75));
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) {
            const QRgb p = canvas.pixel(x, y);
            if (image.contains(x, y)) {
                ASSERT_EQ(QColor(200, 40, 40).rgba(), p) << x << "," << y;
            } else if (bottom.contains(x, y) || right.contains(x, y)) {
                ASSERT_GT(qAlpha(p), 0) << x << "," << y;
                ASSERT_EQ(qRed(p), qGreen(p)) << x << "," << y;  // grey
            } else {
                // Everything outside the image and both bands must stay fully transparent, which
                // also pins the bands' outer limits.
                ASSERT_EQ(0, qAlpha(p)) << x << "," << y;
            }
        }
    // The bands fade away from the image: darkest next to it.
    EXPECT_GT(qAlpha(canvas.pixel(50, 73)), qAlpha(canvas.pixel(50, 76)));
    EXPECT_GT(qAlpha(canvas.pixel(94, 50)), qAlpha(canvas.pixel(97, 50)));
    // In the corner the bands share, the right band's rightward fade wins.
    EXPECT_EQ(qAlpha(canvas.pixel(94, 50)), qAlpha(canvas.pixel(94, 74)));
}

TEST(ImageHelpers, DisplayCanvasEdges) {
    // Without the shadow only the image is painted.
    const QImage plain = yb_gImage::data_disp_image(filled(200, 100), QSize(100, 80), false);
    // Both points lie inside the bands when the shadow is on.
    EXPECT_EQ(0, qAlpha(plain.pixel(50, 74)));
    EXPECT_EQ(0, qAlpha(plain.pixel(95, 50)));
    // A higher-than-wide box loses its 8 pixels on the height; a small image is not enlarged.
    EXPECT_EQ(QRect(23, 30, 50, 40), yb_gImage::data_disp_rect(QSize(50, 40), QSize(60, 100)));
    // A box whose longer side is 8 leaves nothing to draw.
    const QImage tiny = yb_gImage::data_disp_image(filled(20, 20), QSize(8, 8), true);
    // 8 - 8 leaves no width or height for the image, yet the canvas keeps its size and stays
    // transparent.
    ASSERT_EQ(QSize(8, 8), tiny.size());
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(0, qAlpha(tiny.pixel(x, y)));
    // An empty box, unlike a tiny one, gives no canvas at all.
    EXPECT_TRUE(yb_gImage::data_disp_image(filled(20, 20), QSize(0, 0), true).isNull());
    // A null image gives a transparent canvas.
    const QImage empty = yb_gImage::data_disp_image(QImage(), QSize(40, 40), true);
    ASSERT_EQ(QSize(40, 40), empty.size());
    EXPECT_EQ(0, qAlpha(empty.pixel(20, 20)));
}

TEST(ImageHelpers, OpacityKeepsTheAlphaInTheCallersColour) {
    QColor white(Qt::white);
    const QImage faded = yb_gImage::opacity(filled(10, 10, Qt::black), 128, white);
    // The colour is passed by reference and comes back carrying the requested alpha.
    EXPECT_EQ(128, white.alpha());
    ASSERT_EQ(QSize(10, 10), faded.size());
    const int grey = qRed(faded.pixel(5, 5));
    // White at 128 of 255 over black gives about 128; the range leaves room for rounding.
    EXPECT_GE(grey, 120);
    EXPECT_LE(grey, 135);
    QColor black(Qt::black);
    const QImage dark = yb_gImage::opacity(filled(10, 10, Qt::white), 255, black);
    EXPECT_EQ(0, qRed(dark.pixel(0, 0)));
}

TEST(ImageHelpers, Rotate) {
    QImage image = filled(40, 20);
    // A single marked corner tells a clockwise turn from an anticlockwise one, which the size
    // alone cannot.
    image.setPixelColor(0, 0, Qt::blue);
    const QImage turned = yb_gImage::rotate(image, 90);
    ASSERT_EQ(QSize(20, 40), turned.size());
    // Clockwise on screen: the top-left corner goes to the top-right.
    EXPECT_EQ(QColor(Qt::blue).rgba(), turned.pixel(19, 0));
    EXPECT_EQ(QSize(40, 20), yb_gImage::rotate(image, 180).size());
}

TEST(ImageHelpers, FileTypePlaceholders) {
    const QImage plain(QStringLiteral(":/images/kelno_file.png"));
    const QImage audio(QStringLiteral(":/images/kelno_file_audio.png"));
    const QImage video(QStringLiteral(":/images/kelno_file_video.png"));
    const QImage photo(QStringLiteral(":/images/kelno_file_photo.png"));
    // Null images compare equal, so a resource that failed to load could let the comparisons below
    // pass without proving anything.
    ASSERT_FALSE(plain.isNull());
    ASSERT_NE(plain, audio);
    // Kinds 0, 1 and 5 all expect the plain picture; only 2 to 4 have their own.
    const std::pair<int, const QImage*> kinds[] = {{0, &plain}, {1, &plain}, {2, &audio},
                                                   {3, &video}, {4, &photo}, {5, &plain}};
    for (auto [kind, expected] : kinds)
        EXPECT_EQ(*expected, yb_gImage::filetype_image(kind)) << kind;
}

}  // namespace
