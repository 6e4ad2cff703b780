// The album image model: the download state of each image row and its badge, the picture
// carried in the row (decoded within bounds, loaded by the thread, drawn with the shadow), the
// location tooltip, and rows whose names would leave their folder.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>

#include <string>
#include <utility>
#include <vector>

#include "guitest.h"
#include "modeltest.h"
#include "testsupport.h"
#include "yb_gImage.h"
#include "yb_gTreeModelIV.h"
#include "yb_list.h"
#include "yb_log.h"

namespace {

using gt::Props;

const QStringList kProps{"CPNT_NAME", "SIZE_STR", "TYPE_STR"};
const QStringList kHeaders{"Name", "Size", "Type"};

// A w x h PNG as the hexadecimal text that rows carry.
std::string png_hex(int w, int h, QColor colour) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "PNG"));
    return bytes.toHex().toStdString();
}

QImage badge(const char* name) {
    return QImage(QStringLiteral(":/images/%1.png").arg(name));
}

// Runs one call with the log at level 7 and gives what it wrote.
template <typename Call>
std::string logged(Call call) {
    const int level = yb_log_getlevel();
    yb_log_setlevel(7);
    testing::internal::CaptureStderr();
    call();
    fflush(stderr);
    std::string log = testing::internal::GetCapturedStderr();
    yb_log_setlevel(level);
    return log;
}

class IvModel : public testing::Test {
protected:
    IvModel() : model(nullptr, nullptr, kProps, kHeaders), checker(&model) {
        kt::mkdirs(dir / "album");
        kt::mkdirs(dir / "old");
        model.set_display_image(true);
        model.set_image_size(100, 80);
    }
    void write(const std::string& path, size_t bytes) { kt::write_file(path, std::string(bytes, 'x')); }
    Props row(const std::string& name, Props more = {}) {
        Props p{{"CPNT_TYPE", "F"}, {"CPNT_NAME", name}, {"CPNT_DIR", dir / "album"}};
        p.insert(p.end(), more.begin(), more.end());
        return p;
    }
    QVariant decoration(int r) { return model.index(r, 0).data(Qt::DecorationRole); }
    std::string prop(int r, const char* name) {
        const char* v = yb_list_getprop(model.elem_from_index(model.index(r, 0)), name);
        return v ? v : "-";
    }
    kt::TempDir dir;
    yb_gTreeModelIV model;
    gt::ModelChecker checker;
};

TEST_F(IvModel, DownloadStateBadges) {
    write(dir / "album/full.jpg", 100);
    write(dir / "album/part.jpg", 40);
    write(dir / "album/more.jpg", 120);
    write(dir / "old/moved.jpg", 100);
    const std::string old = dir / "old";
    const struct {
        Props row;
        const char* tag;
    } cases[] = {
        {row("full.jpg", {{"SHAREFILE_FILESIZE", "100"}}), "Ok"},
        {row("part.jpg", {{"SHAREFILE_FILESIZE", "100"}}), "partially"},
        {row("more.jpg", {{"SHAREFILE_FILESIZE", "100"}}), "Ok"},
        {row("full.jpg", {{"SHAREFILE_FILESIZE", "abc"}}), "Ok"},
        {row("full.jpg"), "Ok"},
        // 64-bit sizes: 4 GiB + 50 is more than the 100 bytes here.
        {row("full.jpg", {{"SHAREFILE_FILESIZE", "4294967346"}}), "partially"},
        {row("moved.jpg", {{"CPNT_DIR_OLD_VERSION", old}, {"SHAREFILE_FILESIZE", "100"}}), "Ok"},
        {row("moved.jpg", {{"CPNT_DIR_OLD_VERSION", old}, {"SHAREFILE_FILESIZE", "101"}}), "partially"},
        {row("gone.jpg", {{"SHARE_ID", ""}}), "warning"},
        {row("gone.jpg", {{"SHARE_SD", "7"}}), "warning"},
        {row("gone.jpg", {{"CPNT_DIR_OLD_VERSION", old}}), "error"},
        {row("gone.jpg"), "error"},
    };
    std::vector<Props> rows;
    for (const auto& c : cases) rows.push_back(c.row);
    gt::fill_rows(&model, rows);
    for (int r = 0; r < int(std::size(cases)); ++r) {
        SCOPED_TRACE(r);
        // No picture in the row: the file-system model's placeholder with the state's badge.
        const QImage shown = decoration(r).value<QImage>();
        EXPECT_EQ(":/images/" + std::string(cases[r].tag) + ".png", prop(r, "CPNT_IMAGE_TAG"));
        EXPECT_EQ(model.data_disp_image(yb_gImage::filetype_image(4), badge(cases[r].tag), false), shown);
    }
    // Found under the old folder: the row names that folder from then on, and so does the
    // tooltip.
    EXPECT_EQ(old, prop(6, "CPNT_DIR"));
    EXPECT_EQ("Location : " + old + "/moved.jpg", model.index(6, 2).data(Qt::ToolTipRole).toString().toStdString());
    EXPECT_EQ(dir / "album", prop(10, "CPNT_DIR"));

    // The state is decided again at each request: the file has arrived.
    write(dir / "album/gone.jpg", 10);
    decoration(11);
    EXPECT_EQ(":/images/Ok.png", prop(11, "CPNT_IMAGE_TAG"));
}

