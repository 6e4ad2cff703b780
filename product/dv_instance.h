// One instance of a GUI companion program (tray manager, updater) per application folder: a
// lock file taken without waiting, and a pid file holding the process's id. The state is
// process-wide: one program, one instance.
#pragma once

// Takes the lock named by lockfile() and writes "%u" (this process's id, nothing else) into
// pidfile(), never through a link. When the lock is held elsewhere it prints "NAME is already
// running" on standard output. 1 when this instance may run; 0 otherwise (the lock, when it
// was taken, stays held until dv_instance_release).
int dv_instance_start(char* (*lockfile)(void), char* (*pidfile)(void), const char* name);
// Releases the lock when this process holds it; safe to call more than once.
void dv_instance_release(void);
