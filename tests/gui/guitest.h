// Helpers of the GUI tests: waiting for the event loop, and an object that records the GUI
// events it receives.
#pragma once
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QObject>

#include <functional>
#include <vector>

#include "yb_gEvent.h"

namespace gt {

// Runs the event loop until done() holds or ms milliseconds have passed; done()'s last answer.
inline bool wait_until(const std::function<bool()>& done, int ms = 20000) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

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
