// The file-system tree model: alignment, icons by component type, the thumbnail canvas with its
// badge and shadow, the pointing-hand cursor, the thumbnail requests of the decoration, and
// the rows whose component path is refused.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QImage>
#include <QSignalSpy>

#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "guitest.h"
#include "modeltest.h"
#include "testsupport.h"
#include "yb_gImage.h"
#include "yb_gTreeModelFS.h"
#include "yb_list.h"

namespace {

using gt::Props;

// Checks the file-system model through the roles a view would ask for, mostly with small
// single-colour pictures whose place on the canvas can be found again by colour. Requesting a
// decoration is more than a read: for a picture file it answers with a placeholder, notes the
// picture's size in the row and sends a request to the loading thread. Tests therefore set the
// sizes and attach their signal spies first, then request the decoration, then wait for the
// pending flag to drop before looking at the thumbnail.
const QStringList kProps{"CPNT_NAME", "CPNT_SIZE"};
const QStringList kHeaders{"Name", "Size"};

QImage plain(int w, int h, QColor colour) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// Bounding box of the pixels of exactly that colour.
QRect painted(const QImage& canvas, QColor colour) {
    // Starts empty and grows by one pixel at a time; it stays empty if the colour is absent.
    // Blended pixels do not match, so shadows and smoothed edges are not counted.
    QRect box;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x)
            if (canvas.pixel(x, y) == colour.rgba()) box |= QRect(x, y, 1, 1);
    return box;
}

// May send a thumbnail request and write to the row, so the number of calls matters to tests that
// count requests.
QImage decoration(const yb_gTreeModel& m, int row) {
    return m.index(row, 0).data(Qt::DecorationRole).value<QImage>();
}

// The folder is declared first and so destroyed last, after the model whose rows point into it;
// the tester is attached to a finished model and goes before it.
class FsModel : public testing::Test {
protected:
    FsModel() : model(nullptr, nullptr, kProps, kHeaders), tester(&model) {}
    // The format is given apart from the name, so that a file such as "b.JPG" can be written
    // whatever the case of its extension.
    std::string file(const std::string& name, int w, int h, const char* format,
                     QColor colour = QColor(20, 160, 60)) {
        const std::string path = dir / name;
        EXPECT_TRUE(plain(w, h, colour).save(QString::fromStdString(path), format));
        return path;
    }
    // An empty folder means the temporary one. No file is created, so a test can describe a file
    // that does not exist.
    Props f(const std::string& name, const std::string& folder = "") {
        return {{"CPNT_TYPE", "F"}, {"CPNT_NAME", name}, {"CPNT_DIR", folder.empty() ? dir.path() : folder}};
    }
    QVariant cursor(int row) { return model.index(row, 0).data(YB_ROLE_CURSOR); }
    QVariant pending(int row) { return model.index(row, 0).data(YB_ROLE_IMAGE_PENDING); }
    // Gives "-" for an absent property, which keeps it distinct from an empty one.
    std::string prop(int row, const char* name) {
        const char* v = yb_list_getprop(model.elem_from_index(model.index(row, 0)), name);
        return v ? v : "-";
    }
    kt::TempDir dir;
    yb_gTreeModelFS model;
    QAbstractItemModelTester tester;
};

TEST_F(FsModel, AlignmentOfRowsAndHeader) {
    gt::fill_rows(&model, {f("a.txt")});
    const int right = int(Qt::AlignRight | Qt::AlignVCenter), left = int(Qt::AlignLeft | Qt::AlignVCenter);
    EXPECT_EQ(right, model.index(0, 1).data(Qt::TextAlignmentRole).toInt());
    EXPECT_FALSE(model.index(0, 0).data(Qt::TextAlignmentRole).isValid());
    for (Qt::Orientation o : {Qt::Horizontal, Qt::Vertical}) {
        EXPECT_EQ(right, model.headerData(1, o, Qt::TextAlignmentRole).toInt());
        EXPECT_EQ(left, model.headerData(0, o, Qt::TextAlignmentRole).toInt());
        // Column 5 does not exist in this two-column model; the header still answers with the left
        // alignment.
        EXPECT_EQ(left, model.headerData(5, o, Qt::TextAlignmentRole).toInt());
    }
    EXPECT_EQ("Size", model.headerData(1, Qt::Horizontal).toString().toStdString());
}

