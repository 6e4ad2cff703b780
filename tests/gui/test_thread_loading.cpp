// The busy-animation worker: frames 2 to 8 and round again, each the bundled picture fitted into
// 30 x 30; nothing after a stop but a frame already on its way; a restart goes on from the next
// frame; one timer chain however often it is started.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QImage>
#include <QObject>

#include <vector>

#include "guitest.h"
#include "yb_gLoadingHost.h"
#include "yb_gThreadLoading.h"

namespace {

// The owner of a loading thread: records the frames it is handed.
class FrameSink : public QObject, public yb_gLoadingHost {
    Q_OBJECT
public:
    std::vector<QImage> frames;
public Q_SLOTS:
    void update_loading_image(const QImage& image) override { frames.push_back(image); }
};

// The number of the bundled frame the image shows; 0 for none.
int frame_of(const QImage& image) {
    if (image.isNull()) return 0;
    const QImage shown = image.convertToFormat(QImage::Format_ARGB32);
    for (int n = 1; n <= 8; ++n) {
        const QImage reference(QStringLiteral(":images/loading_%1.png").arg(n));
        if (reference.convertToFormat(QImage::Format_ARGB32) == shown) return n;
    }
    return 0;
}

// Runs the event loop for ms milliseconds.
void spin(int ms) {
    QElapsedTimer t;
    t.start();
    gt::wait_until([&] { return t.elapsed() >= ms; }, ms + 1000);
}

TEST(LoadingThread, FramesInALoopAndFitted) {
    FrameSink owner;
    owner.setObjectName(QStringLiteral("wait"));
    auto* thread =
        new yb_gThreadLoading(&owner, QStringLiteral("threadLoaing"), QStringLiteral("Loading"));
    EXPECT_EQ("wait_threadLoaing", thread->objectName().toStdString());
    EXPECT_EQ("Loading", thread->loading_text().toStdString());
    // Idle: nothing comes.
    spin(200);
    EXPECT_TRUE(owner.frames.empty());
    Q_EMIT thread->loadingStart();
    ASSERT_TRUE(gt::wait_until([&] { return owner.frames.size() >= 8; }));
    const int expected[] = {2, 3, 4, 5, 6, 7, 8, 2};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(expected[i], frame_of(owner.frames[i])) << i;
    for (const QImage& frame : owner.frames) EXPECT_EQ(QSize(30, 30), frame.size());

    // After a stop at most the frame already on its way arrives.
    Q_EMIT thread->loadingStop();
    const size_t at_stop = owner.frames.size();
    spin(500);
    EXPECT_LE(owner.frames.size(), at_stop + 1);
    const int last = frame_of(owner.frames.back());

    // A restart goes on with the frame after the last one sent.
    const size_t before = owner.frames.size();
    thread->loading_start();
    ASSERT_TRUE(gt::wait_until([&] { return owner.frames.size() > before; }));
    EXPECT_EQ(last == 8 ? 2 : last + 1, frame_of(owner.frames[before]));
    delete thread;  // while animating: returns after the current frame
}

TEST(LoadingThread, RepeatedStartsKeepOneTimerChain) {
    FrameSink owner;
    auto* thread = new yb_gThreadLoading(&owner, QStringLiteral("threadLoaing"), QString());
    // Six starts (with stops between) 40 ms apart, then one second of animation. One chain
    // ticks about every 150 ms: some 8 ticks plus one wake-up per start. A chain per start
    // would give about six times the ticks. Late timers only lower the count.
    for (int i = 0; i < 6; ++i) {
        thread->loading_start();
        spin(20);
        thread->loading_stop();
        spin(20);
    }
    thread->loading_start();
    spin(1000);
    thread->loading_stop();
    EXPECT_GE(owner.frames.size(), 2u);
    EXPECT_LE(owner.frames.size(), 22u);
    delete thread;
}

TEST(LoadingThread, DestroyedWhileIdle) {
    FrameSink owner;
    delete new yb_gThreadLoading(&owner, QStringLiteral("threadLoaing"), QString());
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(owner.frames.empty());
}

}  // namespace

#include "test_thread_loading.moc"
