// The tree model with thumbnails loaded off the GUI thread. Each model owns one loader (a
// yb_gThreadImage, box 300 x 210) that serves requests oldest first and answers with the
// request's persistent index; the model stores the answer on the row (YB_ROLE_IMAGE, then
// YB_ROLE_IMAGE_PENDING false) and re-emits it for other listeners, after storing.
//
// Requests. Subclasses ask with request_image: the model allocates the request's persistent
// index and keeps it in a registry until nothing can hand it back any more, so every pointer a
// listener receives is alive while the listener runs. Each request gets one final word: the
// image (update_data_signal) or a cancellation (loading_canceled_signal), never both; a row
// that dies while its request is queued withdraws it silently, and a later answer is dropped.
// Finished entries are freed by a purge posted behind every answer already on its way, once
// the loader no longer holds them; the rest when the model dies, after the loader thread.
//
// GUI thread only, apart from the loader's own worker.
#pragma once
#include <QImage>
#include <QPersistentModelIndex>
#include <QVariant>

#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

#include "yb_gThumbSink.h"
#include "yb_gTreeModel.h"

class yb_gThreadImage;

// Set on a row whose last request gave no picture (an unreadable file), so that repainting it
// does not ask for the same picture again; cleared when a picture arrives.
inline constexpr int YB_ROLE_IMAGE_FAILED = Qt::UserRole + 4;

class yb_gTreeModelThread : public yb_gTreeModel, public yb_gThumbSink {
    Q_OBJECT
public:
    yb_gTreeModelThread(QObject* parent, yb_list* list, const QStringList& propnames,
                        const QStringList& headers);
    // Deletes the loader first (every open request is reported cancelled while the rows
    // stand, and the picture being read is waited for), then frees every request.
    ~yb_gTreeModelThread() override;

    // Cancels the request index silently: a queued one leaves the queue, the one being read is
    // not answered.
    void remove_item(QPersistentModelIndex* index) override;
    // Cancels every request; each pending row stops pending before this returns. True.
    bool stop_loading() override;
    // stop_loading, then removes every row. True.
    bool clear() override;
    // The request registered for item while it is still waiting for its answer; null when
    // none.
    QPersistentModelIndex* pending_request(const QStandardItem* item) override;

    using yb_gTreeModel::set_image_size;
    // keep false: the loader's box becomes 0 x 0 (pictures come back whole); keep true: it
    // stays as it is. Then the model's image size; that result.
    virtual bool set_image_size(int width, int height, bool keep);

    // Number of requests the registry still holds (tests).
    int pending_requests() const { return int(requests_.size()); }

Q_SIGNALS:
    void update_data_signal(QPersistentModelIndex* index, QImage image);
    void loading_canceled_signal(QPersistentModelIndex* index);
    void imageToLoad(QPersistentModelIndex* index, QVariant value);
    void itemToRemove(QPersistentModelIndex* index);
    void itemToClear();

public Q_SLOTS:
    // Stores image on the row of index (when it still stands) and re-emits it, once per
    // request; answers for withdrawn or cancelled requests are dropped.
    void update_data(QPersistentModelIndex* index, QImage image) override;
    // Ends the row's pending state and re-emits the cancellation, once per request.
    void loading_canceled(QPersistentModelIndex* index) override;

protected:
    // Registers a new request for the row of index (value: a file name as a QString or an
    // image to reduce), marks the row pending and hands the request to the loader. quiet sets
    // the pending mark without a change notification now (the views are told later, from the
    // event loop): for callers inside data(), which views may call again on a notification.
    // False for an index of no item of this model.
    bool request_image(const QModelIndex& index, const QVariant& value, bool quiet = false);

    yb_gThreadImage* loader = nullptr;

private Q_SLOTS:
    // The loader got no picture for index: the row is marked failed, then the request ends as
    // a cancelled one.
    void loading_failed(QPersistentModelIndex* index);

private:
    enum class State { queued, answered, cancelled, withdrawn };
    struct Request {
        std::unique_ptr<QPersistentModelIndex> index;
        const QStandardItem* item;
        State state;
        uint64_t ended;  // the generation of the purge that may free it once finished
    };
    // The item of a request still worth storing on; null otherwise.
    QStandardItem* item_of(QPersistentModelIndex* index, const char* label);
    // Marks a registered request finished and posts the purge that may free it.
    void finish(Request& request, State state);
    // Posts a purge of the requests finished so far.
    void schedule_purge();
    // Frees the finished requests of generations up to generation that the loader no longer
    // holds.
    void purge(uint64_t generation);

    std::unordered_map<QPersistentModelIndex*, Request> requests_;
    // The queued requests of each row item, so that a dying row withdraws them.
    std::unordered_multimap<const QStandardItem*, QPersistentModelIndex*> queued_by_item_;
    // Finished requests in the order they finished, and those the loader still held at their
    // purge (the request it served last stays its current one until it takes another).
    std::deque<QPersistentModelIndex*> finished_;
    std::vector<QPersistentModelIndex*> held_;
    uint64_t generation_ = 0;
};
