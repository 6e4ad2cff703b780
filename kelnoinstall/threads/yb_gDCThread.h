// The connection test of a storage device: an FTP login to the address, port, user and
// password of its own copy of the device information, run on a worker at the lowest priority.
//
// The outcome goes to the parent as THREAD_ET (sender the thread, posted when the parent is a
// widget); then the worker sleeps until its owner deletes it. The owner reads result and
// outcome_text (what failed, in words) after THREAD_ET. The worker never touches a widget.
//
// myterminate gives up a test in progress through the FTP client's cancel word: the wait in
// progress ends within about 100 ms and the run goes on to its end, releasing its connection
// and its per-thread state. No thread is ever terminated.
#pragma once
#include <QMutex>
#include <QString>
#include <QWaitCondition>

#include <atomic>

#include "yb_gThread.h"

struct yb_list;

class yb_gDCThread : public yb_gThread {
    Q_OBJECT
public:
    // The page passes itself and the empty name. Does not start the thread.
    yb_gDCThread(QObject* parent, const QString& name);
    // Wakes the worker from its end-of-run sleep (or keeps it from sleeping), waits without
    // limit for it to end, then frees the device information.
    ~yb_gDCThread() override;

    // Keeps a deep copy of info (list properties HOSTIP, PORT, USER, PASSWORD), freeing the
    // copy held so far; the caller keeps its list. False for a null info (nothing changes) or a
    // failed copy (no information held then).
    bool set_device_info(yb_list* info);
    // Gives up the test in progress when it is not over yet; nothing once it is. Always true.
    bool myterminate();

    // The composed message of a test (empty when none was composed), for the first words and
    // the host and port as they appear.
    enum Outcome { SUCCEEDED, CANT_CONNECT, BAD_LOGIN, OTHER_ERROR };
    static QString compose_message(Outcome outcome, const QString& host, const QString& port);

    // 1 when the login succeeded, 0 otherwise; written before THREAD_ET is posted.
    int result = 0;
    // The composed message of the test (what failed, with the host and port), written before
    // THREAD_ET is posted; empty for a test given up or without device information.
    QString outcome_text;
    // 0 until the test is over, then 1.
    std::atomic<int> finished{0};

protected:
    void run() override;

private:
    // The login test; the message to show (empty: none).
    QString test();

    QWaitCondition* condition = nullptr;  // owned
    QMutex* mutex = nullptr;              // owned
    yb_list* device_info = nullptr;       // owned
    std::atomic<int> cancel{0};
};
