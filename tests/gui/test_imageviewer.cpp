// The image viewer inside a recording parent "B": its widget tree, the buffer of loaded
// pictures (real PNG files read by the buffer model's loader thread), the information strip,
// failed and withdrawn loads, zoom, wheel, rotation, the player buttons, the double click, the
// first-show size and the mask mode.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QStackedLayout>
#include <QStandardItem>
#include <QThread>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "qtsupport.h"
#include "testsupport.h"
#include "widgettest.h"
#include "yb_gApplication.h"
#include "yb_gDrawnZone.h"
#include "yb_gDateTime.h"
#include "yb_gImageViewer.h"
#include "yb_gLabel.h"
#include "yb_gToolBar.h"
#include "yb_gToolButton.h"
#include "yb_gTreeModelFS.h"
#include "yb_handles.h"
#include "yb_list.h"

namespace {

constexpr int kWaitMs = 10000;

// A record of a file as the browsers pass it; a property given as nullptr is left out.
struct Record {
    yb_list_ptr list{yb_list_newlist()};
    yb_elem* elem = yb_list_addelem(list.get(), nullptr);
    Record(const std::string& dir, const char* name, const char* type = "F",
           const char* size = "1234", const char* mtime = "1700000000") {
        yb_list_addprop(elem, "CPNT_DIR", dir.c_str());
        if (name) yb_list_addprop(elem, "CPNT_NAME", name);
        if (type) yb_list_addprop(elem, "CPNT_TYPE", type);
        if (size) yb_list_addprop(elem, "CPNT_SIZE", size);
        if (mtime) yb_list_addprop(elem, "CPNT_MTIME", mtime);
    }
};

class Viewer : public ::testing::Test {
protected:
    void SetUp() override {
        host = std::make_unique<wt::Host>(QStringLiteral("B"));
        auto* layout = new QVBoxLayout(host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        v = new yb_gImageViewer(host.get(), QStringLiteral("piv_viewer"), 1);
        layout->addWidget(v);
        host->resize(640, 480);
    }

    void show() {
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    }

    // A w x h PNG: top half top, bottom half bottom.
    std::string png(const char* name, int w, int h, QColor top = Qt::red,
                    QColor bottom = Qt::blue) {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(bottom);
        for (int y = 0; y < h / 2; ++y)
            for (int x = 0; x < w; ++x) image.setPixelColor(x, y, top);
        const std::string path = dir / name;
        EXPECT_TRUE(image.save(QString::fromStdString(path), "PNG"));
        return path;
    }

    // Shows a file of dir and waits until its load has ended.
    bool show_loaded(const char* name) {
        Record r(dir.path(), name);
        if (!v->display_image(r.elem)) return false;
        return QTest::qWaitFor([this] { return !v->is_loading; }, kWaitMs);
    }

    QString key(const char* name) const { return QString::fromStdString(dir / name); }

    kt::TempDir dir;
    std::unique_ptr<wt::Host> host;
    yb_gImageViewer* v = nullptr;
};

std::vector<std::string> tree(const QObject* root) {
    std::vector<std::string> out;
    for (const QObject* o : root->findChildren<QObject*>())
        out.push_back(std::string(o->metaObject()->className()) + " " +
                      o->objectName().toStdString());
    return out;
}

TEST(ViewerTree, NamesAndModes) {
    wt::Host b(QStringLiteral("B"));
    yb_gImageViewer v1(&b, QStringLiteral("piv_viewer"), 1);
    EXPECT_EQ(v1.objectName(), QStringLiteral("B_piv_viewer"));
    auto* first = b.findChild<yb_gToolButton*>(QStringLiteral("B_piv_viewer_ptb_toolbar_ptb_first"));
    EXPECT_EQ(first, v1.ptb_first);
    EXPECT_EQ(b.findChild<yb_gLabel*>(QStringLiteral("B_piv_viewer_pf_viewer_pl_image")),
              v1.pl_image);
    const auto spacers = b.findChildren<yb_gLabel*>(QStringLiteral("B_piv_viewer_space"));
    ASSERT_EQ(spacers.size(), 2);
    EXPECT_EQ(spacers[0]->parent(), v1.ptb_toolbar);
    EXPECT_EQ(v1.buffer_model->parent(), &v1);
    EXPECT_EQ(first->font().pointSize(), 8);
    EXPECT_EQ(first->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    EXPECT_FALSE(first->icon().isNull());
    EXPECT_FALSE(v1.ptb_close->icon().isNull());
    EXPECT_EQ(v1.pw_infozone->maximumHeight(),
              QFontMetrics(v1.pl_iz_size->font()).height() + 4);
    EXPECT_EQ(v1.buffer_model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("name"));

    // Mode 1 (the browser's) and mode 0 (the pages') build the same viewer.
    wt::Host c(QStringLiteral("B"));
    yb_gImageViewer v0(&c, QStringLiteral("piv_viewer"), 0);
    EXPECT_EQ(tree(&b), tree(&c));

    // Without a parent: the name alone, and the children's names from it.
    yb_gImageViewer alone(nullptr, QStringLiteral("V"), 0);
    EXPECT_EQ(alone.ptb_first->objectName(), QStringLiteral("V_ptb_toolbar_ptb_first"));

    // Before any show: no size asked, the box is the screen's available area, nothing loads.
    EXPECT_EQ(v1.sizeHint(), QSize(0, 0));
    EXPECT_EQ(v1.minimumSizeHint(), QSize(0, 0));
    EXPECT_EQ(v1.image_size, QGuiApplication::primaryScreen()->availableGeometry().size());
    EXPECT_FALSE(v1.is_loading);
    EXPECT_FALSE(v1.current_index.isValid());
}

TEST_F(Viewer, FirstShowOncePerProcess) {
    show();
    const QSize area(v->width(), v->height() - v->ptb_toolbar->height() - v->pw_infozone->height());
    EXPECT_EQ(v->first_show_size, area);
    EXPECT_EQ(v->sizeHint(), area);
    EXPECT_EQ(v->minimumSizeHint(), area);
    EXPECT_EQ(v->image_size, area);  // best size

    // A second viewer's first show measures nothing and keeps its box.
    wt::Host other(QStringLiteral("C"));
    auto* layout = new QVBoxLayout(&other);
    auto* second = new yb_gImageViewer(&other, QStringLiteral("piv"), 0);
    layout->addWidget(second);
    const QSize box = second->image_size;
    other.resize(300, 300);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    EXPECT_EQ(second->sizeHint(), QSize(0, 0));
    EXPECT_EQ(second->image_size, box);
    EXPECT_EQ(v->first_show_size, area);
}

TEST_F(Viewer, BufferKeepsTheLastFourFirstInFirstOut) {
    show();
    const char* names[] = {"p1.png", "p2.png", "p3.png", "p4.png", "p5.png"};
    for (const char* n : names) png(n, 40, 30);
    for (const char* n : names) ASSERT_TRUE(show_loaded(n)) << n;
    EXPECT_EQ(v->buffer_files,
              QStringList({key("p2.png"), key("p3.png"), key("p4.png"), key("p5.png")}));
    EXPECT_EQ(v->buffer_model->rowCount(), 4);
    EXPECT_FALSE(v->buffer_model->index_from_elem_property(QModelIndex(), "CPNT_NAME", "p1.png")
                     .isValid());

    // A buffered picture: no animation, no new row, the order kept.
    Record p3(dir.path(), "p3.png");
    ASSERT_TRUE(v->display_image(p3.elem));
    EXPECT_FALSE(v->is_loading);
    EXPECT_EQ(v->buffer_model->rowCount(), 4);
    EXPECT_EQ(v->buffer_files.at(1), key("p3.png"));
    EXPECT_EQ(v->current_index, v->buffer_indexes.at(1));
    EXPECT_EQ(v->pl_iz_filename->text(), QStringLiteral("p3.png"));
    EXPECT_EQ(v->pl_iz_pixels->text(), QStringLiteral("40x30"));

    // The evicted one loads anew, at the top of the model; the oldest entry goes.
    Record p1(dir.path(), "p1.png");
    ASSERT_TRUE(v->display_image(p1.elem));
    EXPECT_TRUE(v->is_loading);
    EXPECT_TRUE(QTest::qWaitFor([this] { return !v->is_loading; }, kWaitMs));
    EXPECT_EQ(v->buffer_files,
              QStringList({key("p3.png"), key("p4.png"), key("p5.png"), key("p1.png")}));
    EXPECT_EQ(v->current_index.row(), 0);
    EXPECT_FALSE(v->image.isNull());
}

TEST_F(Viewer, StripShowsTheRecord) {
    show();
    png("a.png", 64, 48);
    // The first display knows no pixel size yet; the refresh after the load shows it.
    Record a(dir.path(), "a.png", "F", "2048", "1700000000");
    ASSERT_TRUE(v->display_image(a.elem));
    EXPECT_TRUE(v->is_loading);
    EXPECT_TRUE(v->pl_iz_pixels->isHidden());
    EXPECT_FALSE(v->pl_iz_filename->isHidden());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !v->is_loading; }, kWaitMs));
    EXPECT_FALSE(v->pl_iz_pixels->isHidden());
    EXPECT_EQ(v->pl_iz_pixels->text(), QStringLiteral("64x48"));
    EXPECT_EQ(v->pl_iz_size->text(), QStringLiteral("2 Ko"));
    // The date in the interface's words, whole (no seconds to cut).
    EXPECT_EQ(v->pl_iz_modtime->text(), yb_gDateTime::interface_date(1700000000));
    // Each text of the strip gets its width: the date with its hour was cut at 80 pixels.
    QCoreApplication::processEvents();
    for (QLabel* label : {v->pl_iz_filename, v->pl_iz_modtime, v->pl_iz_size, v->pl_iz_pixels}) {
        SCOPED_TRACE(label->objectName().toStdString());
        EXPECT_GE(label->width(), label->minimumSizeHint().width()) << label->text().toStdString();
    }

