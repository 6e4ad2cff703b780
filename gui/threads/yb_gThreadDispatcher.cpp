#include "yb_gThreadDispatcher.h"

#include "yb_gDispatcher.h"
#include "yb_gMessage.h"
#include "yb_gVector.h"
#include "yb_gvalue.h"
#include "yb_log.h"
#include "yb_trans.h"

namespace {

const char* c_str(const std::optional<std::string>& text) {
    return text ? text->c_str() : nullptr;
}

}  // namespace

yb_gThreadDispatcher::yb_gThreadDispatcher(yb_gDispatcher* dispatcher, const QString& name)
    : yb_gThread(dispatcher, name) {
    YB_LOG_AS("yb_gThreadDispatcher::yb_gThreadDispatcher", 7, "Entering");
    connect(this, &yb_gThreadDispatcher::l_wakeup, this, &yb_gThreadDispatcher::process);
    // Emitted in the worker thread: queued to the dispatcher, which lives in the GUI thread.
    connect(this, &yb_gThreadDispatcher::l_reply, dispatcher, &yb_gDispatcher::tt_gotreply);
    start(QThread::InheritPriority);
    YB_LOG_AS("yb_gThreadDispatcher::yb_gThreadDispatcher", 7, "Exiting");
}

yb_gThreadDispatcher::~yb_gThreadDispatcher() {
    YB_LOG_AS("yb_gThreadDispatcher::~yb_gThreadDispatcher", 7, "Entering");
    {
        QMutexLocker lock(&mutex);
        keep_running = false;
        wake.wakeAll();
    }
    wait();
    YB_LOG_AS("yb_gThreadDispatcher::~yb_gThreadDispatcher", 7, "Exiting");
}

void yb_gThreadDispatcher::process(yb_gMessage* msg) {
    YB_LOG_AS("yb_gThreadDispatcher::process", 7, "Entering");
    QMutexLocker lock(&mutex);
    queue.append(msg);
    wake.wakeAll();
    YB_LOG_AS("yb_gThreadDispatcher::process", 7, "Exiting");
}

void yb_gThreadDispatcher::run() {
    open_thread_state(STATE_PREFS | STATE_NETWORK);
    YB_LOG_AS("yb_gThreadDispatcher::run", 7, "Entering");
    for (;;) {
        yb_gMessage* msg = nullptr;
        {
            // The emptiness test, the keep_running test and the wait share one lock hold, so
            // no wake-up is lost; a stop does not cut the queue short.
            QMutexLocker lock(&mutex);
            while (queue.isEmpty() && keep_running) wake.wait(&mutex);
            if (queue.isEmpty()) break;
            msg = queue.takeFirst();
        }
        run_request(msg);
    }
    YB_LOG_AS("yb_gThreadDispatcher::run", 7, "Exiting");
    close_thread_state(STATE_PREFS | STATE_NETWORK);
}

// Runs one request from the message's own copy; the message itself is not touched after
// its final reply has been emitted, since the GUI thread then deletes it.
void yb_gThreadDispatcher::run_request(yb_gMessage* msg) {
    std::unique_ptr<yb_gTra::Call> call = std::move(msg->call);
    if (!call || !call->valid) {
        YB_LOG_AS("yb_gThreadDispatcher::run", 3, "Invalid request: not sent");
        Q_EMIT l_reply(msg, nullptr);
        return;
    }
    PTRANS t = yb_trans_exec2(call->hostid, c_str(call->host), nullptr, call->port,
                              c_str(call->service), c_str(call->user), c_str(call->passwd),
                              call->options, c_str(call->trans_name),
                              static_cast<uint16_t>(call->trans_version), call->argc, call->values,
                              call->types, call->last);
    call.reset();
    if (!t) {
        YB_LOG_AS("yb_gThreadDispatcher::run", 7, "Error sending transaction");
        Q_EMIT l_reply(msg, nullptr);
        return;
    }
    msg->release_args = true;
    for (;;) {
        void* values[YB_GTRA_MAX_ARGS] = {};
        int types[YB_GTRA_MAX_ARGS] = {};
        int count = 0, last = 0;
        if (!yb_trans_read(t, &count, values, types, YB_GTRA_MAX_ARGS, &last)) {
            yb_gvalue_release(count, values, types, true);
            YB_LOG_AS("yb_gThreadDispatcher::run", 7, "Error reading transaction");
            Q_EMIT l_reply(msg, nullptr);
            break;
        }
        Q_EMIT l_reply(msg, new yb_gVector(count, values, types, last));
        if (last) break;
    }
    if (!yb_trans_close(t)) YB_LOG_AS("yb_gThreadDispatcher::run", 7, "Error closing transaction");
}
