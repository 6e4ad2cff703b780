// File layer: POSIX-style calls on UTF-8 paths, queries, directory listings and copies.
#pragma once
#include <sys/types.h>

// Access rights and flags of nt_fopen, with the values that callers pass.
enum {
    YB_GENERIC_READ = 0x80000000u,
    YB_GENERIC_WRITE = 0x40000000u,
};
enum { YB_FILE_SHARE_READ = 0x1, YB_FILE_SHARE_WRITE = 0x2 };
enum { YB_NTF_OPEN_ALWAYS = 0x4, YB_NTF_OPEN_EXISTING = 0x100, YB_NTF_SEQUENTIAL = 0x08000000 };
#define YB_INVALID_HANDLE (-1)

// Opens a file; a descriptor the caller closes, or -1.
int nt_fopen(const char* path, unsigned access, unsigned share, unsigned flags);
// Creates every missing directory of path, like mkdir -p; 1/0.
int yb_create_path(const char* path, int mode);