    // Size and time as 64-bit values (5 GiB; a time past 2106), "0" or missing hides them.
    struct Case {
        const char* name;
        const char* size;
        const char* mtime;
        const char* size_text;  // nullptr: hidden
        qint64 time;            // 0: hidden
    } cases[] = {
        {"big.png", "5368709120", "4294967396", "5 Go", 4294967396LL},
        {"zero.png", "0", "0", nullptr, 0},
        {"none.png", nullptr, nullptr, nullptr, 0},
        {"<b>bold.png", "100", nullptr, "1 Ko", 0},
    };
    for (const Case& c : cases) {
        png(c.name, 10, 10);
        Record r(dir.path(), c.name, "F", c.size, c.mtime);
        ASSERT_TRUE(v->display_image(r.elem)) << c.name;
        EXPECT_FALSE(v->pl_iz_filename->isHidden()) << c.name;
        EXPECT_EQ(v->pl_iz_filename->text(), QString::fromUtf8(c.name));
        EXPECT_EQ(v->pl_iz_filename->textFormat(), Qt::PlainText);
        EXPECT_EQ(v->pl_iz_size->isHidden(), c.size_text == nullptr) << c.name;
        if (c.size_text) {
            EXPECT_EQ(v->pl_iz_size->text(), QString::fromUtf8(c.size_text));
        }
        EXPECT_EQ(v->pl_iz_modtime->isHidden(), c.time == 0) << c.name;
        if (c.time) {
            EXPECT_EQ(v->pl_iz_modtime->text(), yb_gDateTime::interface_date(c.time));
        }
        ASSERT_TRUE(QTest::qWaitFor([this] { return !v->is_loading; }, kWaitMs)) << c.name;
    }
}

