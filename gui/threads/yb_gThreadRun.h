// A worker that runs one function once in its own thread and then posts THREAD_ET (sender
// the thread, no argument) to its owner, the parent given at construction. result holds what
// the function returned before the event is posted.
#pragma once
#include "yb_gThread.h"

class yb_gThreadRun : public yb_gThread {
    Q_OBJECT
public:
    // Starts the thread at once with the creating thread's priority. A null function posts
    // nothing.
    yb_gThreadRun(QObject* parent, const QString& name, int kind, int (*function)());
    ~yb_gThreadRun() override;

    int result = 0;
    int kind;
    int (*function)();
    QObject* receiver;

protected:
    void run() override;
};