TEST_F(FsModel, IconsByComponentType) {
    // CPNT_ICON refines a folder: an unknown value falls back to the plain folder, and the
    // PLUGIN_PICASA row keeps its own picture although its icon says HOST.
    const struct {
        const char* type;
        const char* icon;     // CPNT_ICON, or nullptr
        const char* picture;  // the resource picture the row shows
    } cases[] = {
        {"D", nullptr, ":/images/folder_brown.png"},
        {"D", "HOST", ":/images/kelno_host.png"},
        {"D", "VOLUME", ":/images/kelno_volume.png"},
        {"D", "USERS", ":/images/kelno_group.png"},
        {"D", "other", ":/images/folder_brown.png"},
        {"PLUGIN_PICASA", "HOST", ":/images/picasa.png"},
        {"U", nullptr, ":/images/kelno_stop2.png"},
        {"D", "USER", ":/images/kelno_user.png"},
    };
    std::vector<Props> rows;
    for (const auto& c : cases) {
        Props p{{"CPNT_TYPE", c.type}, {"CPNT_NAME", "n"}, {"CPNT_DIR", "/"}};
        if (c.icon) p.push_back({"CPNT_ICON", c.icon});
        rows.push_back(p);
    }
    // Three rows follow the table: n has an unknown type, n + 1 has no type and n + 2 is a video
    // file.
    rows.push_back({{"CPNT_TYPE", "X"}, {"CPNT_NAME", "n"}, {"CPNT_DIR", "/"}});
    rows.push_back({{"CPNT_NAME", "no type"}, {"CPNT_DIR", "/"}});
    rows.push_back(f("clip.avi"));
    gt::fill_rows(&model, rows);
    const int n = int(std::size(cases));
    const auto expected = [](const char* picture) {
        return yb_gImage::reduced_image(QString::fromLatin1(picture), 16, 16);
    };

    // Icons alone: the row's own picture reduced to the icon size. The pictures differ from one
    // another, so a row that showed another type's picture would not pass.
    model.set_icon_size(16, 16, false);
    for (int row = 0; row < n; ++row) {
        const QImage icon = decoration(model, row);
        ASSERT_EQ(QSize(16, 16), icon.size()) << row;
        EXPECT_EQ(expected(cases[row].picture), icon) << row << " " << cases[row].picture;
        for (int other = 0; other < n; ++other) {
            // Rows 0 and 4 share the folder picture, so equal names are skipped.
            if (strcmp(cases[row].picture, cases[other].picture) != 0) {
                EXPECT_NE(expected(cases[other].picture), icon) << row << " shows " << cases[other].picture;
            }
        }
    }
    EXPECT_FALSE(model.index(n, 0).data(Qt::DecorationRole).isValid());
    EXPECT_FALSE(model.index(n + 1, 0).data(Qt::DecorationRole).isValid());
    EXPECT_EQ(yb_gImage::reduced_image(yb_gImage::filetype_image(3), 16, 16), decoration(model, n + 2));
    EXPECT_FALSE(model.index(0, 1).data(Qt::DecorationRole).isValid());

    // On the canvas when thumbnails are shown: the icon in the middle, the rest transparent.
    model.set_display_image(true);
    model.set_image_size(100, 100);
    const QImage canvas = decoration(model, 0).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(QSize(100, 100), canvas.size());
    // (100 - 16) / 2 = 42 on both axes, then x loses 2 and becomes 40.
    const QRect at(40, 42, 16, 16);  // 16 x 16 centred, 2 pixels left of the middle
    // Both sides are brought to one format, since images of different formats do not compare as
    // equal in general.
    EXPECT_EQ(expected(cases[0].picture).convertToFormat(QImage::Format_ARGB32), canvas.copy(at));
    EXPECT_EQ(0, qAlpha(canvas.pixel(5, 5)));

    // Neither thumbnails nor icons: whatever the base model holds.
    model.set_display_image(false);
    model.set_icon_size(0, 0, false);
    // A colour stored in the item itself is easy to recognise: getting it back shows that the
    // model added no picture of its own.
    model.itemFromIndex(model.index(0, 0))->setData(QColor(Qt::cyan), Qt::DecorationRole);
    EXPECT_EQ(QColor(Qt::cyan), model.index(0, 0).data(Qt::DecorationRole).value<QColor>());
}

