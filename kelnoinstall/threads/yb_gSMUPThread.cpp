/*
 * Turns queued pictures into small JPEGs and sends them to the group daemon one at a time.
 * imageToSend leads to process, which queues a pair on the GUI thread; run takes the pairs in
 * order, and send_pair finds the pack, reduces, encodes and sends. The mutex guards the queue,
 * current and no_more: current names the pair in hand, and clearing it is how remove and toclear
 * call off a picture still being decoded. set_getinfolist must come before the start, as the
 * worker reads description without the lock.
 */
#include "yb_gSMUPThread.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <algorithm>

#include "yb_convert.h"
#include "yb_gAlbumUploadHost.h"
#include "yb_gCancelSink.h"
#include "yb_gConnectRole.h"
#include "yb_gProgressHost.h"
#include "yb_gTreeModel.h"
#include "yb_log.h"
#include "yb_handles.h"
#include "yb_mem.h"

yb_gSMUPThread::yb_gSMUPThread(QObject* parent, const QString& name, int size)
    : yb_gAlbumThread(parent, name), box_w(size), box_h(size * 70 / 100) {
    qRegisterMetaType<QPersistentModelIndex*>("QPersistentModelIndex*");
    // Kept in a member because toclear cuts this connection while it empties the queue.
    to_process = connect(this, &yb_gSMUPThread::imageToSend, this, &yb_gSMUPThread::process);
    connect(this, &yb_gSMUPThread::itemToRemove, this, &yb_gSMUPThread::remove);
    connect(this, &yb_gSMUPThread::itemToClear, this, &yb_gSMUPThread::toclear);
    connect(this, &yb_gSMUPThread::noMoreImage, this, &yb_gSMUPThread::no_more_image);
    // Queued into the parent's thread when run emits them; direct from the GUI thread.
    yb_gConnectRole(this, &yb_gSMUPThread::imageSent, parent, &yb_gAlbumUploadHost::image_sent);
    yb_gConnectRole(this, &yb_gSMUPThread::imageNotSent, parent,
                    &yb_gAlbumUploadHost::image_not_sent);
    // The album page takes no cancelled pairs back: connected only to an owner that does.
    yb_gConnectRole(this, &yb_gSMUPThread::itemRemoved, parent, &yb_gCancelSink::loading_canceled);
    yb_gConnectRole(this, &yb_gSMUPThread::display_progress_hide, parent,
                    &yb_gProgressHost::display_progress_hide);
}

yb_gSMUPThread::~yb_gSMUPThread() {
    // The order matters: the flag is cleared first so that the worker takes no further pair, then
    // toclear drops the queue and calls off the pair in hand. description is freed only after the
    // wait, since send_pair reads it.
    stop();
    toclear();
    if (isRunning()) wait();
    Q_EMIT display_progress_hide();
    QMutexLocker lock(&mutex);
    queue.clear();
    yb_list_del(description);
    description = nullptr;
}

QSize yb_gSMUPThread::target_size(int w, int h, int bw, int bh) {
    // In a 200 by 140 box, 150 by 100 stays, 1600 by 800 becomes 200 by 100, and 3000 by 4000
    // becomes 105 by 140. A square takes the last branch: 1000 by 1000 gives 140 by 140. Divisions
    // round down.
    if (w <= bw && h <= bh) return QSize(w, h);
    if (w > h) return QSize(bw, h * bw / w);
    return QSize(w * bh / h, bh);
}

int yb_gSMUPThread::set_getinfolist(yb_list* list) {
    return keep_copy(&description, list);
}

void yb_gSMUPThread::process(QPersistentModelIndex* index, const QVariant& file) {
    // On the GUI thread, which owns the model: the row's element is copied now.
    Pair pair;
    pair.index = index;
    pair.payload = file;
    // An invalid index or a failed copy leaves elem null; the pair is queued all the same, and
    // send_pair then fails the run.
    void* row = index && index->isValid() ? index->data(YB_ROLE_ELEM).value<void*>() : nullptr;
    if (row) {
        pair.elem.reset(yb_list_newelem());
        if (pair.elem && !yb_list_copy_elem2elem(pair.elem.get(), static_cast<yb_elem*>(row)))
            pair.elem.reset();
    }
    QMutexLocker lock(&mutex);
    queue.push_back(std::move(pair));
    condition.wakeAll();
}

void yb_gSMUPThread::no_more_image() {
    QMutexLocker lock(&mutex);
    // Does not cut the queue short: run still handles the pairs queued before it leaves its loop.
    no_more = true;
    condition.wakeAll();
}

void yb_gSMUPThread::remove(QPersistentModelIndex* index) {
    if (!index) {
        YB_LOG_AS("yb_gSMUPThread::remove", 7, "Bad end");
        return;
    }
    QMutexLocker lock(&mutex);
    // Matched by pointer, not by row, so the caller must pass the same object it queued. Only the
    // first match goes, and no itemRemoved is emitted.
    auto it = std::find_if(queue.begin(), queue.end(),
                           [index](const Pair& p) { return p.index == index; });
    if (it != queue.end()) {
        queue.erase(it);
        condition.wakeAll();
        return;
    }
    YB_LOG_AS("yb_gSMUPThread::remove", 7, "Nothing to remove");
    // The pair is already with the worker: send_pair looks at current after decoding and drops the
    // picture. Past that check it is sent.
    if (current == index) current = nullptr;
}