TEST_F(Viewer, FailuresKeepThePreviousPicture) {
    show();
    png("a.png", 50, 40);
    ASSERT_TRUE(show_loaded("a.png"));
    const QImage before = v->image;
    const QPersistentModelIndex current = v->current_index;
    ASSERT_FALSE(before.isNull());

    // No name, or a path the join refuses: false at once, nothing else changes.
    Record nameless(dir.path(), nullptr);
    Record dotdot(dir.path(), "..");
    for (Record* r : {&nameless, &dotdot}) {
        EXPECT_FALSE(v->display_image(r->elem));
        EXPECT_FALSE(v->is_loading);
        EXPECT_EQ(v->current_index, current);
        EXPECT_EQ(v->image, before);
        EXPECT_EQ(v->buffer_files.size(), 1);
    }

    // A folder's record queues nothing: no animation left running.
    Record folder(dir.path(), "sub", "D");
    EXPECT_TRUE(v->display_image(folder.elem));
    EXPECT_FALSE(v->is_loading);
    EXPECT_EQ(v->pl_iz_filename->text(), QStringLiteral("sub"));

    // Bytes that decode to nothing: the load is withdrawn, the animation stops, the entry
    // leaves the buffer; the picture stays, the strip names the new file.
    kt::write_file(dir / "x.png", std::string(300, '\x5a'));
    Record broken(dir.path(), "x.png");
    EXPECT_TRUE(v->display_image(broken.elem));
    EXPECT_TRUE(v->is_loading);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !v->is_loading; }, kWaitMs));
    EXPECT_FALSE(v->buffer_files.contains(key("x.png")));
    EXPECT_EQ(v->pl_iz_filename->text(), QStringLiteral("x.png"));
    const auto premultiplied = QImage::Format_ARGB32_Premultiplied;
    EXPECT_EQ(v->pl_image->pixmap().toImage().convertToFormat(premultiplied),
              before.convertToFormat(premultiplied));
    EXPECT_EQ(v->stack_layout->currentWidget(), v->pl_image);
}

