// Process-private recursive mutexes, looked up by name.
//
// Stands in for the named kernel mutexes that every library module creates once to guard its
// process-wide state. A mutex is recursive; releasing one that the calling thread does not hold
// is ignored (the callers rely on that being harmless). Mutexes live until the process ends.
//
// Returns: the mutex (null only for a null name); ybp_mutex_unlock 0 when the thread did not
// hold it. Nothing here fails with an errno.
#pragma once

struct ybp_mutex;

// Returns the mutex of that name, creating it unowned on first use. Never returns NULL except
// when name is NULL.
ybp_mutex* ybp_mutex_named(const char* name);

// Waits without time limit until the calling thread holds the mutex (again, if it already does).
void ybp_mutex_lock(ybp_mutex* m);

// Releases one hold of the calling thread; returns 0 when the thread did not hold it (no effect).
int ybp_mutex_unlock(ybp_mutex* m);
