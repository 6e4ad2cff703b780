// Log settings used by the log start-up (init_loglevel); callers hold the log lock.
#pragma once

void yb_log_lock(void);
void yb_log_unlock(void);
void yb_log_set_maxsize(long long size);
void yb_log_set_linear(int linear);