void yb_gSMUPThread::toclear() {
    QMutexLocker lock(&mutex);
    // An imageToSend emitted by a receiver of itemRemoved queues nothing meanwhile.
    disconnect(to_process);
    while (!queue.empty()) {
        QPersistentModelIndex* index = queue.front().index;
        queue.pop_front();
        // Emitted with the lock held, so a receiver called directly must not call a slot here that
        // takes it.
        Q_EMIT itemRemoved(index);
    }
    current = nullptr;
    condition.wakeAll();
    to_process = connect(this, &yb_gSMUPThread::imageToSend, this, &yb_gSMUPThread::process);
}

bool yb_gSMUPThread::reduce(const QVariant& payload, QImage* out) {
    const char* fn = "yb_gSMUPThread::run";
    const int type = payload.typeId();
    if (type == QMetaType::QString) {
        const QString path = payload.toString();
        YB_LOG_AS(fn, 7, "image = %s", path.toUtf8().constData());
        QImageReader reader(path);
        QSize size = reader.size();
        if (size.isValid()) {
            YB_LOG_AS(fn, 7, "size width = %d, height=%d", size.width(), size.height());
            QSize target = target_size(size.width(), size.height(), box_w, box_h);
            if (target != size)
                YB_LOG_AS(fn, 7, "scaled size width = %d, height=%d", target.width(),
                          target.height());
            // Decoded at the reduced size, never in full.
            reader.setScaledSize(target);
        }
        *out = reader.read();
        if (out->isNull()) YB_LOG_AS(fn, 9, "Got a null reduced");
        // True even for a null picture: send_pair then answers imageNotSent, and one unreadable
        // file does not end the run.
        return true;
    }
    if (type == QMetaType::QImage) {
        *out = payload.value<QImage>();
        YB_LOG_AS(fn, 7, "size width = %d, height=%d", out->width(), out->height());
        if (out->width() > box_w || out->height() > box_h) {
            // target already keeps the proportions, so scaled is told to ignore them.
            QSize target = target_size(out->width(), out->height(), box_w, box_h);
            *out = out->scaled(target, Qt::IgnoreAspectRatio, Qt::FastTransformation);
            YB_LOG_AS(fn, 7, "scaled size width = %d, height=%d", target.width(),
                      target.height());
        }
        return true;
    }
    YB_LOG_AS(fn, 3, "Got an unhandled type value");
    return false;
}

bool yb_gSMUPThread::send_pair(Pair& pair) {
    const char* fn = "yb_gSMUPThread::run";
    const char* path = pair.elem ? yb_list_getprop(pair.elem.get(), "ALBUMPACK_PATHNAME") : nullptr;
    if (!pair.elem) YB_LOG_AS(fn, 7, "Can't get pelem from index");
    uint32_t pack = 0;
    // Looked up before the costly decoding. A path that description does not hold fails the whole
    // run, not just this pair.
    if (!path || !pack_id(description, path, &pack)) return false;
    yb_list_ptr entries(yb_list_newlist());
    if (!entries || !append_entry(entries.get(), pair.elem.get())) return false;
    QImage reduced;
    if (!reduce(pair.payload, &reduced)) return true;
    {
        QMutexLocker lock(&mutex);
        if (current != pair.index) {
            YB_LOG_AS(fn, 7, "This item has been removed while loading, don't send");
            return true;
        }
        image = reduced;
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    char* hex = nullptr;
    // hex stays null when the picture is null or cannot be encoded, so the test below covers these
    // cases together with a PHOTO that cannot be stored.
    if (!reduced.isNull() && buffer.open(QIODevice::WriteOnly) && reduced.save(&buffer, "JPG"))
        hex = yb_convert_block2string(reinterpret_cast<const unsigned char*>(jpeg.constData()),
                                      static_cast<int>(jpeg.size()));
    if (!hex || !yb_list_modprop(entries->phead, "PHOTO", hex)) {
        yb_free(hex);
        Q_EMIT imageNotSent(pair.index);
        return true;
    }
    yb_free(hex);
    YB_LOG_AS(fn, 5, "Working on albumpackid = %u", pack);
    switch (update_files(pack, 0, entries.get())) {
        case UPDATE_SENT:
            Q_EMIT imageSent(pair.index, ++sent);
            return true;
        // An answer of the wrong shape ends the run, while a refusal or no answer costs only this
        // picture.
        case UPDATE_MALFORMED:
            return false;
        default:
            Q_EMIT imageNotSent(pair.index);
            return true;
    }
}

void yb_gSMUPThread::run() {
    setPriority(QThread::LowestPriority);
    open_thread_state(STATE_PREFS | STATE_NETWORK);
    yb_list_display_with_level(description, "SMUPTHREAD GETINFOLIST", 0, 5);
    bool ok = true;
    for (;;) {
        Pair pair;
        {
            QMutexLocker lock(&mutex);
            while (queue.empty() && !no_more && keep_running) condition.wait(&mutex);
            // The queue is empty here only after no_more_image or a stop; a stop wins even over
            // pairs still queued.
            if (queue.empty() || !keep_running) break;
            pair = std::move(queue.front());
            queue.pop_front();
            current = pair.index;
        }
        ok = send_pair(pair);
        // The break releases this lock before end_of_run, which takes it again.
        QMutexLocker lock(&mutex);
        current = nullptr;
        if (!ok) break;
    }
    success = ok ? 1 : 0;
    if (!ok) YB_LOG_AS("yb_gSMUPThread::run", 3, "Bad end");
    end_of_run();
    close_thread_state(STATE_PREFS | STATE_NETWORK);
}