TEST_F(Viewer, ClearWhileLoadingIgnoresTheLateAnswer) {
    show();
    png("a.png", 50, 40);
    png("b.png", 900, 700);
    ASSERT_TRUE(show_loaded("a.png"));
    const QImage before = v->image;
    Record b(dir.path(), "b.png");
    ASSERT_TRUE(v->display_image(b.elem));
    ASSERT_TRUE(v->is_loading);
    EXPECT_TRUE(v->clear());
    EXPECT_FALSE(v->is_loading);
    EXPECT_TRUE(v->buffer_files.isEmpty());
    EXPECT_TRUE(v->buffer_indexes.isEmpty());
    EXPECT_EQ(v->buffer_model->rowCount(), 0);
    EXPECT_FALSE(v->current_index.isValid());
    EXPECT_EQ(v->pl_iz_filename->text(), QStringLiteral("b.png"));
    // Then a file that decodes to nothing: its failure comes from the one loader, after any
    // answer to b's load that was already on its way. Once it has come, b's answer has been
    // delivered too, and the picture must still be a's.
    kt::write_file(dir / "x.png", std::string(300, '\x5a'));
    Record broken(dir.path(), "x.png");
    ASSERT_TRUE(v->display_image(broken.elem));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !v->is_loading; }, kWaitMs));
    EXPECT_EQ(v->image, before);
    EXPECT_FALSE(v->buffer_files.contains(key("b.png")));
    // The file shows again through a new load.
    ASSERT_TRUE(show_loaded("b.png"));
    EXPECT_EQ(v->buffer_files, QStringList({key("b.png")}));
}

