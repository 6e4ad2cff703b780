// Exclusive locks on lock files, shared between processes and between handles of one process.
//
// Stands in for an exclusive byte-range lock on a shared lock file. The lock belongs to the
// open file description (flock), so two opens of one file in a process exclude each other, a
// forked child does not take a lock over on its own, and the kernel releases it when the last
// descriptor closes, also when the holder dies.
//
// Unlike the design platform, a file can be removed while others have it open. The file-layer
// protocol therefore removes a lock file only while holding its lock, and a locker checks with
// ybp_lockfile_is_current, after the lock is granted, that it locked the file now at the path.
//
// Returns: a descriptor or 0, or -1 with errno set (ybp_lockfile_is_current: 1 or 0). An
// interrupted wait for the lock is retried inside; none of these returns EINTR.
#pragma once

// Opens the lock file, creating it (empty, mode 0644 before umask) when missing. Refuses a
// symbolic link in its place. Read access is enough to lock. Descriptor, or -1 with errno.
// In a set-group-id folder the lock file is shared as ybp_lockfile_share says.
int ybp_lockfile_open(const char* path);

// A lock file holds nothing, and reading it is all a lock takes: in a set-group-id folder (the
// administering group's, where the root service and each member's windows lock the same files)
// the lock file fd opened at path, when this process's user owns it, gets the group's read
// whatever the umask of the process that made it, so that another member is never refused it.
void ybp_lockfile_share(int fd, const char* path);

// Takes the exclusive lock. With wait, blocks until it is granted (interrupted waits resume);
// without, fails at once with errno EWOULDBLOCK when another description holds it. 0 or -1.
int ybp_lockfile_lock(int fd, int wait);

// 1 when path names the very file open on fd (same device and inode), else 0.
int ybp_lockfile_is_current(int fd, const char* path);

// Releases the lock (the descriptor stays open). 0, or -1 with errno.
int ybp_lockfile_unlock(int fd);
