#include "yb_gDispatcher.h"

#include <QCoreApplication>
#include <QPointer>

#include "yb_gEvent.h"
#include "yb_gMessage.h"
#include "yb_gThread.h"
#include "yb_gThreadDispatcher.h"
#include "yb_gTra.h"
#include "yb_gVector.h"
#include "yb_log.h"

yb_gDispatcher::yb_gDispatcher(QObject* parent, const QString& name) : QObject(parent) {
    YB_LOG_AS("yb_gDispatcher::yb_gDispatcher", 7, "Entering");
    setObjectName(yb_gThread::compose_name(parent, name));
    gt = new yb_gThreadDispatcher(this, QString());
    tt = new yb_gThreadDispatcher(this, QString());
    connect(this, &yb_gDispatcher::gt_wakeup, gt, &yb_gThreadDispatcher::l_wakeup);
    connect(this, &yb_gDispatcher::tt_wakeup, tt, &yb_gThreadDispatcher::l_wakeup);
    connect(this, &yb_gDispatcher::tt_gotreply, this, &yb_gDispatcher::reply_f_tt);
    connect(this, &yb_gDispatcher::gt_gotreply, this, &yb_gDispatcher::reply_f_gt);
    YB_LOG_AS("yb_gDispatcher::yb_gDispatcher", 7, "Exiting");
}

yb_gDispatcher::~yb_gDispatcher() {
    YB_LOG_AS("yb_gDispatcher::~yb_gDispatcher", 7, "Entering");
    dying_ = true;
    delete gt;
    gt = nullptr;
    delete tt;
    tt = nullptr;
    // Replies the workers emitted and nobody has taken yet: their rows are freed.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    qDeleteAll(msglist);
    msglist.clear();
    YB_LOG_AS("yb_gDispatcher::~yb_gDispatcher", 7, "Exiting");
}

int yb_gDispatcher::post(int type, QObject* from, QObject* to, int code, QObject* payload) {
    YB_LOG_AS("yb_gDispatcher::post", 7, "Entering");
    if (type == 2) {
        auto* msg = new yb_gMessage(this, from, to, 2, code, payload);
        msglist.append(msg);
        sendtothread(tt, msg);
    } else if (type == 1 && to) {
        QCoreApplication::postEvent(to, new yb_gEvent(YB_GEVENT_GUI, from, payload, code));
    }
    YB_LOG_AS("yb_gDispatcher::post", 7, "Exiting");
    return 1;
}

void yb_gDispatcher::sendtothread(yb_gThreadDispatcher* thread, yb_gMessage* msg) {
    if (thread && thread == gt)
        Q_EMIT gt_wakeup(msg);
    else if (thread && thread == tt)
        Q_EMIT tt_wakeup(msg);
}

void yb_gDispatcher::reply_f_tt(yb_gMessage* msg, QObject* row) {
    YB_LOG_AS("yb_gDispatcher::reply_f_tt", 7, "Entering");
    const qsizetype index = msglist.indexOf(msg);
    if (index < 0) {
        YB_LOG_AS("yb_gDispatcher::reply_f_tt", 7, "Can't find the associated msg");
        delete row;
        return;
    }
    auto* vector = qobject_cast<yb_gVector*>(row);
    if (row && !vector) {
        // Not a reply row: taken as an error, like a null row.
        delete row;
        row = nullptr;
    }
    const QPointer<QObject> from = msg->from;
    const QPointer<QObject> request = msg->payload;
    if (!vector || vector->last) {
        msglist.removeAt(index);
        auto* tra = qobject_cast<yb_gTra*>(request.data());
        if (tra && msg->release_args && (tra->flags & YB_GTRA_OWNS_ARGS)) tra->trans_free_args();
        delete msg;
    }
    if (dying_ || !from) {
        YB_LOG_AS("yb_gDispatcher::reply_f_tt", 7, "Requester gone: reply dropped");
        delete row;
        return;
    }
    // This slot already runs from the event loop, after the worker queued the reply: the row
    // is delivered now, so that it is never left in a queue that its requester's end would
    // empty without freeing it. Nothing of this dispatcher is touched after the delivery.
    yb_gEvent event(YB_GEVENT_TRA, request.data(), vector, 0);
    YB_LOG_AS("yb_gDispatcher::reply_f_tt", 7, "Exiting");
    QCoreApplication::sendEvent(from.data(), &event);
}

void yb_gDispatcher::reply_f_gt(yb_gMessage*, QObject*) {
    YB_LOG_AS("yb_gDispatcher::reply_f_gt", 7, "Entering");
    YB_LOG_AS("yb_gDispatcher::reply_f_gt", 7, "Exiting");
}