// The canvas is a square on the longer side of the box. A picture too large for the box is
// reduced, with at most 92 of 100 pixels on the long side, and a small one keeps its size. In the
// first case 184 x 120 is halved to 92 x 60 and lands at x = (100 - 92) / 2 - 2 = 2, y = (100 -
// 60) / 2 = 20. A badge appears on a 48 x 48 picture but not on a 47 x 47 one.
TEST_F(FsModel, CanvasPlacesPictureAndBadge) {
    const QColor pic(70, 130, 180), tag(230, 20, 20);
    const struct {
        QSize box, picture, badge;
        QRect at;      // where the picture lands
        QPoint badge_at;  // (-1, -1): no badge
    } cases[] = {
        {{100, 60}, {184, 120}, {}, {2, 20, 92, 60}, {-1, -1}},
        {{100, 60}, {40, 40}, {}, {28, 30, 40, 40}, {-1, -1}},
        {{60, 100}, {120, 184}, {}, {18, 4, 60, 92}, {-1, -1}},
        {{100, 100}, {48, 48}, {16, 16}, {24, 26, 48, 48}, {24 + 48 - 19, 26 + 48 - 19}},
        {{100, 100}, {48, 48}, {64, 32}, {24, 26, 48, 48}, {24 + 48 - 19, 26 + 48 - 11}},
        {{100, 100}, {47, 47}, {16, 16}, {24, 26, 47, 47}, {-1, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.box.width() << "x" << c.box.height() << " "
                                        << c.picture.width() << "x" << c.picture.height());
        model.set_image_size(c.box.width(), c.box.height());
        // A default QSize counts as empty, so the cases written with {} pass a null badge.
        const QImage badge = c.badge.isEmpty() ? QImage() : plain(c.badge.width(), c.badge.height(), tag);
        const QImage canvas =
            model.data_disp_image(plain(c.picture.width(), c.picture.height(), pic), badge, false);
        const int side = std::max(c.box.width(), c.box.height());
        ASSERT_EQ(QSize(side, side), canvas.size());
        // The badge hides part of the picture but lies within it, so the two boxes united give the
        // full picture again.
        EXPECT_EQ(c.at, painted(canvas, pic) | painted(canvas, tag));
        const QRect b = painted(canvas, tag);
        // The badge ends 3 pixels short of the picture's right and bottom edges. At 16 x 16 it
        // starts 16 + 3 = 19 pixels back from both; the 64 x 32 badge is reduced to 16 x 8 and
        // starts 8 + 3 = 11 pixels above the bottom.
        EXPECT_EQ(c.badge_at, b.isEmpty() ? QPoint(-1, -1) : b.topLeft());
    }
    // The shadow bands fade under and right of the picture.
    model.set_image_size(100, 100);
    const QImage plain_canvas = model.data_disp_image(plain(48, 48, pic), QImage(), false);
    const QImage shadowed = model.data_disp_image(plain(48, 48, pic), QImage(), true);
    // The picture covers columns 24 to 71 and rows 26 to 73, so row 74 is the first below it and
    // column 72 the first to its right.
    EXPECT_EQ(0, qAlpha(plain_canvas.pixel(24 + 10, 26 + 48)));
    EXPECT_GT(qAlpha(shadowed.pixel(24 + 10, 26 + 48)), 100);
    EXPECT_GT(qAlpha(shadowed.pixel(24 + 48, 26 + 10)), 100);
}

TEST_F(FsModel, ThumbnailRequestsOfTheDecoration) {
    file("photo.png", 640, 480, "PNG");
    gt::fill_rows(&model, {f("photo.png"), f("notes.txt")});
    model.set_display_image(true);
    model.set_image_size(100, 80);
    QSignalSpy asked(&model, &yb_gTreeModelThread::imageToLoad);

    // First decoration: the placeholder, and the picture's size read from its header.
    const QImage placeholder = model.data_disp_image(yb_gImage::filetype_image(4), QImage(), false);
    EXPECT_EQ(placeholder, decoration(model, 0));
    EXPECT_EQ("640x480", prop(0, "IMAGE_SIZE"));
    EXPECT_TRUE(pending(0).toBool());
    EXPECT_EQ(1, asked.count());
    EXPECT_EQ(1, model.pending_requests());
    // Repaints while it is pending ask nothing more; a file that is no picture asks nothing.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(placeholder, decoration(model, 0));
    EXPECT_FALSE(decoration(model, 1).isNull());
    EXPECT_EQ(1, asked.count());
    // A row that was not asked has no pending value at all, rather than false.
    EXPECT_FALSE(pending(1).isValid());

    // Stops the test on a timeout, since the checks that follow would otherwise measure the
    // placeholder.
    ASSERT_TRUE(gt::wait_until([&] { return !pending(0).toBool(); }));
    // 640 x 480 comes back as 280 x 210 and is framed in the 92 x 80 box: 92 x 69 at (2, 15).
    const QImage framed = decoration(model, 0);
    ASSERT_EQ(QSize(100, 100), framed.size());
    EXPECT_EQ(QRect(2, 15, 92, 69), painted(framed, QColor(20, 160, 60)));
    EXPECT_EQ(1, asked.count());

    // Forcing asks again although the row has its thumbnail, without reading the header.
    yb_list_modprop(model.elem_from_index(model.index(0, 0)), "IMAGE_SIZE", "kept");
    EXPECT_TRUE(model.force_loading_image(model.index(0, 0)));
    EXPECT_EQ(2, asked.count());
    EXPECT_TRUE(model.force_loading_image(model.index(0, 0)));  // pending: nothing sent
    EXPECT_EQ(2, asked.count());
    // The marker value survives, which shows that the forced request did not write the size again.
    EXPECT_EQ("kept", prop(0, "IMAGE_SIZE"));
    EXPECT_FALSE(model.force_loading_image(model.index(1, 0)));
    EXPECT_TRUE(model.is_a_valid_image(model.index(0, 0)));
    EXPECT_FALSE(model.is_a_valid_image(model.index(1, 0)));
    // Lets the forced request finish before the fixture is taken down.
    ASSERT_TRUE(gt::wait_until([&] { return !pending(0).toBool(); }));
}

TEST_F(FsModel, ShadowOnlyForLoadedThumbnailsInIconMode) {
    file("p.png", 48, 48, "PNG");
    gt::fill_rows(&model, {f("p.png"), f("q.txt")});
    model.set_display_image(true);
    model.set_image_size(100, 100);
    // The third argument turns on icon mode, the condition for the shadow; the sizes stay the same
    // throughout this test.
    model.set_icon_size(20, 20, true);
    decoration(model, 0);
    ASSERT_TRUE(gt::wait_until([&] { return !pending(0).toBool(); }));
    // The 48 x 48 picture sits at (24, 26); the band under it starts at row 74.
    const auto shadow_alpha = [&](int row) { return qAlpha(decoration(model, row).pixel(34, 74)); };
    EXPECT_GT(shadow_alpha(0), 100);
    model.set_icon_size(20, 20, false);
    // The same loaded thumbnail, drawn anew without its shadow: the mode is looked at for each
    // decoration.
    EXPECT_EQ(0, shadow_alpha(0));
    model.set_icon_size(20, 20, true);
    const QImage placeholder = decoration(model, 1);
    const QRect at = yb_gImage::data_disp_rect(yb_gImage::filetype_image(1).size(), QSize(100, 100));
    // bottom() is the last row inside the picture, so this pixel lies in the second row below it,
    // where a shadow would show.
    EXPECT_EQ(0, qAlpha(placeholder.pixel(at.x() + 4, at.bottom() + 2)));
}

TEST_F(FsModel, CursorShapes) {
    file("b.JPG", 30, 20, "JPEG");
    file("c.Png", 30, 20, "PNG");
    kt::write_file(dir / "d.txt", "text");
    gt::fill_rows(&model, {
                     {{"CPNT_TYPE", "D"}, {"CPNT_NAME", "sub"}, {"CPNT_DIR", "/"}},
                     f("b.JPG"),
                     f("c.Png"),
                     f("d.txt"),
                     f("gone.jpg"),
                     {{"CPNT_TYPE", "D"}, {"CPNT_NAME", "missing-folder"}, {"CPNT_DIR", dir.path()}},
                     {{"CPNT_TYPE", "U"}, {"CPNT_NAME", "u"}, {"CPNT_DIR", "/"}},
                     {{"CPNT_NAME", "b.JPG"}, {"CPNT_DIR", dir.path()}},
                 });
    // Row 0 is "/sub": make it a folder that exists.
    yb_list_modprop(model.elem_from_index(model.index(0, 0)), "CPNT_DIR", dir.path().c_str());
    // The folder is created and the row's CPNT_DIR changed after filling, so the cursor must come
    // from the row and the disk as they are now.
    kt::mkdirs(dir / "sub");
    const int hand = int(Qt::PointingHandCursor);
    EXPECT_EQ(hand, cursor(0).toInt());
    EXPECT_EQ(hand, cursor(1).toInt());
    EXPECT_EQ(hand, model.index(1, 1).data(YB_ROLE_CURSOR).toInt());
    // In order: a mixed-case extension, a text file, a picture that is not on disk, a missing
    // folder, type U, and an existing picture whose row has no type.
    for (int row : {2, 3, 4, 5, 6, 7}) EXPECT_FALSE(cursor(row).isValid()) << row;

    // The Png file still gets its thumbnail: the reader's formats are compared in lower case.
    model.set_display_image(true);
    model.set_image_size(100, 100);
    decoration(model, 2);
    ASSERT_TRUE(pending(2).toBool());
    ASSERT_TRUE(gt::wait_until([&] { return !pending(2).toBool(); }));
    // Smaller than the box, so the thumbnail keeps the file's own size.
    EXPECT_EQ(QSize(30, 20), model.index(2, 0).data(YB_ROLE_IMAGE).value<QImage>().size());
}

TEST_F(FsModel, RefusedPathsGetNeitherCursorNorRequest) {
    file("x.png", 10, 10, "PNG");
    kt::mkdirs(dir / "a");
    file("a/b.png", 10, 10, "PNG");
    // Refused in turn for a name that is "..", a name holding a separator, a relative folder and a
    // folder with ".." inside. Rows 1 and 3 spell paths of files that exist, so a missing file is
    // not what stops them.
    gt::fill_rows(&model, {f(".."), f("a/b.png"), f("x.png", "relative/dir"), f("x.png", dir.path() + "/a/..")});
    model.set_display_image(true);
    model.set_image_size(100, 100);
    QSignalSpy asked(&model, &yb_gTreeModelThread::imageToLoad);
    const QImage image_placeholder = model.data_disp_image(yb_gImage::filetype_image(4), QImage(), false);
    for (int row = 0; row < model.rowCount(); ++row) {
        SCOPED_TRACE(row);
        EXPECT_FALSE(cursor(row).isValid());
        const QImage shown = decoration(model, row);
        EXPECT_FALSE(shown.isNull());
        // The name ".." has no picture extension, so row 0 is checked just for showing something.
        if (row > 0) {
            EXPECT_EQ(image_placeholder, shown);
        }
        EXPECT_FALSE(pending(row).isValid());
        // Forcing does not get round the refusal of the path either.
        EXPECT_FALSE(model.force_loading_image(model.index(row, 0)));
    }
    EXPECT_EQ(0, asked.count());
    EXPECT_EQ(0, model.pending_requests());
}

TEST_F(FsModel, UnreadablePictureStopsPendingAndIsNotAskedAgain) {
    // The extension passes as a picture's, but the content cannot be decoded, so the failure comes
    // up after the request is sent.
    kt::write_file(dir / "x.png", "\x89PNG but then noise \x01\x02\x03");
    gt::fill_rows(&model, {f("x.png")});
    model.set_display_image(true);
    model.set_image_size(100, 100);
    QSignalSpy asked(&model, &yb_gTreeModelThread::imageToLoad);
    QSignalSpy cancelled(&model, &yb_gTreeModelThread::loading_canceled_signal);
    decoration(model, 0);
    ASSERT_TRUE(gt::wait_until([&] { return !pending(0).toBool(); }));
    EXPECT_EQ(1, cancelled.count());
    EXPECT_FALSE(model.index(0, 0).data(YB_ROLE_IMAGE).isValid());
    // No size could be read from the header, so the property was not written.
    EXPECT_EQ("-", prop(0, "IMAGE_SIZE"));
    decoration(model, 0);
    // The failure is remembered: without that, each repaint of the row would send another request
    // bound to fail.
    EXPECT_EQ(1, asked.count());
}

}  // namespace
