// The model side of a thumbnail worker: each request ends in the model's thread with its
// thumbnail (update_data) or, when the worker is cleared, with loading_canceled.
#pragma once
#include <QImage>

#include "yb_gCancelSink.h"

class yb_gThumbSink : public yb_gCancelSink {
public:
    virtual void update_data(QPersistentModelIndex* index, QImage image) = 0;

protected:
    ~yb_gThumbSink() = default;
};
