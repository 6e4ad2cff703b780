/*
 * Makes thumbnails in one low-priority thread from a queue filled by the model's thread. process
 * appends to two parallel lists, files and indexes; run takes the front of both, makes the picture
 * without holding the lock and emits imageLoaded or imageFailed. remove and toclear withdraw
 * requests by taking them off the lists or, for the one in progress, by setting current to null.
 * One mutex guards the lists, current, the box and the stop flag.
 */
#include "yb_gThreadImage.h"

#include <QMetaType>
#include <QMutexLocker>

#include "yb_gConnectRole.h"
#include "yb_gImage.h"
#include "yb_gThumbSink.h"
#include "yb_log.h"

// With size 300 the box is 300 wide and 300 * 70 / 100 = 210 high.
yb_gThreadImage::yb_gThreadImage(QObject* model, const QString& name, int size)
    : yb_gThread(model, name), box_width(size), box_height(size * 70 / 100) {
    YB_LOG_AS("yb_gThreadImage::yb_gThreadImage", 7, "Entering");
    connect(this, &yb_gThreadImage::imageToLoad, this, &yb_gThreadImage::process);
    connect(this, &yb_gThreadImage::itemToRemove, this, &yb_gThreadImage::remove);
    connect(this, &yb_gThreadImage::itemToClear, this, &yb_gThreadImage::toclear);
    // The answers go to the model in its own thread: a thumbnail is queued from the worker, a
    // cancellation comes straight from the clearing thread.
    const bool sink = bool(yb_gConnectRole(this, &yb_gThreadImage::imageLoaded, model,
                                           &yb_gThumbSink::update_data));
    if (!sink && model)
        YB_LOG_AS("yb_gThreadImage::yb_gThreadImage", 1, "The model takes no thumbnails");
    yb_gConnectRole(this, &yb_gThreadImage::itemRemoved, model, &yb_gThumbSink::loading_canceled);
    start(QThread::InheritPriority);
    YB_LOG_AS("yb_gThreadImage::yb_gThreadImage", 7, "Exiting");
}

yb_gThreadImage::~yb_gThreadImage() {
    YB_LOG_AS("yb_gThreadImage::~yb_gThreadImage", 7, "Entering");
    {
        QMutexLocker lock(&mutex);
        keep_running = false;
        wake.wakeAll();
    }
    // run tests keep_running only when the queue is empty, so the queue is emptied here; otherwise
    // every waiting picture would be made first. One being made is finished but not sent.
    toclear();
    // Waits here rather than in the base destructor, because run still uses the mutex and the
    // lists of this class.
    wait();
    YB_LOG_AS("yb_gThreadImage::~yb_gThreadImage", 7, "Exiting");
}

int yb_gThreadImage::set_image_size(int width, int height) {
    YB_LOG_AS("yb_gThreadImage::set_image_size", 7, "Entering");
    QMutexLocker lock(&mutex);
    box_width = width;
    box_height = height;
    YB_LOG_AS("yb_gThreadImage::set_image_size", 7, "Exiting");
    return 1;
}

// current keeps its value after the answer is sent, until the next request is taken, so an
// answered index can still be held.
bool yb_gThreadImage::holds(QPersistentModelIndex* index) {
    QMutexLocker lock(&mutex);
    return index && (index == current || indexes.contains(index));
}

void yb_gThreadImage::process(QPersistentModelIndex* index, const QVariant& file) {
    YB_LOG_AS("yb_gThreadImage::process", 7, "Entering");
    QMutexLocker lock(&mutex);
    files.append(file);
    indexes.append(index);
    wake.wakeAll();
    YB_LOG_AS("yb_gThreadImage::process", 7, "Exiting");
}

void yb_gThreadImage::remove(QPersistentModelIndex* index) {
    YB_LOG_AS("yb_gThreadImage::remove", 7, "Entering");
    if (!index) {
        YB_BADEND_AS("yb_gThreadImage::remove", 7);
        return;
    }
    QMutexLocker lock(&mutex);
    const qsizetype at = indexes.indexOf(index);
    if (at >= 0) {
        // The same position goes from both lists, or later pictures would reach the wrong rows.
        indexes.removeAt(at);
        files.removeAt(at);
        wake.wakeAll();
        YB_LOG_AS("yb_gThreadImage::remove", 7, "Normal end");
        return;
    }
    YB_LOG_AS("yb_gThreadImage::remove", 7, "Nothing to remove");
    // The row being made now: its thumbnail will not be sent.
    if (index == current) current = nullptr;
    YB_BADEND_AS("yb_gThreadImage::remove", 7);
}

