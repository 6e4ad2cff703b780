/*
 * Tracks each thumbnail request from the row that asked to its last report. request_image
 * registers the request, marks the row pending and passes it to the loader; update_data,
 * loading_canceled or remove_item then ends it through finish, and its stored state lets later
 * reports be recognised and dropped. The loader works with bare pointers to the persistent indexes
 * owned here, so an ended entry is not freed on the spot: purge does it from the event loop, or
 * the destructor once the loader has gone.
 */
#include "yb_gTreeModelThread.h"

#include <QMetaObject>
#include <QSignalBlocker>
#include <QStandardItem>

#include "yb_gThreadImage.h"
#include "yb_log.h"

yb_gTreeModelThread::yb_gTreeModelThread(QObject* parent, yb_list* list,
                                         const QStringList& propnames_, const QStringList& headers_)
    : yb_gTreeModel(parent, list, propnames_, headers_) {
    YB_LOG_AS("yb_gTreeModelThread::yb_gTreeModelThread", 7, "Entering");
    loader = new yb_gThreadImage(this, QStringLiteral("threadImage"), 300);
    connect(this, &yb_gTreeModelThread::imageToLoad, loader, &yb_gThreadImage::imageToLoad);
    connect(this, &yb_gTreeModelThread::itemToRemove, loader, &yb_gThreadImage::itemToRemove);
    connect(this, &yb_gTreeModelThread::itemToClear, loader, &yb_gThreadImage::itemToClear);
    // A request that gave no picture ends like a cancelled one: the row stops pending.
    connect(loader, &yb_gThreadImage::imageFailed, this, &yb_gTreeModelThread::loading_failed);
    YB_LOG_AS("yb_gTreeModelThread::yb_gTreeModelThread", 7, "Exiting");
}

yb_gTreeModelThread::~yb_gTreeModelThread() {
    YB_LOG_AS("yb_gTreeModelThread::~yb_gTreeModelThread", 7, "Entering");
    // Deleting the loader calls loading_canceled for what it still holds, which needs the rows and
    // the registry. Left to the QObject parent, the loader would be deleted only after these
    // members were destroyed.
    delete loader;
    loader = nullptr;
    // The loader thread has ended: nothing can hand a request back any more.
    queued_by_item_.clear();
    finished_.clear();
    held_.clear();
    requests_.clear();
    YB_LOG_AS("yb_gTreeModelThread::~yb_gTreeModelThread", 7, "Exiting");
}

bool yb_gTreeModelThread::request_image(const QModelIndex& index, const QVariant& value,
                                        bool quiet) {
    YB_LOG_AS("yb_gTreeModelThread::request_image", 7, "Entering");
    QStandardItem* item = index.isValid() && index.model() == this ? itemFromIndex(index) : nullptr;
    if (!item) {
        YB_BADEND_AS("yb_gTreeModelThread::request_image", 7);
        return false;
    }
    auto owned = std::make_unique<QPersistentModelIndex>(index);
    QPersistentModelIndex* request = owned.get();
    // The item pointer serves as a lookup key and is not dereferenced, so it still finds the row's
    // other requests once the persistent index has become invalid.
    requests_.emplace(request, Request{std::move(owned), item, State::queued, 0});
    queued_by_item_.emplace(item, request);
    if (quiet) {
        {
            // The block ends with this scope, before imageToLoad is emitted below; a model still
            // blocked would not pass the request on.
            const QSignalBlocker block(this);
            item->setData(true, YB_ROLE_IMAGE_PENDING);
        }
        QMetaObject::invokeMethod(
            this,
            [this, at = QPersistentModelIndex(index)] {
                // The persistent copy follows the row if it moves and is invalid if the row went
                // before the event loop got here.
                if (at.isValid()) Q_EMIT dataChanged(at, at, {YB_ROLE_IMAGE_PENDING});
            },
            Qt::QueuedConnection);
    } else {
        item->setData(true, YB_ROLE_IMAGE_PENDING);
    }
    Q_EMIT imageToLoad(request, value);
    YB_LOG_AS("yb_gTreeModelThread::request_image", 7, "Normal end");
    return true;
}

QStandardItem* yb_gTreeModelThread::item_of(QPersistentModelIndex* index, const char* label) {
    QStandardItem* item = nullptr;
    if (index && index->isValid() && index->model() == this) item = itemFromIndex(*index);
    if (!item) YB_BADEND_AS(label, 7);
    return item;
}

void yb_gTreeModelThread::finish(Request& request, State state) {
    request.state = state;
    request.ended = ++generation_;
    QPersistentModelIndex* index = request.index.get();
    // One row may have several requests queued under the same item, so only the pair carrying this
    // index is erased.
    auto [first, last] = queued_by_item_.equal_range(request.item);
    for (auto it = first; it != last; ++it)
        if (it->second == index) {
            queued_by_item_.erase(it);
            break;
        }
    finished_.push_back(index);
    schedule_purge();
}

void yb_gTreeModelThread::schedule_purge() {
    // Posted behind every answer the loader has sent so far, so the purge runs after the
    // answers that carry the requests finished until now have been delivered.
    QMetaObject::invokeMethod(
        this, [this, generation = generation_] { purge(generation); }, Qt::QueuedConnection);
}