TEST_F(IvModel, PictureOfTheRowThroughTheThread) {
    const QColor green(20, 160, 60);
    gt::fill_rows(&model, {row("a.jpg", {{"PHOTO", png_hex(64, 48, green)}, {"SHARE_ID", "1"}})});
    ASSERT_FALSE(model.icon_mode);
    QSignalSpy asked(&model, &yb_gTreeModelThread::imageToLoad);

    // First: the placeholder with the badge and no shadow, and one request with the picture.
    const QImage first = decoration(0).value<QImage>();
    EXPECT_EQ(model.data_disp_image(yb_gImage::filetype_image(4), badge("warning"), false), first);
    ASSERT_EQ(1, asked.count());
    EXPECT_EQ(QSize(64, 48), asked.at(0).at(1).value<QImage>().size());
    EXPECT_TRUE(model.index(0, 0).data(YB_ROLE_IMAGE_PENDING).toBool());
    decoration(0);
    EXPECT_EQ(1, asked.count());

    // Then the picture with the badge and the shadow, although the model is not in icon mode.
    ASSERT_TRUE(gt::wait_until([&] { return model.index(0, 0).data(YB_ROLE_IMAGE).isValid(); }));
    const QImage thumb = model.index(0, 0).data(YB_ROLE_IMAGE).value<QImage>();
    const QImage shown = decoration(0).value<QImage>();
    EXPECT_EQ(model.data_disp_image(thumb, badge("warning"), true), shown);
    const QRect at = yb_gImage::data_disp_rect(thumb.size(), model.image_size);
    EXPECT_GT(qAlpha(shown.pixel(at.x() + 10, at.bottom() + 1)), 100);
    EXPECT_EQ(green, shown.pixelColor(at.x() + 2, at.y() + 2));
    EXPECT_EQ(1, asked.count());
}

TEST_F(IvModel, RowsLeftToTheFileSystemModel) {
    write(dir / "album/notes.txt", 10);
    gt::fill_rows(&model, {row("notes.txt"), {{"CPNT_TYPE", "D"}, {"CPNT_NAME", "sub"}, {"CPNT_DIR", dir / "album"}},
                  row("gone.jpg", {{"PHOTO", png_hex(8, 8, Qt::red)}})});
    QSignalSpy asked(&model, &yb_gTreeModelThread::imageToLoad);
    // No picture in the row: the base's answer, which draws the state's badge.
    const QImage placeholder = model.data_disp_image(yb_gImage::filetype_image(1), badge("Ok"), false);
    EXPECT_EQ(placeholder, decoration(0).value<QImage>());
    // A folder: the folder icon, no state.
    EXPECT_EQ(model.yb_gTreeModelFS::data(model.index(1, 0), Qt::DecorationRole).value<QImage>(),
              decoration(1).value<QImage>());
    EXPECT_EQ("-", prop(1, "CPNT_IMAGE_TAG"));
    // Thumbnails off: exactly the base's answer, nothing written, nothing asked.
    model.set_display_image(false);
    model.set_icon_size(32, 32, false);
    EXPECT_EQ(model.yb_gTreeModelFS::data(model.index(2, 0), Qt::DecorationRole).value<QImage>(),
              decoration(2).value<QImage>());
    EXPECT_EQ("-", prop(2, "CPNT_IMAGE_TAG"));
    EXPECT_EQ(0, asked.count());
    // Other columns: the base's.
    EXPECT_FALSE(model.index(0, 1).data(Qt::DecorationRole).isValid());
}

