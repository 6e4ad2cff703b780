// Child processes, the emulated kill and wait, priorities, the single-instance semaphore and
// pid files.
//
// Children started by this process are recorded in a process-wide list (newest first); a
// child-watch thread raises emulated signal 17 once for each recorded child that ends, with
// its pid, on that thread (the handler installed with NTsignal, yb_sig.h). NTwait and
// NTwaitpid reap recorded children; every reaped child reports the status 255.
#pragma once

// One recorded child. status: 1 running, 0 ended (seen by the watch thread or a waiter).
// handle: the child's process descriptor, owned by the record.
typedef struct shpidlist {
    shpidlist* next;  // toward older children
    int status;
    int pid;
    int handle;
} shpidlist;

// Records a running child, taking ownership of its handle (a process descriptor from
// yb_process_spawn; -1 makes one for the pid, which must be an unreaped child of this process).
void insert_child_process(int pid, int handle);
// Unlinks a record, releases its handle and frees it; a record not in the list is left alone.
void remove_child_process(shpidlist* rec);

// Starts executable with the argument vector argv (argv[0] included, NULL-terminated; NULL
// gives {executable}), never through a shell; fd, when not -1, becomes the child's standard
// error (else /dev/null). Records the child; returns its pid, or 0.
int start_child_process(int fd, const char* executable, char* const argv[]);
// Opens a document with the desktop's handler, or runs an executable file with the
// blank-separated parameters (double quotes group); does not wait. 1 started, 0 not.
int exec_child_process(const char* command, const char* parameters);

// Starts path with argv without recording it: stdin_fd and stderr_fd (-1: this process's own)
// become its descriptors 0 and 2, extra_env entries "NAME=value" (NULL-terminated, may be
// NULL) join its environment; keep_fd (-1: none), a close-on-exec descriptor above 2, is
// inherited by this child alone under the same number. Returns the pid and stores the child's
// handle (record it with insert_child_process, or close it); 0 on failure with errno set.
int yb_process_spawn(const char* path, char* const argv[], int stdin_fd, int stderr_fd,
                     char* const extra_env[], int* handle, int keep_fd = -1);
// Waits up to timeout_ms (-1: no limit) for the child of handle to end: 1 ended, 0 still
// running, -1 failure.
int yb_process_wait_handle(int handle, int timeout_ms);

// 0: 0 when the process exists. 15: terminate request (the target's signal-15 handler runs,
// or the target ends). Others: -1, nothing sent. -1 with errno on failure.
int NTkill(int pid, int sig);
// Reaps any recorded child; its pid with status 255, or -1 (ECHILD when there is none).
int NTwait(int* status);
// pid > 0: that child; pid -1: any recorded child. options bit 1: wait at most 20 ms.
int NTwaitpid(int pid, int* status, int options);
// The parent's process id, found once and kept.
int NTgetppid(void);

// Privileges of the process token: nothing to enable here; 1.
int SetProcessPrivileges(const char* privilege);
// Process priority class (below 2 idle .. above 7 high) and the calling thread's level
// (level / 15: 0 lowest .. 5 time critical); always 1.
int NTPriority(short pclass, short level);
// When pclass > 0 and level >= 0: NTPriority with pclass capped at 10 and level at 100.
int yb_setpriority(int pclass, int level);

// Machine-wide single-holder semaphore of that name, awaited without time limit; its handle,
// or -1. Released automatically if the holder dies.
int yb_process_wait_semaphore(const char* name);
int yb_process_release_semaphore(int handle);

// 1 when the process exists, else 0 with an error pushed.
int yb_chkproc(int pid);
// Pid of the live process named in the pid file "<base>.pid", else 0 (an empty pid file is
// created when there is none).
int yb_locked_process(const char* base);
// Writes pid alone into "<base>.pid"; pid, or 0.
int yb_locking_process(const char* base, int pid);