// Say two requests ended as generations 4 and 5, each with its own purge posted. purge(4) handles
// the first and stops at the second, since 5 is above 4; purge(5) takes that one, behind the
// answers posted before it.
void yb_gTreeModelThread::purge(uint64_t generation) {
    auto held = [this](QPersistentModelIndex* index) { return loader && loader->holds(index); };
    std::erase_if(held_, [&](QPersistentModelIndex* index) {
        if (held(index)) return false;
        requests_.erase(index);
        return true;
    });
    while (!finished_.empty()) {
        QPersistentModelIndex* index = finished_.front();
        auto it = requests_.find(index);
        if (it != requests_.end() && it->second.ended > generation) break;
        finished_.pop_front();
        if (it == requests_.end()) continue;
        // The loader can still report its current request when it is cleared, so freeing the index
        // now would leave it a dangling pointer.
        if (held(index))
            held_.push_back(index);
        else
            requests_.erase(it);
    }
}

void yb_gTreeModelThread::update_data(QPersistentModelIndex* index, QImage image) {
    static const char* const L = "yb_gTreeModelThread::update_data";
    YB_LOG_AS(L, 7, "Entering");
    auto it = requests_.find(index);
    if (it != requests_.end()) {
        // A withdrawn or cancelled request may still have an answer in the event queue; its state
        // keeps that image off the row.
        if (it->second.state != State::queued) {
            YB_LOG_AS(L, 7, "Request already ended, answer dropped");
            return;
        }
        // Ended before the row changes, so a listener woken by setData no longer gets this request
        // from pending_request.
        finish(it->second, State::answered);
    }
    if (QStandardItem* item = item_of(index, L)) {
        item->setData(image, YB_ROLE_IMAGE);
        if (item->data(YB_ROLE_IMAGE_FAILED).isValid()) item->setData(QVariant(), YB_ROLE_IMAGE_FAILED);
        item->setData(false, YB_ROLE_IMAGE_PENDING);
        YB_LOG_AS(L, 7, "Normal end");
    }
    if (index) Q_EMIT update_data_signal(index, image);
}

void yb_gTreeModelThread::loading_canceled(QPersistentModelIndex* index) {
    static const char* const L = "yb_gTreeModelThread::loading_canceled";
    YB_LOG_AS(L, 7, "Entering");
    // May run inside the loader's toclear, with its queue locked: nothing here calls it back.
    auto it = requests_.find(index);
    if (it != requests_.end()) {
        // The loader reports the request it served last once more when it is cleared.
        if (it->second.state != State::queued) {
            YB_LOG_AS(L, 7, "Request already ended");
            // The loader has let it go now.
            schedule_purge();
            return;
        }
        finish(it->second, State::cancelled);
    }
    if (QStandardItem* item = item_of(index, L)) {
        item->setData(false, YB_ROLE_IMAGE_PENDING);
        YB_LOG_AS(L, 7, "Normal end");
    }
    if (index) Q_EMIT loading_canceled_signal(index);
}

void yb_gTreeModelThread::loading_failed(QPersistentModelIndex* index) {
    YB_LOG_AS("yb_gTreeModelThread::loading_failed", 7, "Entering");
    auto it = requests_.find(index);
    // Marked while the row is still pending, so there is no moment when it is neither pending nor
    // failed. A failure for a request that has already ended leaves the row unmarked.
    if (it != requests_.end() && it->second.state == State::queued)
        if (QStandardItem* item = item_of(index, "yb_gTreeModelThread::loading_failed"))
            item->setData(true, YB_ROLE_IMAGE_FAILED);
    loading_canceled(index);
}

void yb_gTreeModelThread::remove_item(QPersistentModelIndex* index) {
    YB_LOG_AS("yb_gTreeModelThread::remove_item", 7, "Entering");
    // The loader drops the index without a signal back, so the registry is updated here; the row's
    // pending mark is left as it is.
    Q_EMIT itemToRemove(index);
    auto it = requests_.find(index);
    if (it == requests_.end()) return;
    if (it->second.state != State::queued) {
        schedule_purge();  // the loader has let it go now
        return;
    }
    // Every request still queued for that row goes with it.
    const QStandardItem* item = it->second.item;
    finish(it->second, State::withdrawn);
    // Copied out first because finish erases from queued_by_item_, which would invalidate the
    // iterators of this range. With A and B queued for one row, removing A ends it above and then
    // B here.
    std::vector<QPersistentModelIndex*> others;
    auto [first, last] = queued_by_item_.equal_range(item);
    for (auto o = first; o != last; ++o) others.push_back(o->second);
    for (QPersistentModelIndex* other : others) {
        Q_EMIT itemToRemove(other);
        finish(requests_.at(other), State::withdrawn);
    }
}

QPersistentModelIndex* yb_gTreeModelThread::pending_request(const QStandardItem* item) {
    auto it = queued_by_item_.find(item);
    return it == queued_by_item_.end() ? nullptr : it->second;
}

bool yb_gTreeModelThread::stop_loading() {
    YB_LOG_AS("yb_gTreeModelThread::stop_loading", 7, "Entering");
    Q_EMIT itemToClear();
    return true;
}

bool yb_gTreeModelThread::clear() {
    YB_LOG_AS("yb_gTreeModelThread::clear", 7, "Entering");
    // No answer may reach the rows of the next content.
    stop_loading();
    yb_gTreeModel::clear();
    return true;
}

bool yb_gTreeModelThread::set_image_size(int width, int height, bool keep) {
    YB_LOG_AS("yb_gTreeModelThread::set_image_size", 7, "Entering");
    // The loader reads its box when it takes a request, so a picture already being made keeps the
    // former box.
    if (!keep) loader->set_image_size(0, 0);
    const bool done = yb_gTreeModel::set_image_size(width, height);
    if (!done) YB_BADEND_AS("yb_gTreeModelThread::set_image_size", 7);
    return done;
}
