// Named recursive mutexes that guard each module's process-wide state, and the per-thread
// contexts of a thread that a library starts.
#pragma once
#include "yb_env.h"
#include "yb_log.h"
#include "yb_xerror.h"

typedef struct ybp_mutex* YB_MUTEX;

int yb_mutex_init(YB_MUTEX* mutex, const char* name);
int yb_mutex_lock(YB_MUTEX mutex);
int yb_mutex_unlock(YB_MUTEX mutex);

// Sets up the calling thread's log, error-stack and preference contexts, and closes them when it
// goes out of scope: the first object of a thread's function.
struct yb_thread_contexts {
    yb_thread_contexts() {
        yb_log_thread_init();
        yb_xerror_thread_init();
        yb_env_thread_init();
    }
    ~yb_thread_contexts() {
        yb_env_thread_close();
        yb_xerror_thread_close();
        yb_log_thread_close();
    }
    yb_thread_contexts(const yb_thread_contexts&) = delete;
    yb_thread_contexts& operator=(const yb_thread_contexts&) = delete;
};
