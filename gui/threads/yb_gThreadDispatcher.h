// A worker of the request dispatcher: runs the requests queued to it one after another, in
// posting order, and hands each reply row (or a null row on an error) to the dispatcher in the
// GUI thread. Requests queued when it is told to stop are still run before it ends.
#pragma once
#include <QList>
#include <QMutex>
#include <QWaitCondition>

#include "yb_gThread.h"

class yb_gDispatcher;
class yb_gMessage;

class yb_gThreadDispatcher : public yb_gThread {
    Q_OBJECT
public:
    // The dispatcher is also the thread's parent. Starts the thread.
    yb_gThreadDispatcher(yb_gDispatcher* dispatcher, const QString& name);
    // Stops the loop and waits until every queued request has run.
    ~yb_gThreadDispatcher() override;

Q_SIGNALS:
    void l_wakeup(yb_gMessage* msg);
    void l_reply(yb_gMessage* msg, QObject* row);

public Q_SLOTS:
    // Queues a message (GUI thread) and wakes the worker.
    void process(yb_gMessage* msg);

protected:
    void run() override;

private:
    void run_request(yb_gMessage* msg);

    QWaitCondition wake;
    QMutex mutex;
    QList<yb_gMessage*> queue;
};