void yb_gThreadImage::toclear() {
    YB_LOG_AS("yb_gThreadImage::toclear", 7, "Entering");
    QMutexLocker lock(&mutex);
    // No request may be queued while the queue is emptied (a receiver calling back would
    // otherwise lock the queue a second time).
    disconnect(this, &yb_gThreadImage::imageToLoad, nullptr, nullptr);
    while (!indexes.isEmpty()) {
        QPersistentModelIndex* index = indexes.takeFirst();
        if (!files.isEmpty()) files.removeFirst();
        // Emitted with the mutex locked, so the receiver must not call holds, remove or
        // set_image_size from here.
        Q_EMIT itemRemoved(index);
    }
    files.clear();
    // This request may already have been answered, so the receiver must accept a second report for
    // it.
    if (current) {
        QPersistentModelIndex* index = current;
        current = nullptr;
        Q_EMIT itemRemoved(index);
    }
    wake.wakeAll();
    connect(this, &yb_gThreadImage::imageToLoad, this, &yb_gThreadImage::process);
    YB_LOG_AS("yb_gThreadImage::toclear", 7, "Exiting");
}

QImage yb_gThreadImage::make_thumbnail(const QVariant& file, const QSize& box, bool* handled) {
    *handled = true;
    // A box without width or height asks for the picture at its own size.
    const bool keep = box.width() <= 0 || box.height() <= 0;
    switch (file.typeId()) {
        case QMetaType::QString:
            YB_LOG_AS("yb_gThreadImage::run", 7, "image = %s",
                      file.toString().toUtf8().constData());
            reader.setFileName(file.toString());
            return yb_gImage::read_fitted(reader, box, "yb_gThreadImage::run", 7);
        case QMetaType::QImage: {
            const QImage image = file.value<QImage>();
            YB_LOG_AS("yb_gThreadImage::run", 7, "size width = %d, height=%d", image.width(),
                      image.height());
            return keep ? image : yb_gImage::reduced_image(image, box.width(), box.height());
        }
        default:
            *handled = false;
            return QImage();
    }
}

void yb_gThreadImage::run() {
    setPriority(QThread::LowestPriority);
    open_thread_state(0);
    YB_LOG_AS("yb_gThreadImage::run", 7, "Entering");
    // Takes the oldest request; false when the queue is empty and the thread must end. The
    // tests and the wait happen under one lock hold, so no request or stop is missed.
    auto next = [this](QVariant* file, QSize* box) {
        QMutexLocker lock(&mutex);
        // A loop, since wake also fires for removals and clears that leave the queue empty.
        while (files.isEmpty()) {
            if (!keep_running) return false;
            wake.wait(&mutex);
        }
        *file = files.takeFirst();
        // Moved from the list to current under one lock hold, so holds, remove and toclear find
        // the request in one place or the other.
        current = indexes.takeFirst();
        *box = QSize(box_width, box_height);
        return true;
    };
    QVariant file;
    QSize box;
    while (next(&file, &box)) {
        bool handled = false;
        const QImage thumbnail = make_thumbnail(file, box, &handled);
        if (!handled) YB_LOG_AS("yb_gThreadImage::run", 3, "Got an unhandled type value");
        // Locked from the test of current to the emission, so a removal or clear falls wholly
        // before or after it and an index already dropped is not sent.
        QMutexLocker lock(&mutex);
        if (!current) {
            YB_LOG_AS("yb_gThreadImage::run", 7,
                      "This item has been removed while loading, don't send");
        } else if (thumbnail.isNull()) {
            Q_EMIT imageFailed(current);
        } else {
            loaded = thumbnail;
            Q_EMIT imageLoaded(current, loaded);
        }
    }
    YB_LOG_AS("yb_gThreadImage::run", 7, "Exiting");
    close_thread_state(0);
}
