// Helpers of the Qt tests: running the event loop until a condition holds, and delivering what
// is already posted. Header-only, so that only the programs that link Qt see it.
#pragma once
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <functional>

namespace gt {

// Runs the event loop until done() holds or ms milliseconds have passed; done()'s last answer.
inline bool wait_until(const std::function<bool()>& done, int ms = 20000) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Delivers the posted events and runs what the event loop has pending, a few rounds: what a
// call or a user action set going inside this thread (a posted event, a queued signal, a
// zero-time timer, and what those post in turn) has happened when it returns. It waits for
// nothing that takes time: use wait_until for another thread's or process's answer.
inline void settle(int rounds = 5) {
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

}  // namespace gt
