// The progress bar and the loading widget: names, policies and hints; frames shrunk to the
// default image's size and centred; a null default shows frames at their own size; a resize
// shrinks the default image for good; what is shown before the first frame, after a stop and
// after a restart; the real animation worker feeding the widget.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QTest>

#include "guitest.h"
#include "widgettest.h"
#include "yb_gLoading.h"
#include "yb_gProgressBar.h"

namespace {

QImage plain(int w, int h, QColor colour) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

const QColor kDefault(10, 200, 10);
const QColor kFrame(200, 10, 10);

// The rectangle of the grab's pixels of that colour; empty when none.
QRect painted(QWidget& w, QColor colour) {
    const QImage shot = w.grab().toImage();
    QRect r;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (shot.pixelColor(x, y).rgb() == colour.rgb()) r |= QRect(x, y, 1, 1);
    return r;
}

TEST(ProgressBar, RangeNamePoliciesAndValue) {
    wt::Host host;
    yb_gProgressBar bar(&host, QStringLiteral("ppb"), 5, 50);
    EXPECT_EQ("p_ppb", bar.objectName().toStdString());
    EXPECT_EQ(Qt::StrongFocus, bar.focusPolicy());
    EXPECT_EQ(QSizePolicy::MinimumExpanding, bar.sizePolicy().horizontalPolicy());
    EXPECT_EQ(QSizePolicy::MinimumExpanding, bar.sizePolicy().verticalPolicy());
    bar.setval(20);
    EXPECT_EQ(20, bar.value());
    EXPECT_EQ(5, bar.minimum());
    EXPECT_EQ(50, bar.maximum());
    EXPECT_EQ(nullptr, bar.getParentPage());
    EXPECT_TRUE(host.seen.empty());
    yb_gProgressBar busy(nullptr, QStringLiteral("busy"), 0, 0);
    EXPECT_EQ("busy", busy.objectName().toStdString());
    busy.setval(7);
    EXPECT_EQ(0, busy.maximum());
}

TEST(LoadingWidget, HintsAndNames) {
    wt::Host host;
    yb_gLoading loading(&host, QStringLiteral("running"), plain(16, 24, kDefault));
    EXPECT_EQ("p_running", loading.objectName().toStdString());
    EXPECT_EQ(QSize(16, 24), loading.sizeHint());
    EXPECT_EQ(QSize(10, 10), loading.minimumSizeHint());
    yb_gLoading empty(nullptr, QStringLiteral("empty"), QImage());
    EXPECT_EQ(QSize(10, 10), empty.sizeHint());
    EXPECT_TRUE(empty.set_default_image(plain(4, 30, kDefault)));
    EXPECT_EQ(QSize(10, 30), empty.sizeHint());
}

TEST(LoadingWidget, FramesShrunkToTheDefaultAndCentred) {
    struct Case {
        QImage default_image;
        QRect frame;  // where the 30 x 30 frame shows in a 40 x 40 widget
    } cases[] = {
        {plain(16, 16, kDefault), QRect(12, 12, 16, 16)},
        {QImage(), QRect(5, 5, 30, 30)},
    };
    for (const Case& c : cases) {
        yb_gLoading loading(nullptr, QStringLiteral("running"), c.default_image);
        loading.resize(40, 40);
        loading.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&loading));
        if (!c.default_image.isNull()) {
            EXPECT_EQ(QRect(12, 12, 16, 16), painted(loading, kDefault));
        }
        // Loading, before any frame: blank.
        ASSERT_TRUE(loading.set_loading());
        loading.update_loading_image(QImage());  // ignored
        EXPECT_TRUE(painted(loading, kDefault).isEmpty());
        EXPECT_TRUE(painted(loading, kFrame).isEmpty());
        loading.update_loading_image(plain(30, 30, kFrame));
        EXPECT_EQ(c.frame, painted(loading, kFrame));
        // Stopped: the default again; a frame arriving now shows only after the next start.
        ASSERT_TRUE(loading.unset_loading());
        loading.update_loading_image(plain(30, 30, QColor(10, 10, 200)));
        EXPECT_TRUE(painted(loading, kFrame).isEmpty());
        if (!c.default_image.isNull()) {
            EXPECT_EQ(QRect(12, 12, 16, 16), painted(loading, kDefault));
        }
        ASSERT_TRUE(loading.set_loading());
        EXPECT_EQ(c.frame, painted(loading, QColor(10, 10, 200)));
        loading.unset_loading();
    }
}

TEST(LoadingWidget, ResizeShrinksTheDefaultForGood) {
    yb_gLoading loading(nullptr, QStringLiteral("running"), plain(32, 32, kDefault));
    loading.resize(20, 12);
    loading.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&loading));
    EXPECT_EQ(QRect(4, 0, 12, 12), painted(loading, kDefault));
    loading.resize(60, 40);
    QCoreApplication::processEvents();
    EXPECT_EQ(QRect(24, 14, 12, 12), painted(loading, kDefault));
    EXPECT_EQ(QSize(12, 12), loading.sizeHint());
}

TEST(LoadingWidget, AnimatedByItsWorker) {
    // The worker's frames (30 x 30) shrunk to a 16 x 16 default.
    yb_gLoading loading(nullptr, QStringLiteral("running"), plain(16, 16, kDefault));
    loading.resize(40, 40);
    loading.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&loading));
    const QColor ground = loading.grab().toImage().pixelColor(0, 0);
    ASSERT_TRUE(loading.set_loading());
    // The default gives way to the frames, drawn within the default's box.
    auto drawn = [&] {
        const QImage shot = loading.grab().toImage();
        QRect r;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (shot.pixelColor(x, y).rgb() != ground.rgb()) r |= QRect(x, y, 1, 1);
        return r;
    };
    EXPECT_TRUE(gt::wait_until(
        [&] { return painted(loading, kDefault).isEmpty() && !drawn().isEmpty(); }));
    const QRect frame = drawn();
    EXPECT_TRUE(QRect(12, 12, 16, 16).contains(frame)) << frame.x() << "," << frame.y();
    ASSERT_TRUE(loading.unset_loading());
    EXPECT_EQ(QRect(12, 12, 16, 16), painted(loading, kDefault));
}

TEST(LoadingWidget, StopBeforeAnyStartMakesTheWorker) {
    yb_gLoading loading(nullptr, QStringLiteral("running"), QImage());
    EXPECT_TRUE(loading.unset_loading());
    EXPECT_NE(nullptr, loading.findChild<QThread*>(QStringLiteral("running_threadLoaing")));
}

}  // namespace