TEST_F(IvModel, TooltipOnlyForLocalFiles) {
    write(dir / "album/a <b>&.jpg", 10);
    gt::fill_rows(&model, {row("here.jpg"), row("gone.jpg"), row("a <b>&.jpg")});
    write(dir / "album/here.jpg", 10);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ("Location : " + dir / "album/here.jpg",
                  model.index(0, c).data(Qt::ToolTipRole).toString().toStdString());
        EXPECT_FALSE(model.index(1, c).data(Qt::ToolTipRole).isValid());
    }
    // A name with markup is shown as it is, never rendered.
    const QString marked = model.index(2, 0).data(Qt::ToolTipRole).toString();
    EXPECT_FALSE(marked.contains(QStringLiteral("<b>")));
    EXPECT_TRUE(marked.contains(QStringLiteral("a &lt;b&gt;&amp;.jpg")));
}

TEST_F(IvModel, PicturesRefused) {
    // The largest text accepted: a picture followed by zero bytes up to 1 MiB of text.
    std::string padded = png_hex(8, 8, Qt::blue);
    padded.resize(yb_gImage::photo_hex_max, '0');
    const struct {
        std::string photo;
        const char* log;  // nullptr: accepted
    } cases[] = {
        {padded, nullptr},
        {padded + "00", "Can't extract an image from the block"},
        {"zz" + png_hex(8, 8, Qt::blue), "Can't extract an image from the block"},
        {png_hex(8, 8, Qt::blue) + "0", "Can't extract an image from the block"},
        {"00112233", "Can't extract an image from the block"},
        {png_hex(4000, 4000, Qt::blue), "Can't extract an image from the block"},
        {"", "Can't conbvert property PHOTO to a data block"},
    };
    std::vector<Props> rows;
    for (const auto& c : cases) rows.push_back(row("gone.jpg", {{"PHOTO", c.photo}}));
    gt::fill_rows(&model, rows);
    QSignalSpy asked(&model, &yb_gTreeModelThread::imageToLoad);
    for (int r = 0; r < int(std::size(cases)); ++r) {
        SCOPED_TRACE(r);
        QVariant answer;
        const std::string log = logged([&] { answer = decoration(r); });
        if (!cases[r].log) {
            EXPECT_TRUE(answer.isValid());
            EXPECT_EQ(1, asked.count());
            continue;
        }
        EXPECT_FALSE(answer.isValid());
        EXPECT_NE(std::string::npos, log.find(cases[r].log)) << log.substr(0, 2000);
        // The state was decided all the same.
        EXPECT_EQ(":/images/error.png", prop(r, "CPNT_IMAGE_TAG"));
    }
    EXPECT_EQ(1, asked.count());
}

TEST_F(IvModel, NameLeavingItsFolderIsNeverLookedAt) {
    write(dir / "x", 10);
    write(dir / "old/x", 10);
    gt::fill_rows(&model, {row("../x", {{"CPNT_DIR_OLD_VERSION", dir / "old/../old"}}), row("../x")});
    yb_gAlbumFile::file_queries = 0;
    for (int r = 0; r < 2; ++r) {
        decoration(r);
        for (int c = 0; c < 3; ++c) EXPECT_FALSE(model.index(r, c).data(Qt::ToolTipRole).isValid());
        EXPECT_EQ(":/images/error.png", prop(r, "CPNT_IMAGE_TAG"));
        EXPECT_EQ(dir / "album", prop(r, "CPNT_DIR"));
    }
    EXPECT_EQ(0, yb_gAlbumFile::file_queries);
}

}  // namespace
