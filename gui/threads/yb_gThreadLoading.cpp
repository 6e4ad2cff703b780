/*
 * Plays the busy animation with two threads: a single-shot timer in the owner's thread sets the
 * pace, and the loop in run decodes and emits one frame for each wake-up it catches. The two sides
 * meet in active and keep_running, which change under mutex, while frame, cache and reader are
 * used by run alone. The signals loadingStart and loadingStop lead to the slots that flip active;
 * the destructor clears keep_running and then joins the thread.
 */
#include "yb_gThreadLoading.h"

#include <QMutexLocker>

#include "yb_gConnectRole.h"
#include "yb_gImage.h"
#include "yb_gLoadingHost.h"
#include "yb_log.h"

namespace {
constexpr int kFirstFrame = 2;
constexpr int kLastFrame = 8;
constexpr int kFirstTickMs = 10;
constexpr int kTickMs = 150;
}  // namespace

yb_gThreadLoading::yb_gThreadLoading(QObject* parent, const QString& name, const QString& text_)
    : yb_gThread(parent, name), text(text_) {
    YB_LOG_AS("yb_gThreadLoading::yb_gThreadLoading", 7, "Entering");
    tick.setSingleShot(true);
    connect(&tick, &QTimer::timeout, this, &yb_gThreadLoading::wake_me_up);
    connect(this, &yb_gThreadLoading::loadingStart, this, &yb_gThreadLoading::loading_start);
    connect(this, &yb_gThreadLoading::loadingStop, this, &yb_gThreadLoading::loading_stop);
    // Queued into the owner's thread: the frames are made in this one.
    yb_gConnectRole(this, &yb_gThreadLoading::loadingUpdate, parent,
                    &yb_gLoadingHost::update_loading_image);
    // Started last, because run may begin before this constructor returns and needs the members
    // and connections in place.
    start(QThread::InheritPriority);
    YB_LOG_AS("yb_gThreadLoading::yb_gThreadLoading", 7, "Exiting");
}

yb_gThreadLoading::~yb_gThreadLoading() {
    YB_LOG_AS("yb_gThreadLoading::~yb_gThreadLoading", 7, "Entering");
    {
        QMutexLocker lock(&mutex);
        active = 0;
        keep_running = false;
        wake.wakeAll();
    }
    // The lock is released by now: the worker must take mutex again to leave its wait, so joining
    // with it held would never end.
    wait();
    YB_LOG_AS("yb_gThreadLoading::~yb_gThreadLoading", 7, "Exiting");
}

void yb_gThreadLoading::loading_start() {
    YB_LOG_AS("yb_gThreadLoading::loading_start", 7, "Entering");
    {
        QMutexLocker lock(&mutex);
        active = 1;
        wake.wakeAll();
    }
    if (!tick.isActive()) tick.start(kFirstTickMs);
    YB_LOG_AS("yb_gThreadLoading::loading_start", 7, "Exiting");
}

void yb_gThreadLoading::loading_stop() {
    YB_LOG_AS("yb_gThreadLoading::loading_stop", 7, "Entering");
    QMutexLocker lock(&mutex);
    active = 0;
    wake.wakeAll();
    YB_LOG_AS("yb_gThreadLoading::loading_stop", 7, "Exiting");
}

void yb_gThreadLoading::wake_me_up() {
    YB_LOG_AS("yb_gThreadLoading::wake_me_up", 9, "Entering");
    QMutexLocker lock(&mutex);
    wake.wakeAll();
    // The chain ends by itself: the first tick after a stop finds active at 0 and arms nothing.
    if (active == 1) tick.start(kTickMs);
}

void yb_gThreadLoading::run() {
    setPriority(QThread::LowestPriority);
    open_thread_state(0);
    YB_LOG_AS("yb_gThreadLoading::run", 7, "Entering");
    for (;;) {
        {
            QMutexLocker lock(&mutex);
            if (!keep_running) break;
            // Tested and waited for under one lock hold, so no stop is missed.
            wake.wait(&mutex);
            if (!keep_running) break;
            if (active == 0) continue;
        }
        // Frames 2 to 8 sit at cache entries 0 to 6; after frame 8 the counter is 9 here and goes
        // back to 2.
        if (frame > kLastFrame) frame = kFirstFrame;
        const int index = frame - kFirstFrame;
        while (cache.size() <= index) cache.append(QImage());
        // An entry that is still null after a read is tried again on its next turn.
        if (cache[index].isNull()) {
            const QString file = QStringLiteral(":images/loading_%1.png").arg(frame);
            YB_LOG_AS("yb_gThreadLoading::run", 9, "image = %s", file.toUtf8().constData());
            reader.setFileName(file);
            cache[index] = yb_gImage::read_fitted(reader, QSize(box_width, box_height),
                                                  "yb_gThreadLoading::run", 9);
        }
        current = cache[index];
        YB_LOG_AS("yb_gThreadLoading::run", 9, "Sending image nb=%d", frame);
        ++frame;
        Q_EMIT loadingUpdate(current);
    }
    YB_LOG_AS("yb_gThreadLoading::run", 7, "Exiting");
    close_thread_state(0);
}
