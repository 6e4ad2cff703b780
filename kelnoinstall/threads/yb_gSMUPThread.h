// The album's miniature upload: the page feeds pairs of a row index and a payload (the image
// file's path, or a picture already loaded); for each the worker reduces the picture to fit
// its box, encodes it as JPEG and sends it, in the PHOTO of a copy of the row's entry, with
// ALBUM_UPDATE_FILES (mode 0). When no more images will come and the queue is empty it hands
// the end to the page (THREAD_ET) and parks.
//
// The row's element is copied by process, on the GUI thread, when the pair is queued: the
// worker reads only its copies, never the page's model (whose rows the GUI thread rewrites).
// A row removed after it was queued is still sent; the page ignores the invalid index.
#pragma once
#include <QImage>
#include <QMetaObject>
#include <QPersistentModelIndex>
#include <QSize>
#include <QString>
#include <QVariant>

#include <deque>
#include <memory>

#include "yb_gAlbumThread.h"
#include "yb_handles.h"
#include "yb_list.h"

class yb_gSMUPThread : public yb_gAlbumThread {
    Q_OBJECT
public:
    // size: the box's width; its height is size * 70 / 100.
    yb_gSMUPThread(QObject* parent, const QString& name, int size);
    // Stops the loop, drops the queued pairs (itemRemoved each), waits for the pair in hand,
    // emits display_progress_hide() once and frees the rest.
    ~yb_gSMUPThread() override;

    // A deep copy of the album description (ALBUMPACK_PATHNAME, ALBUMPACK_ID), set before
    // starting; 0 for a null list or a failed copy.
    int set_getinfolist(yb_list* list);

    // The size a w x h picture is reduced to in a bw x bh box: unchanged when it fits, else
    // the landscape side (w > h) or the other set to the box.
    static QSize target_size(int w, int h, int bw, int bh);

public Q_SLOTS:
    void process(QPersistentModelIndex* index, const QVariant& file);
    void no_more_image();
    void remove(QPersistentModelIndex* index);
    void toclear();

Q_SIGNALS:
    void imageToSend(QPersistentModelIndex* index, const QVariant& file);
    void imageSent(QPersistentModelIndex* index, int count);
    void imageNotSent(QPersistentModelIndex* index);
    void itemToRemove(QPersistentModelIndex* index);
    void itemRemoved(QPersistentModelIndex* index);
    void itemToClear();
    void noMoreImage();
    void display_progress_hide();

protected:
    void run() override;

private:
    struct Pair {
        QPersistentModelIndex* index = nullptr;
        QVariant payload;
        yb_elem_ptr elem;  // the row's copy, null when it had none
    };

    // The reduced picture of the payload; false for a payload of another type.
    bool reduce(const QVariant& payload, QImage* image);
    // One pair taken off the queue: false fails the run.
    bool send_pair(Pair& pair);

    std::deque<Pair> queue;
    QPersistentModelIndex* current = nullptr;
    bool no_more = false;
    int box_w, box_h;
    int sent = 0;
    QImage image;
    yb_list* description = nullptr;
    QMetaObject::Connection to_process;
};
