/*
 * Wraps the platform's named mutexes in calls that return 1, or 0 with a log entry when the handle
 * or the name is null. A handle has to come from yb_mutex_init before yb_mutex_lock and
 * yb_mutex_unlock can use it.
 */
#include "yb_thread.h"

#include <cstdio>

#include "ybp_mutex.h"
#include "ybp_sys.h"
#include "yb_log.h"

int yb_mutex_init(YB_MUTEX* mutex, const char* name) {
    YB_LOG(8, "Enterring");
    if (!mutex || !name) {
        YB_BADEND(1);
        return 0;
    }
    // The name carries the creating thread's id, so it stays private to the process.
    char full[256];
    snprintf(full, sizeof full, "%s_%u", name, static_cast<unsigned>(ybp_thread_id()));
    *mutex = ybp_mutex_named(full);
    YB_LOG(8, "Normal end");
    return 1;
}

int yb_mutex_lock(YB_MUTEX mutex) {
    if (!mutex) {
        YB_FAILLINE();
        return 0;
    }
    ybp_mutex_lock(mutex);
    return 1;
}

int yb_mutex_unlock(YB_MUTEX mutex) {
    if (!mutex) {
        YB_FAILLINE();
        return 0;
    }
    ybp_mutex_unlock(mutex);
    return 1;
}
