// The thumbnail worker of a threaded tree model: requests (a persistent index of the row and
// the picture, as a file name or an image in memory) are served one at a time, oldest first;
// each picture is shrunk to fit the thumbnail box (size x size * 70 / 100) and sent to the
// model's update_data slot, queued into the GUI thread. The model may cancel one request
// (remove: silently) or all of them (toclear: each reported with itemRemoved). A request that
// gives no picture is reported with imageFailed.
//
// The model is the parent, a yb_gThumbSink: it is handed each thumbnail (update_data) and each
// request cancelled by toclear (loading_canceled). The thread never deletes an index.
#pragma once
#include <QImage>
#include <QImageReader>
#include <QList>
#include <QMutex>
#include <QPersistentModelIndex>
#include <QString>
#include <QVariant>
#include <QWaitCondition>

#include "yb_gThread.h"

class yb_gThreadImage : public yb_gThread {
    Q_OBJECT
public:
    // Starts the worker with the box size x size * 70 / 100.
    yb_gThreadImage(QObject* model, const QString& name, int size);
    // Reports every open request with itemRemoved, then waits for the picture being made.
    ~yb_gThreadImage() override;

    // Sets the thumbnail box; a side of 0 (or less) keeps every picture at its own size. 1.
    int set_image_size(int width, int height);
    // True while index is queued or is the request taken last by the worker: until then the
    // worker may still hand it back, so its owner must keep it alive.
    bool holds(QPersistentModelIndex* index);

Q_SIGNALS:
    void imageToLoad(QPersistentModelIndex* index, const QVariant& file);
    // One thumbnail; emitted in the worker thread.
    void imageLoaded(QPersistentModelIndex* index, QImage image);
    void itemToRemove(QPersistentModelIndex* index);
    // A request cancelled by toclear; emitted in the GUI thread with the queue locked: its
    // receivers must not call this thread back.
    void itemRemoved(QPersistentModelIndex* index);
    void itemToClear();
    // A request that was not cancelled gave no picture (unreadable, or a value that is neither
    // a file name nor an image); emitted in the worker thread.
    void imageFailed(QPersistentModelIndex* index);

public Q_SLOTS:
    // Queues a request; file holds a file name (QString) or a picture (QImage).
    void process(QPersistentModelIndex* index, const QVariant& file);
    // Cancels one request without a word: a queued one is dropped, the one being made is not
    // sent.
    void remove(QPersistentModelIndex* index);
    // Cancels every queued request and the current one, each reported with itemRemoved.
    void toclear();

protected:
    void run() override;

private:
    QImage make_thumbnail(const QVariant& file, const QSize& box, bool* handled);

    QWaitCondition wake;
    QMutex mutex;  // guards files, indexes, current, the box, loaded and keep_running
    QList<QVariant> files;
    QList<QPersistentModelIndex*> indexes;
    QPersistentModelIndex* current = nullptr;
    QImageReader reader;  // the worker's alone
    QImage loaded;
    int box_width;
    int box_height;
};
