// An owner that takes back the requests a worker drops when it is cleared: each one is handed
// back once, in the thread that cleared the worker.
#pragma once

class QPersistentModelIndex;

class yb_gCancelSink {
public:
    virtual void loading_canceled(QPersistentModelIndex* index) = 0;

protected:
    ~yb_gCancelSink() = default;
};
