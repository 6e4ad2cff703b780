// Child processes, process descriptors, priorities and machine-wide locks.
//
// A child is known by its pid and a process descriptor (a pidfd): the descriptor becomes
// readable when the child ends, can be polled with any number of others, and pins the pid
// until the child is reaped, so a reaped-and-reused pid is never mistaken for the child.
//
// Returns: descriptors, pids and waits a value or -1 with errno set (ybp_wait_readable: -2 on
// time-out); the calls that start or change a process (ybp_spawn, ybp_open_document, the nice
// setters) 0 or an errno value. Interrupted waits are retried inside; none of these returns
// EINTR.
#pragma once

// Starts path with argv (argv[0] included, NULL-terminated; NULL gives {path}), never through
// a shell. stdin_fd and stderr_fd become the child's descriptors 0 and 2 (-1 keeps this
// process's own). extra_env holds "NAME=value" entries (NULL-terminated, may be NULL) that
// join or replace this process's environment. The child starts with no blocked signals and
// default dispositions. keep_fd, when not -1, is one more descriptor (above 2) that the child
// inherits under the same number, while it stays close-on-exec here: other children started
// meanwhile never get it. Returns 0 and stores the pid and the child's process descriptor
// (close-on-exec), else an errno value.
int ybp_spawn(const char* path, char* const argv[], int stdin_fd, int stderr_fd,
              char* const extra_env[], int* pid, int* pidfd, int keep_fd = -1);

// A process descriptor for a child of this process that is not reaped yet; -1 with errno.
int ybp_child_handle(int pid);
// A process descriptor for any live process, readable once it ends; -1 with errno. A pid that
// is not this process's child may name a new process by the time it is opened: check after
// opening that the pid is still the process meant.
int ybp_process_handle(int pid);

// Waits up to timeout_ms (-1: no limit) until one of fds is readable (a process descriptor
// whose child ended, or a wake descriptor that was set). Returns the index of the first
// readable one, -2 on time-out, -1 on failure with errno set.
int ybp_wait_readable(const int* fds, int count, int timeout_ms);

// Reaps the ended child pid: 1 reaped, 0 still running (only with nohang), -1 failure.
int ybp_reap(int pid, int nohang);

// A wake descriptor (for ybp_wait_readable): set makes it readable until drained.
int ybp_wake_new(void);
void ybp_wake_set(int fd);
void ybp_wake_drain(int fd);

// Parent process id.
int ybp_parent_pid(void);

// Has signal sig sent to this process when the thread that started it ends. parent: the pid
// the caller knew as its parent; 1 when that one is already gone (no signal will come), 0 once
// set, -1 with errno.
int ybp_signal_on_parent_death(int sig, int parent);

// Nice value (-20..19, clamped) of every thread of this process; 0, or an errno value of the
// first thread that refused.
int ybp_set_process_nice(int nice);
// Nice value of the calling thread only; 0 or an errno value.
int ybp_set_thread_nice(int nice);

// Opens a document or address with the desktop's handler (xdg-open, no shell); 0 and the
// pid and descriptor of the opener, else an errno value.
int ybp_open_document(const char* target, int* pid, int* pidfd);

// A machine-wide mutual exclusion named name: an exclusive flock on the lock file
// dir/name.lock (created mode 0640, opened for reading; in a set-group-id folder the group's
// read whatever the umask, see ybp_lockfile_share), awaited without time limit. The lock goes
// with the descriptor, so it is released when its holder dies. Returns the descriptor, or -1 with errno.
int ybp_machine_lock(const char* dir, const char* name);
// Releases it; the descriptor stays open. 0, or -1 with errno.
int ybp_machine_unlock(int fd);
