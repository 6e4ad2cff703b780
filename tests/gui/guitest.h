// Helpers of the GUI tests: the event-loop waits of qtsupport.h, and an object that records the
// GUI events it receives.
#pragma once
#include <QObject>

#include <vector>

#include "qtsupport.h"
#include "yb_gEvent.h"

namespace gt {

// A copy of the fields of one GUI event received.
struct Received {
    int kind;
    int code;
    QObject* sender;
    QObject* argument;
};

// Records every GUI event it receives and accepts it.
class Recorder : public QObject {
public:
    explicit Recorder(QObject* parent = nullptr) : QObject(parent) {}
    std::vector<Received> events;
    bool event(QEvent* e) override {
        if (e->type() != YB_GEVENT_TYPE) return QObject::event(e);
        auto* ev = static_cast<yb_gEvent*>(e);
        events.push_back({ev->kind, ev->code, ev->sender, ev->argument});
        ev->accept();
        return true;
    }
};

}  // namespace gt
