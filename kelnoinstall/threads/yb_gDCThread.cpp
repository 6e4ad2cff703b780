/*
 * Tries an FTP login on a worker thread and leaves the owner a result and a sentence to show. The
 * page supplies the device information before it starts the thread; run calls test, which copies
 * the fields out under the lock, logs in without it and turns the error code into words through
 * compose_message. run then posts THREAD_ET and sleeps until the destructor clears keep_running.
 * The mutex guards keep_running and device_info, while finished and cancel are atomics, so giving
 * up a test needs no lock.
 */
#include "yb_gDCThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QMutexLocker>
#include <QWidget>

#include <algorithm>
#include <string>

#include "yb_env.h"
#include "yb_ftp.h"
#include "yb_gEvent.h"
#include "yb_gPage.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_xerror.h"

namespace {

// A port as a user may type it: decimal digits only, 1 to 65535.
bool port_number(const char* text, unsigned* out) {
    if (!text || !*text) return false;
    unsigned long v = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + unsigned(*p - '0');
        // Checked at each digit, so a long string cannot overflow v: "70000" is refused when v
        // reaches 70000. Leading zeros pass, "0021" giving 21.
        if (v > 65535) return false;
    }
    if (v == 0) return false;
    *out = unsigned(v);
    return true;
}

}  // namespace

yb_gDCThread::yb_gDCThread(QObject* parent, const QString& name)
    : yb_gThread(parent, name), condition(new QWaitCondition), mutex(new QMutex) {}

yb_gDCThread::~yb_gDCThread() {
    YB_LOG_AS("yb_gDCThread::~yb_gDCThread", 7, "Entering");
    {
        // Cleared under the lock, so the worker cannot miss the wake between its look at the flag
        // and its wait.
        QMutexLocker lock(mutex);
        keep_running = false;
        condition->wakeAll();
    }
    // The worker uses the mutex, the condition and the device information, so none is freed before
    // this returns. Calling myterminate first shortens the wait for a login in progress.
    wait();
    {
        QMutexLocker lock(mutex);
        if (device_info) yb_list_del(device_info);
        device_info = nullptr;
    }
    delete condition;
    delete mutex;
    YB_LOG_AS("yb_gDCThread::~yb_gDCThread", 7, "Normal end");
}

bool yb_gDCThread::set_device_info(yb_list* info) {
    if (!info) {
        YB_LOG_AS("yb_gDCThread::set_device_info", 3, "Bad end");
        return false;
    }
    QMutexLocker lock(mutex);
    if (device_info) yb_list_del(device_info);
    device_info = yb_list_copylist(info);
    return device_info != nullptr;
}

bool yb_gDCThread::myterminate() {
    // The worker stops at its next look at the word (100 ms at most) and ends normally.
    if (!finished.load()) cancel.store(1);
    return true;
}

QString yb_gDCThread::compose_message(Outcome outcome, const QString& host, const QString& port) {
    QString first, second;
    switch (outcome) {
        case SUCCEEDED:
            first = tr("Connection to host ");
            second = tr("through port succeed.");
            break;
        case CANT_CONNECT:
            first = tr("Failed connection to host");
            break;
        case BAD_LOGIN:
            first = tr("Bad login for connection to host");
            break;
        default:
            first = tr("Connection error to host");
            break;
    }
    if (outcome != SUCCEEDED) second = tr("through port");
    // This form of arg fills all places in one pass, so a "%1" typed in the host stays as it is.
    // BAD_LOGIN with "nas" and "21" gives "Bad login for connection to host 'nas' through port
    // '21'".
    return QStringLiteral("%1 '%2' %3 '%4'").arg(first, host, second, port);
}

QString yb_gDCThread::test() {
    static const char* const kName = "yb_gDCThread::run";
    std::string host, port_text, user, password;
    bool has_password = false;
    {
        // The texts are copied because set_device_info may free the list they point into once the
        // lock is released; the login runs unlocked.
        QMutexLocker lock(mutex);
        const char* h = device_info ? yb_list_getlprop(device_info, "HOSTIP") : nullptr;
        const char* p = device_info ? yb_list_getlprop(device_info, "PORT") : nullptr;
        const char* u = device_info ? yb_list_getlprop(device_info, "USER") : nullptr;
        if (!h || !p || !u) {
            YB_LOG_AS(kName, 3, "No device information");
            return QString();
        }
        // Optional, unlike the other three: a missing password reaches the login as null, an empty
        // one as an empty string.
        const char* pw = yb_list_getlprop(device_info, "PASSWORD");
        host = h;
        port_text = p;
        user = u;
        has_password = pw != nullptr;
        if (pw) password = pw;
    }
    const QString qhost = QString::fromUtf8(host.c_str());
    unsigned port = 0;
    if (!port_number(port_text.c_str(), &port)) {
        // Not a port: no connection is tried; the port is shown as it was typed.
        YB_LOG_AS(kName, 3, "Not a port number: %s", port_text.c_str());
        return compose_message(OTHER_ERROR, qhost, QString::fromUtf8(port_text.c_str()));
    }
    YB_LOG_AS(kName, 7, "Testing host %s port %u user %s", host.c_str(), port, user.c_str());
    PFTP ftp = yb_ftp_initialise2(host.c_str(), int(port), user.c_str(),
                                  has_password ? password.c_str() : nullptr, &cancel);
    // The copy of the password is not kept past the login.
    std::fill(password.begin(), password.end(), '\0');
    if (ftp) {
        yb_ftp_close(ftp);
        result = 1;
        return compose_message(SUCCEEDED, qhost, QString::number(port));
    }
    int code = 0;
    // Stands for a failure that left no code, or a code other than the two below.
    Outcome outcome = OTHER_ERROR;
    if (xerror_get_code_default(&code)) {
        if (code == YB_CODE_CANT_CONNECT) outcome = CANT_CONNECT;
        if (code == YB_CODE_BAD_LOGIN) outcome = BAD_LOGIN;
    }
    YB_LOG_AS(kName, 7, "ftp connection failed");
    return compose_message(outcome, qhost, QString::number(port));
}

void yb_gDCThread::run() {
    static const char* const kName = "yb_gDCThread::run";
    setPriority(QThread::LowestPriority);
    open_thread_state(STATE_PREFS | STATE_NETWORK);
    init_myenviron();
    YB_LOG_AS(kName, 7, "Entering");
    result = 0;
    const QString text = test();
    // The owner shows it at THREAD_ET; a test given up shows nothing.
    outcome_text = cancel.load() ? QString() : text;
    // Set before the event is posted; from here on myterminate leaves cancel alone.
    finished.store(1);
    {
        QMutexLocker lock(mutex);
        // False when the destructor came first: nothing is posted and the worker runs straight to
        // its end. A parent that is no widget gets no event, yet the worker still waits.
        if (keep_running) {
            if (auto* owner = qobject_cast<QWidget*>(parent()))
                QCoreApplication::postEvent(owner,
                                            new yb_gEvent(YB_GEVENT_GUI, this, nullptr, THREAD_ET));
            // Until the owner deletes this object (its destructor clears the flag).
            while (keep_running) condition->wait(mutex);
        }
    }
    YB_LOG_AS(kName, 7, "Normal end");
    close_thread_state(STATE_PREFS | STATE_NETWORK);
}
