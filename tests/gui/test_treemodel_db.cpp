// The backup-index model: the status picture of column 1 from the local file's times against
// the recorded MODTIME, its header picture, its alignments, and columns left to the
// file-system model.
#include <gtest/gtest.h>

#include <QImage>

#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "modeltest.h"
#include "testsupport.h"
#include "yb_file.h"
#include "yb_gImage.h"
#include "yb_gTreeModelDB.h"
#include "yb_list.h"
#include "yb_log.h"

namespace {

using gt::Props;

// Fills a backup-index model with rows that point at files in a temporary folder, then compares
// the answer to each role with a resource picture, a fixed value or the file-system model's
// answer. A row carries its properties as text, while the status picture is worked out from the
// file's times when it is requested, so a test may change a file after filling the rows and expect
// another answer. A property's position in this list is its column number, which makes CPNT_STATUS
// column 1.
const QStringList kProps{"CPNT_DISP", "CPNT_STATUS", "SIZE_STR", "TYPE_STR"};
const QStringList kHeaders{"Name", "Status", "Size", "Type"};

QImage picture(const char* status) {
    return yb_gImage::reduced_image(QStringLiteral(":/images/cpnt_status_%1.png").arg(status), 10, 10);
}

// The later of the modification and creation times, as the file layer gives them.
long long local_time(const std::string& path) {
    // Zeroed so that the return value is defined even if the call fails: EXPECT only records the
    // failure, and ASSERT cannot be used in a function that returns a value.
    struct stat st {};
    EXPECT_EQ(0, NTstat(path.c_str(), &st, 1));
    return std::max<long long>(st.st_mtime, st.st_ctime);
}

// Sets the access and modification times to t but does not bring st_ctime to t, so local_time()
// can still give a later time than the one set here.
void set_mtime(const std::string& path, time_t t) {
    const struct utimbuf times{t, t};
    ASSERT_EQ(0, utime(path.c_str(), &times));
}

// Members are built in the order declared and destroyed in reverse: the checker needs a finished
// model, and the folder outlasts both.
class DbModel : public testing::Test {
protected:
    DbModel() : model(nullptr, nullptr, kProps, kHeaders), checker(&model) {}
    std::string make(const std::string& name) {
        kt::write_file(dir / name, "backed up");
        return dir / name;
    }
    // CPNT_TYPE must stay the first entry, because one test removes it with erase(begin()). The
    // file need not exist.
    Props row(const std::string& name, const char* modtime) {
        Props p{{"CPNT_TYPE", "F"}, {"CPNT_DISP", name}, {"CPNT_NAME", name}, {"CPNT_DIR", dir.path()},
                {"CPNT_STATUS", "st"}, {"SIZE_STR", "1 Ko"}};
        // A null modtime leaves the property out altogether, which is a different case from a
        // recorded "0".
        if (modtime) p.push_back({"MODTIME", modtime});
        return p;
    }
    // Returns the QVariant itself, so that a test can tell no answer from an answer holding a null
    // image.
    QVariant status(int r) { return model.index(r, 1).data(Qt::DecorationRole); }
    kt::TempDir dir;
    yb_gTreeModelDB model;
    gt::ModelChecker checker;
};

TEST_F(DbModel, StatusOfTheLocalFile) {
    const time_t now = time(nullptr);
    const std::string same = make("same.txt");
    const std::string older = make("older.txt");
    set_mtime(older, now - 7200);
    make("deleted.txt");
    make("untimed.txt");
    make("garbled.txt");
    const std::string same_time = std::to_string(local_time(same));
    const std::string later = std::to_string(now + 3600);
    const std::string old_time = std::to_string(now - 7200);
    // Past 2038: read as 64 bits, not wrapped onto the file's time.
    const std::string far = std::to_string(local_time(same) + (1LL << 32));
    // Rows 0 to 7 in the order checked below. The last one has no MODTIME, and its folder and name
    // together spell the path of the existing same.txt, so "unavailable" there comes from refusing
    // the name.
    gt::fill_rows(&model, {row("same.txt", same_time.c_str()), row("older.txt", later.c_str()),
                  row("deleted.txt", old_time.c_str()), row("untimed.txt", nullptr),
                  row("missing.txt", nullptr), row("garbled.txt", "x123"),
                  row("same.txt", far.c_str()),
                  {{"CPNT_TYPE", "F"}, {"CPNT_NAME", "../same.txt"}, {"CPNT_DIR", dir / "sub"}}});
    // Removed after the rows are filled: row 2 must notice the loss when its status is requested.
    ASSERT_EQ(0, NTunlink((dir / "deleted.txt").c_str(), 1));

    EXPECT_EQ(picture("unchanged"), status(0).value<QImage>());
    // Both of the file's times older than the recorded time: modified all the same.
    EXPECT_EQ(picture("modified"), status(1).value<QImage>());
    EXPECT_EQ(picture("unavailable"), status(2).value<QImage>());
    // No recorded time: nothing to compare with, unless the file is gone.
    for (int r : {3, 5}) {
        // Checked first because value<QImage>() gives a null image for an invalid QVariant too.
        ASSERT_TRUE(status(r).isValid()) << r;
        EXPECT_TRUE(status(r).value<QImage>().isNull()) << r;
    }
    EXPECT_EQ(picture("unavailable"), status(4).value<QImage>());
    EXPECT_EQ(picture("modified"), status(6).value<QImage>());
    // A name that climbs out of its folder is not looked at: not on this machine.
    EXPECT_EQ(picture("unavailable"), status(7).value<QImage>());
    for (int r = 0; r < 8; ++r) {
        const QImage image = status(r).value<QImage>();
        EXPECT_LE(image.width(), 10);
        EXPECT_LE(image.height(), 10);
    }
    // The status follows the file at each request.
    set_mtime(same, now + 100);
    // The file's later time is now about 100 seconds past the one recorded in row 0, and the row
    // itself was not touched.
    EXPECT_EQ(picture("modified"), status(0).value<QImage>());
}

// The modification time equals the recorded one, a day ago, but the creation time is about now.
// The later of the two counts, so the file differs from its record.
TEST_F(DbModel, CopyWithLaterCreationTimeIsModified) {
    const std::string copy = make("copy.txt");
    const time_t recorded = time(nullptr) - 86400;
    set_mtime(copy, recorded);
    struct stat st {};
    ASSERT_EQ(0, NTstat(copy.c_str(), &st, 1));
    // With equal times the later one would be the recorded time itself, and there would be nothing
    // to detect.
    if (st.st_ctime == st.st_mtime)
        GTEST_SKIP() << "this file system records no creation time";
    const std::string modtime = std::to_string(recorded);
    gt::fill_rows(&model, {row("copy.txt", modtime.c_str())});
    EXPECT_EQ(picture("modified"), status(0).value<QImage>());
}

TEST_F(DbModel, RowWithoutTypeShowsNothingAndIsLogged) {
    make("a.txt");
    Props p = row("a.txt", "0");
    p.erase(p.begin());
    gt::fill_rows(&model, {p});
    const int level = yb_log_getlevel();
    yb_log_setlevel(7);
    testing::internal::CaptureStderr();
    const QVariant answer = status(0);
    fflush(stderr);
    const std::string log = testing::internal::GetCapturedStderr();
    // Restored before the checks, so that a failing one cannot leave the raised level to other
    // tests.
    yb_log_setlevel(level);
    EXPECT_FALSE(answer.isValid());
    EXPECT_NE(std::string::npos, log.find("Can't get property CPNT_TYPE from pelem")) << log;
    EXPECT_NE(std::string::npos, log.find("CPNT_DISP")) << log;
}

TEST_F(DbModel, HeaderAndAlignments) {
    const int centred = int(Qt::AlignHCenter | Qt::AlignVCenter), left = int(Qt::AlignLeft | Qt::AlignVCenter);
    const QImage header(QStringLiteral(":/images/cpnt_status_header.png"));
    // Without this, a missing resource would let two null images compare as equal.
    ASSERT_FALSE(header.isNull());
    for (Qt::Orientation o : {Qt::Horizontal, Qt::Vertical}) {
        EXPECT_FALSE(model.headerData(1, o, Qt::DisplayRole).isValid());
        EXPECT_EQ(header, model.headerData(1, o, Qt::DecorationRole).value<QImage>());
        EXPECT_EQ(centred, model.headerData(1, o, Qt::TextAlignmentRole).toInt());
        EXPECT_EQ(left, model.headerData(2, o, Qt::TextAlignmentRole).toInt());
        EXPECT_EQ(left, model.headerData(0, o, Qt::TextAlignmentRole).toInt());
    }
    EXPECT_EQ("Name", model.headerData(0, Qt::Horizontal).toString().toStdString());

    make("a.txt");
    gt::fill_rows(&model, {row("a.txt", "0")});
    EXPECT_EQ(centred, model.index(0, 1).data(Qt::TextAlignmentRole).toInt());
    EXPECT_EQ(left, model.index(0, 2).data(Qt::TextAlignmentRole).toInt());
    EXPECT_FALSE(model.index(0, 0).data(Qt::TextAlignmentRole).isValid());
    // The text of the status cell is its property's, as in every tree model.
    EXPECT_EQ("st", model.index(0, 1).data().toString().toStdString());
}

TEST_F(DbModel, OtherColumnsAsTheFileSystemModel) {
    QImage photo(64, 48, QImage::Format_ARGB32);
    photo.fill(QColor(20, 160, 60));
    ASSERT_TRUE(photo.save(QString::fromStdString(dir / "p.png")));
    make("a.txt");
    // Same columns and same rows as the model under test, so any difference in the answers comes
    // from the model class.
    yb_gTreeModelFS fs(nullptr, nullptr, kProps, kHeaders);
    const std::vector<Props> rows{row("a.txt", "0"), row("p.png", "0"),
                                  {{"CPNT_TYPE", "D"}, {"CPNT_NAME", "sub"}, {"CPNT_DIR", dir.path()}}};
    gt::fill_rows(&model, rows);
    gt::fill_rows(&fs, rows);
    for (yb_gTreeModel* m : {static_cast<yb_gTreeModel*>(&model), static_cast<yb_gTreeModel*>(&fs)}) {
        m->set_display_image(true);
        m->set_image_size(60, 60);
    }
    for (int r = 0; r < 3; ++r)
        for (int c : {0, 2, 3}) {
            SCOPED_TRACE(testing::Message() << r << "," << c);
            const QVariant ours = model.index(r, c).data(Qt::DecorationRole);
            const QVariant theirs = fs.index(r, c).data(Qt::DecorationRole);
            EXPECT_EQ(theirs.isValid(), ours.isValid());
            EXPECT_EQ(theirs.value<QImage>(), ours.value<QImage>());
            EXPECT_EQ(fs.index(r, c).data(), model.index(r, c).data());
            EXPECT_EQ(fs.index(r, c).data(YB_ROLE_CURSOR), model.index(r, c).data(YB_ROLE_CURSOR));
        }
    // The picture row asked its thumbnail as the file-system model does.
    EXPECT_TRUE(model.index(1, 0).data(YB_ROLE_IMAGE_PENDING).toBool());
}

}  // namespace