TEST_F(Viewer, ZoomSteps) {
    show();
    const QSize area = v->image_area();
    ASSERT_TRUE(v->set_image_size(105, 75));
    EXPECT_EQ(v->pf_viewer->minimumSize(), QSize(105, 75));
    EXPECT_EQ(v->pf_viewer->maximumSize(), QSize(105, 75));
    EXPECT_EQ(v->buffer_model->image_size, QSize(105, 75));
    v->set_image_zoom_out(10);  // 95 x 68 is below the floor
    EXPECT_EQ(v->image_size, QSize(100, 70));
    v->set_image_zoom_out(10);
    EXPECT_EQ(v->image_size, QSize(100, 70));
    v->set_image_zoom_in(10);
    EXPECT_EQ(v->image_size, QSize(110, 77));

    // Past the area in one dimension only: the whole area in both.
    ASSERT_TRUE(v->set_image_size(area.width() - 5, 100));
    v->set_image_zoom_in(10);
    EXPECT_EQ(v->image_size, area);

    EXPECT_FALSE(v->set_image_size(0, 50));
    EXPECT_FALSE(v->set_image_size(50, 0));
    EXPECT_EQ(v->image_size, area);
    v->set_image_size(200, 150);
    v->set_image_best_size();
    EXPECT_EQ(v->image_size, area);
}

