// Named recursive mutexes that guard each module's process-wide state.
#pragma once

typedef struct ybp_mutex* YB_MUTEX;

int yb_mutex_init(YB_MUTEX* mutex, const char* name);
int yb_mutex_lock(YB_MUTEX mutex);
int yb_mutex_unlock(YB_MUTEX mutex);
