// The busy-animation worker: decodes the frames ":images/loading_2.png" to
// ":images/loading_8.png" (each fitted into 30 x 30, decoded once per thread), and while the
// animation runs hands one frame per wake-up to its parent's update_loading_image (a parent that
// is a yb_gLoadingHost), queued into the GUI thread. A timer chain in the GUI thread wakes it
// 10 ms after a start and then every 150 ms until the animation stops.
#pragma once
#include <QImage>
#include <QImageReader>
#include <QList>
#include <QMutex>
#include <QString>
#include <QTimer>
#include <QWaitCondition>

#include "yb_gThread.h"

class yb_gThreadLoading : public yb_gThread {
    Q_OBJECT
public:
    // A parent that is no yb_gLoadingHost is shown no frame. Starts the worker, idle.
    yb_gThreadLoading(QObject* parent, const QString& name, const QString& text);
    // Stops the worker and waits for it; an idle worker ends at once, an animating one after
    // its current frame.
    ~yb_gThreadLoading() override;

    // The text given at construction, for the owner.
    const QString& loading_text() const { return text; }

Q_SIGNALS:
    void loadingStart();
    void loadingStop();
    // One frame; emitted in the worker thread.
    void loadingUpdate(QImage image);

public Q_SLOTS:
    // Starts the animation; the frames go on from the one after the last sent.
    void loading_start();
    // Stops it; one frame already on its way may still arrive.
    void loading_stop();
    // The timer tick: wakes the worker and, while the animation runs, arms the next tick.
    void wake_me_up();

protected:
    void run() override;

private:
    QWaitCondition wake;
    QMutex mutex;  // guards active and keep_running
    QImageReader reader;
    int box_width = 30;
    int box_height = 30;
    int frame = 2;
    int active = 0;
    QImage current;
    QString text;
    QList<QImage> cache;  // frame n at index n - 2
    // The one timer of the chain (GUI thread only): a start while it is armed arms nothing.
    QTimer tick;
};
