/*
 * Runs the given function in a new thread, between open_thread_state and close_thread_state, keeps
 * its result in the object and tells the owner by an event.
 */
#include "yb_gThreadRun.h"

#include <QCoreApplication>

#include "yb_gEvent.h"
#include "yb_log.h"

yb_gThreadRun::yb_gThreadRun(QObject* parent, const QString& name, int kind_, int (*function_)())
    : yb_gThread(parent, name), kind(kind_), function(function_), receiver(parent) {
    YB_LOG_AS("yb_gThreadRun::yb_gThreadRun", 7, "Entering");
    start(QThread::InheritPriority);
    YB_LOG_AS("yb_gThreadRun::yb_gThreadRun", 7, "Exiting");
}

// Waits for run to end, since run still uses the members of this object.
yb_gThreadRun::~yb_gThreadRun() {
    // The function is not interrupted: its result may still be posted.
    if (isRunning()) wait();
}

void yb_gThreadRun::run() {
    open_thread_state(STATE_PREFS | STATE_NETWORK);
    YB_LOG_AS("yb_gThreadRun::run", 7, "Entering");
    if (function) {
        result = function();
        // Without an owner the function has still run, but no event tells of it. A posted event
        // belongs to the event queue, which deletes it.
        if (receiver)
            QCoreApplication::postEvent(receiver,
                                        new yb_gEvent(YB_GEVENT_GUI, this, nullptr, THREAD_ET));
    } else {
        YB_LOG_AS("yb_gThreadRun::run", 3, "Empty call => nothing to execute");
    }
    YB_LOG_AS("yb_gThreadRun::run", 7, "Exiting");
    close_thread_state(STATE_PREFS | STATE_NETWORK);
}
