/*
 * Supplies what the worker threads share: a name, a stack size, per-thread library state and a
 * final wait. Subclasses replace run and call open_thread_state and close_thread_state inside it,
 * since that state belongs to the calling thread.
 */
#include "yb_gThread.h"

#include "yb_conn.h"
#include "yb_env.h"
#include "yb_log.h"
#include "yb_ssl.h"
#include "yb_xerror.h"

yb_gThread::yb_gThread(QObject* parent, const QString& name) : QThread(parent) {
    YB_LOG_AS("yb_gThread::yb_gThread", 7, "Entering");
    setObjectName(compose_name(parent, name));
    setStackSize(10 * 1024 * 1024);
    YB_LOG_AS("yb_gThread::yb_gThread", 7, "Exiting");
}

yb_gThread::~yb_gThread() {
    YB_LOG_AS("yb_gThread::~yb_gThread", 7, "Entering");
    // By now the subclass members are destroyed, so a subclass whose run uses them has to wait in
    // its own destructor.
    if (isRunning()) wait();
    YB_LOG_AS("yb_gThread::~yb_gThread", 7, "Exiting");
}

QString yb_gThread::compose_name(QObject* parent, const QString& name) {
    return parent ? parent->objectName() + QLatin1Char('_') + name : name;
}

void yb_gThread::open_thread_state(int which) {
    yb_log_thread_init();
    yb_xerror_thread_init();
    if (which & STATE_PREFS) yb_env_thread_init();
    if (which & STATE_NETWORK) {
        yb_conn_thread_init();
        yb_ssl_thread_init();
    }
}

void yb_gThread::close_thread_state(int which) {
    // Closes in the reverse order of opening; which must be the value given to open_thread_state.
    if (which & STATE_NETWORK) {
        yb_ssl_thread_close();
        yb_conn_thread_close();
    }
    if (which & STATE_PREFS) yb_env_thread_close();
    yb_xerror_thread_close();
    yb_log_thread_close();
}

void yb_gThread::run() {
    open_thread_state(STATE_PREFS);
    YB_LOG_AS("yb_gThread::run", 7, "Entering");
    YB_LOG_AS("yb_gThread::run", 7, "Exiting");
    close_thread_state(STATE_PREFS);
}
