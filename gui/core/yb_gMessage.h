// A request queued by the dispatcher: who asked, the target, and the copy of the request
// that the worker thread runs. Refers to the requester and the request through guarded
// pointers and owns neither; the dispatcher owns the message.
#pragma once
#include <QObject>
#include <QPointer>

#include <atomic>
#include <memory>

#include "yb_gTra.h"

class yb_gDispatcher;

class yb_gMessage : public QObject {
    Q_OBJECT
public:
    yb_gMessage(yb_gDispatcher* dispatcher, QObject* from, QObject* to, int type, int code,
                QObject* payload);
    ~yb_gMessage() override;

    yb_gDispatcher* dispatcher;
    QPointer<QObject> from;  // receives the replies; replies to a destroyed one are dropped
    QObject* to;
    int type;
    int code;
    QPointer<QObject> payload;  // the yb_gTra
    // Taken by the worker thread when it starts the request.
    std::unique_ptr<yb_gTra::Call> call;
    // Set by the worker before the final reply when the request's own arguments are to be
    // released (after the last row or a failed read, not after a failed send).
    std::atomic<bool> release_args{false};
};
