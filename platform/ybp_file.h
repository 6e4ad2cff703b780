// File metadata as the file layer reports it.
//
// Stands in for the find-first lookup that yields an entry's own attributes and its three
// times: the entry itself is described (a symbolic link is not followed), the size is the full
// 64-bit size, and the creation time is the file system's birth time where it records one,
// else the modification time.
#pragma once
#include <cstdint>
#include <cstdio>

struct ybp_file_info {
    unsigned type;  // the S_IFMT bits of the entry (S_IFREG, S_IFDIR, S_IFLNK ...)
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
// files get mode 0600 when private is set, else 0644 (less the umask). NULL with errno set, as
// ybp_file_open_regular.
FILE* ybp_file_fopen_regular(const char* path, const char* mode, int is_private);
// A word for the S_IFMT bits of an entry ("folder", "FIFO", "socket", "device" ...).
const char* ybp_file_type_name(unsigned type);
