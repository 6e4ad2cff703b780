// Pipes: anonymous pipes, and named pipes that a server creates in a folder and clients open
// by name.
//
// Stands in for the system's named pipes. A named pipe is a Unix-domain stream socket whose
// file is <dir>/<name>: the server listens on it, every client that connects gets its own
// stream. A path that does not fit a socket address is reached through the folder's open
// descriptor (/proc/self/fd/<fd>/<name>), so a deep application folder still works.
//
// Every call returns with errno set on failure; no call raises SIGPIPE.
//
// Returns: the calls that make, name or reach a pipe 0 or an errno value; those that move bytes
// or wait a descriptor, a count or 1/0, or -1 with errno set. Interrupted calls are retried
// inside; none of these returns EINTR.
#pragma once
#include <sys/types.h>

// An anonymous pipe, both ends inheritable by child processes: fds[0] reads, fds[1] writes.
// 1, or 0 with errno.
int ybp_pipe_anon(int fds[2]);

// Creates the server end of the named pipe <dir>/<name>: a non-blocking listening socket that
// no child process inherits (close-on-exec), its file mode 0660 (the installation's group); the
// file appears only once the server listens, so a client that finds it is never refused. A
// socket file left behind by a server that no longer listens is replaced; one that a live
// server listens on gives EADDRINUSE, a file of another kind EEXIST. A name that is empty, ".",
// ".." or holds a '/' gives EINVAL. 1 with *fd, or 0 with errno and *fd = -1.
int ybp_pipe_listen(const char* dir, const char* name, int backlog, int* fd);

// Takes one client of a listening named pipe, waiting at most timeout_ms (0: only one already
// waiting). Only a client that runs as root, as this process's user or as a member of the group
// given to ybp_pipe_admit_group is taken; any other is closed at once. The client's descriptor
// (non-blocking, close-on-exec), or -1 with errno (ETIMEDOUT when none came).
int ybp_pipe_accept(int listen_fd, int timeout_ms);

// The group whose members the named pipes of this process take as clients (the group that
// administers the installation); (gid_t)-1, the default, admits none.
void ybp_pipe_admit_group(gid_t gid);

// Opens the client end of the named pipe <dir>/<name> (blocking, close-on-exec). Only a server
// that runs as root or as this process's user is accepted: another one gives EACCES, as if the
// pipe were not there to be opened. ENOENT or ECONNREFUSED: nobody serves the name; EAGAIN: the
// server's queue of waiting clients is full. 1 with *fd, or 0 with errno and *fd = -1.
int ybp_pipe_connect(const char* dir, const char* name, int* fd);

// Removes the file of the named pipe <dir>/<name>. 1, or 0 with errno.
int ybp_pipe_unlink(const char* dir, const char* name);

// Waits at most timeout_ms for fd to be readable (or, with for_write, writable). 1 when it is
// (an end of stream or an error counts as readable), 0 when the time ran out, -1 with errno.
int ybp_pipe_wait(int fd, int for_write, int timeout_ms);

// One read of what fd holds, never waiting: the count (0 at the end of the stream), or -1 with
// errno (EAGAIN when nothing is there yet).
ssize_t ybp_pipe_read_some(int fd, void* buf, size_t len);

// One write of what fd can take now, never waiting and never raising SIGPIPE: the count, or -1
// with errno (EAGAIN when there is no room, EPIPE when no reader is left).
ssize_t ybp_pipe_write_some(int fd, const void* buf, size_t len);
