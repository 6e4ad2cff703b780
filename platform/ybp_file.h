// File metadata as the file layer reports it.
//
// Stands in for the find-first lookup that yields an entry's own attributes and its three
// times: the entry itself is described (a symbolic link is not followed), the size is the full
// 64-bit size, and the creation time is the file system's birth time where it records one,
// else the modification time.
//
// Returns: a descriptor, 0 or a length, or -1 with errno set (ybp_file_type_name: a name,
// never null). An interrupted open is retried inside; none of these returns EINTR.
#pragma once
#include <cstdint>
#include <cstdio>

struct ybp_file_info {
    unsigned type;  // the S_IFMT bits of the entry (S_IFREG, S_IFDIR, S_IFLNK ...)
    unsigned perm;  // its permission bits (07777)
    int64_t size;   // bytes; for a file with holes, its apparent size
    int64_t atime;  // seconds since 1970-01-01 UTC
    int64_t mtime;
    int64_t btime;       // creation: birth time, or mtime when the file system does not record it
    int birth_recorded;  // 1 when btime is the real birth time
};

// Describes path without following a final symbolic link. 0, or -1 with errno set.
int ybp_file_lstat(const char* path, ybp_file_info* info);

// Opens path with the open(2) flags oflags (O_CLOEXEC always added), never blocking on a FIFO
// or a device, and keeps the descriptor only when it is a regular file: a state or settings
// file replaced by a FIFO, a folder or a device must give an error, not a program that waits
// forever. With nofollow a final symbolic link is refused too (ELOOP). The descriptor is left
// in blocking mode. -1 with errno set; for an entry of another type errno is EISDIR (a folder)
// or EINVAL, and *type (when given) gets its S_IFMT bits, else 0.
int ybp_file_open_regular(const char* path, int oflags, unsigned mode, int nofollow,
                          unsigned* type);
// The stdio form: mode is one of fopen's ("r", "r+", "w", "w+", "a", "a+", 'b' allowed), new
// files get mode 0600 when private is set, else 0644 (less the umask). A final symbolic link is
// always refused (ELOOP), and so is a file with another name elsewhere (EMLINK): the
// program's own state files are never read or written through a link that someone else put in
// their place. NULL with errno set, as ybp_file_open_regular.
FILE* ybp_file_fopen_regular(const char* path, const char* mode, int is_private);
// A word for the S_IFMT bits of an entry ("folder", "FIFO", "socket", "device" ...).
const char* ybp_file_type_name(unsigned type);

// How ybp_file_open_checked treats an entry that fails its check.
enum {
    // The name is the program's own (a temporary, partial, log, pid or state file): whatever
    // another user put there (a link, a hard link, a FIFO, a device, an empty folder, a file of
    // another owner) is removed and the file made anew (O_EXCL). Without it the open fails and
    // the entry is left as it is.
    YBP_CHECKED_REMAKE = 1,
};

// Opens the file name of the open folder dirfd for a program that runs as root (or another
// user) in a folder that someone else may write: the entry is never followed if it is a link
// (O_NOFOLLOW), never waited on if it is a FIFO or a device (O_NONBLOCK), and checked on its
// descriptor before anything is read or written: a regular file with one link, owned by uid
// (uid (uid_t)-1: any owner). oflags: the access mode with O_CREAT, O_EXCL (always made anew),
// O_APPEND, O_TRUNC (applied with ftruncate once the check passed, never by the open). A file
// made here gets uid and gid (each unless -1) on its descriptor at once, before any byte, and
// mode (less the umask). The descriptor, in blocking mode and close-on-exec, or -1 with errno:
// ELOOP (a link), EISDIR (a folder), EINVAL (another type), EMLINK (another link to it), EPERM
// (another owner), EEXIST (O_EXCL without YBP_CHECKED_REMAKE), or the system's.
int ybp_file_open_checked(int dirfd, const char* name, int oflags, unsigned mode, unsigned uid,
                          unsigned gid, int flags);
// The same for a path: its folder is opened as named (a program's own folder: a final link is
// refused), the last component checked as above.
int ybp_file_open_checked_path(const char* path, int oflags, unsigned mode, unsigned uid,
                               unsigned gid, int flags);
