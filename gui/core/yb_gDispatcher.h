// The request dispatcher of a main page. post with type 2 queues a transaction request
// (a yb_gTra); its worker thread tt runs the requests one at a time in posting order, and
// each reply row reaches the requester, in the GUI thread, as a kind-1 GUI event whose sender
// is the request and whose argument is the row (a yb_gVector, null after an error). The last
// event of a request carries a row with last set or no row.
//
// A row belongs to the requester that receives it. Rows that nobody can receive (requester
// destroyed, dispatcher being destroyed, message unknown) are freed here.
#pragma once
#include <QList>
#include <QObject>
#include <QString>

class yb_gMessage;
class yb_gThreadDispatcher;

class yb_gDispatcher : public QObject {
    Q_OBJECT
public:
    // Named after the parent (parent's name, "_", name); starts its two workers.
    yb_gDispatcher(QObject* parent, const QString& name);
    // Runs every request still queued (blocking), then frees what is left.
    ~yb_gDispatcher() override;

    // Type 2: queues the request payload for from; type 1: posts a kind-2 event with code
    // (sender from, argument payload) to to; any other type: nothing. Always 1.
    int post(int type, QObject* from, QObject* to, int code, QObject* payload);
    void sendtothread(yb_gThreadDispatcher* thread, yb_gMessage* msg);

    QList<yb_gMessage*> msglist;
    yb_gThreadDispatcher* gt = nullptr;
    yb_gThreadDispatcher* tt = nullptr;

Q_SIGNALS:
    void gt_wakeup(yb_gMessage* msg);
    void tt_wakeup(yb_gMessage* msg);
    void gt_gotreply(yb_gMessage* msg, QObject* row);
    void tt_gotreply(yb_gMessage* msg, QObject* row);

public Q_SLOTS:
    void reply_f_tt(yb_gMessage* msg, QObject* row);
    void reply_f_gt(yb_gMessage* msg, QObject* row);

private:
    bool dying_ = false;
};