TEST_F(Viewer, WheelZoomsOutsideTheBars) {
    show();
    ASSERT_TRUE(v->set_image_size(300, 200));
    auto wheel = [this](QPoint at, int delta) {
        QWheelEvent e(at, v->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(v, &e);
        return e.isAccepted();
    };
    const QPoint middle = v->pf_viewer->geometry().center();
    EXPECT_TRUE(wheel(middle, 0));  // no delta counts as zooming out
    EXPECT_EQ(v->image_size, QSize(270, 180));
    EXPECT_TRUE(wheel(middle, 1200));  // one step, whatever the delta
    EXPECT_EQ(v->image_size, QSize(297, 198));
    for (const QRect bar : {v->ptb_toolbar->geometry(), v->pw_infozone->geometry()}) {
        EXPECT_FALSE(wheel(bar.center(), -120));
        EXPECT_EQ(v->image_size, QSize(297, 198));
    }
}

// Whether the first pure red or blue pixel down the middle column of the shown label is red.
bool red_on_top(QLabel* label) {
    const QImage shot = label->grab().toImage();
    const int x = shot.width() / 2;
    for (int y = 0; y < shot.height(); ++y) {
        const QColor c = shot.pixelColor(x, y);
        if (c == QColor(Qt::red)) return true;
        if (c == QColor(Qt::blue)) return false;
    }
    ADD_FAILURE() << "no picture in the label";
    return false;
}

TEST_F(Viewer, RotationLastsUntilTheNextRefresh) {
    show();
    ASSERT_TRUE(v->set_image_size(300, 200));
    png("r.png", 120, 80);
    ASSERT_TRUE(show_loaded("r.png"));
    EXPECT_TRUE(QTest::qWaitFor([this] { return red_on_top(v->pl_image); }, kWaitMs));
    QTest::mouseClick(v->ptb_rotate_left, Qt::LeftButton);
    QTest::mouseClick(v->ptb_rotate_left, Qt::LeftButton);
    EXPECT_FALSE(red_on_top(v->pl_image));
    EXPECT_TRUE(host->seen.empty());
    QTest::mouseClick(v->ptb_zoom_out, Qt::LeftButton);
    EXPECT_EQ(v->image_size, QSize(270, 180));
    EXPECT_TRUE(red_on_top(v->pl_image));
}

TEST_F(Viewer, PlayerButtonsReachTheParent) {
    show();
    struct {
        yb_gToolButton* button;
        int code;
    } cases[] = {{v->ptb_left, IMAGEVIEWER_LCK},  {v->ptb_right, IMAGEVIEWER_RCK},
                 {v->ptb_first, IMAGEVIEWER_FCK}, {v->ptb_last, IMAGEVIEWER_ECK},
                 {v->ptb_close, PANEL_CLOSE}};
    for (const auto& c : cases) {
        host->seen.clear();
        QTest::mouseClick(c.button, Qt::LeftButton);
        ASSERT_EQ(host->seen.size(), 1u) << c.code;
        EXPECT_EQ(host->seen[0], wt::flag(c.code, v, false, 0));
    }
    EXPECT_TRUE(v->isVisible());  // the parent decides

    // A button that is not one of the viewer's, and another code from one of its own, go on up.
    host->seen.clear();
    auto* foreign = new yb_gToolButton(v->ptb_toolbar, QStringLiteral("other"), QString(),
                                       QStringLiteral("Other"));
    v->ptb_toolbar->addWidget(foreign);
    QTest::mouseClick(foreign, Qt::LeftButton);
    yb_gEvent other_code(YB_GEVENT_GUI, v->ptb_best, nullptr, ACTION_CK);
    yb_gApplication::sendEvent(v->ptb_toolbar, &other_code);
    ASSERT_EQ(host->seen.size(), 2u);
    EXPECT_EQ(host->seen[0].code, PUSHBUTTON_CK);
    EXPECT_EQ(host->seen[0].sender, foreign);
    EXPECT_EQ(host->seen[1], wt::none(ACTION_CK, v->ptb_best));
}

TEST_F(Viewer, DoubleClickOnThePictureCloses) {
    show();
    ASSERT_TRUE(v->set_image_size(200, 150));
    // The frame stands well inside the viewer once the layout has placed it.
    ASSERT_TRUE(QTest::qWaitFor([this] { return v->pl_image->mapTo(v, QPoint(0, 0)).x() > 60; },
                                kWaitMs));
    const QRect shown(v->pl_image->mapTo(v, QPoint(0, 0)), v->pl_image->size());
    QTest::mouseDClick(v, Qt::LeftButton, Qt::NoModifier, shown.center());
    ASSERT_EQ(host->seen.size(), 1u);
    EXPECT_EQ(host->seen[0], wt::flag(PANEL_CLOSE, v, false, 0));
    // Beside the picture, at the label's own coordinates taken as the viewer's: nothing.
    host->seen.clear();
    QTest::mouseDClick(v, Qt::LeftButton, Qt::NoModifier,
                       QPoint(shown.width() / 2, v->ptb_toolbar->height() + 10));
    EXPECT_TRUE(host->seen.empty());
}

TEST_F(Viewer, MaskKeepsTheFrameAndPrevNext) {
    show();
    ASSERT_TRUE(v->set_image_size(200, 150));
    EXPECT_TRUE(v->set_viewer_mask(true));
    host->resize(660, 500);
    gt::settle();  // the new size laid out, the mask applied to the new places
    auto in_viewer = [this](QWidget* w) { return QRect(w->mapTo(v, QPoint(0, 0)), w->size()); };
    QRegion expected(in_viewer(v->pf_viewer));
    expected += in_viewer(v->ptb_left);
    expected += in_viewer(v->ptb_right);
    EXPECT_EQ(v->mask(), expected);
    EXPECT_FALSE(v->mask().contains(in_viewer(v->ptb_close).center()));
    // Leaving mask mode stops the re-application; the mask in place stays.
    v->set_viewer_mask(false);
    EXPECT_EQ(v->mask(), expected);
}

TEST_F(Viewer, DestroyedWhileLoading) {
    show();
    png("a.png", 800, 600);
    png("b.png", 800, 600);
    Record a(dir.path(), "a.png"), b(dir.path(), "b.png");
    ASSERT_TRUE(v->display_image(a.elem));
    ASSERT_TRUE(v->display_image(b.elem));
    // The loaders end on their own after the viewer has gone: wait until each has, so that
    // whatever it posted before its end has been delivered (to nobody).
    std::vector<QPointer<QThread>> loaders;
    for (QThread* t : v->findChildren<QThread*>()) loaders.emplace_back(t);
    ASSERT_FALSE(loaders.empty());
    delete v;
    v = nullptr;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return std::all_of(loaders.begin(), loaders.end(), [](auto& t) { return !t; }); },
        kWaitMs));
}

}  // namespace