// The owner and group that a file a root worker makes for a user in the open folder dirfd is
// given (see ybp_file_take_owner): those of the regular file name there when name is given and
// such a file of one link is there, else the folder's. 0, or -1 with errno set.
int ybp_file_owner_in(int dirfd, const char* name, unsigned* uid, unsigned* gid);

// Gives the file fd at path, when this process's user owns it and the folder of path is
// set-group-id (one of the administering group's folders, whose files are the group's), the
// group bits of mode that it lacks (the maker's umask took them): what the windows and the
// service share with the group never depends on the umask of whoever made it. Nothing else
// changes; elsewhere nothing does.
void ybp_file_group_bits(int fd, const char* path, unsigned mode);

// How ybp_dir_open_beneath and ybp_dir_open_nofollow make a missing folder.
enum {
    // A folder made belongs to the owner and group of the folder it is made in (see
    // ybp_file_take_owner), so that a path made for a user in the user's folder is the user's.
    YBP_DIR_OWNED_AS_PARENT = 1,
};

// Opens the folder rel below the open folder dirfd one component at a time, each with
// O_NOFOLLOW: a symbolic link met on the way is refused (ELOOP or ENOTDIR), never followed, so
// nothing outside dirfd's tree can be reached. Empty and "." components are skipped; a ".."
// component is refused (EINVAL). With create_mode >= 0 a missing folder is made with that mode
// (flags: YBP_DIR_*). A folder on the way that may be passed but not listed (0711, for a user
// who does not own it) is passed through a path descriptor; the folder answered is always one
// opened for reading. rel "" gives a new descriptor of dirfd itself. The folder's descriptor, or
// -1 with errno set.
int ybp_dir_open_beneath(int dirfd, const char* rel, int create_mode, int flags = 0);
// Opens the regular file rel below dirfd: its folders as ybp_dir_open_beneath (none created),
// the file itself with O_NOFOLLOW and, as ybp_file_open_regular, never waiting on a FIFO or a
// device. -1 with errno set (EINVAL for an entry that is not a regular file).
int ybp_file_open_beneath(int dirfd, const char* rel, int oflags, unsigned mode);
// The folder at the absolute path, reached from "/" as ybp_dir_open_beneath reaches rel: no
// symbolic link anywhere on the path is followed (ELOOP or ENOTDIR), no ".." accepted (EINVAL),
// a missing folder made with create_mode when it is >= 0. EINVAL for a path that is not
// absolute. The folder's descriptor, or -1 with errno set.
int ybp_dir_open_nofollow(const char* path, int create_mode, int flags = 0);
// Gives the entry open as fd the owner and group that an entry a root worker makes for a user
// in the open folder dirfd takes, as inherited rights make it elsewhere: those of the regular
// file name of dirfd when name is given and such a file of one link is there (a link is not
// followed: a file put over an existing one keeps that one's owner), else those of the folder
// dirfd itself.
// Changed through the descriptor, never by path; nothing is changed when they already match
// (a process that is not root changes nothing it may not). 0, or -1 with errno set.
int ybp_file_take_owner(int fd, int dirfd, const char* name);
// A path that names the entry name of the open folder dirfd through the descriptor itself, for
// the calls that take a path alone: the folder is the one held, whatever its path has become
// (a folder above it swapped for a link changes nothing), and name is looked up in it as any
// last component is (a call that does not follow a final link does not follow it). Written
// into buf (size bytes, zero-terminated). Its length, or -1 with errno set (ERANGE when buf is
// too small, EINVAL for a name that is empty or holds a '/').
int ybp_file_entry_path(int dirfd, const char* name, char* buf, size_t size);
// The path an open descriptor stands for, as the system last knew it, into buf (size bytes,
// zero-terminated). Its length, or -1 with errno set (ERANGE when buf is too small).
int ybp_file_fd_path(int fd, char* buf, size_t size);
// Starts the disk writes of len bytes of fd from offset (len 0: to the end of the file) and
// returns without waiting for them: a later fsync or syncfs then finds that much less to
// write. Only a start, never a promise that anything reached the disk; a file system that
// cannot do it is left to write on its own.
void ybp_file_start_writeback(int fd, int64_t offset, int64_t len);
// A second open file description of the file behind fd, read-only, close-on-exec: its syncs
// wait for the same data, but a write error that one of them reports stays to be reported to
// fd's own sync as well (the system tells each description of a file of an error once). The
// descriptor, or -1 with errno set.
int ybp_file_reopen(int fd);
