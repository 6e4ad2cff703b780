// File layer: POSIX-style calls on UTF-8 paths, queries, directory listings, copies, lock files
// and permissions.
//
// Paths are native: UTF-8 text with the separator '/' and the one root "/". '\' is an ordinary
// file-name character. The path "/" alone also names the virtual root whose listing is the set
// of volumes (mount points); NTstat and yb_file_is_dir report it as a directory.
//
// Conventions: the POSIX emulations (NTstat, NTunlink, NTlink, NTchmod, NTutime, yb_mkdir,
// nt_fopen) return 0 (or a descriptor) on success and -1 on failure with errno set; the other
// functions return 1 for success and 0 for failure unless stated. Sizes are 64-bit.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>
#include <utime.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

struct yb_list;

// Access rights and flags of nt_fopen, with the values that callers pass.
enum : unsigned {
    YB_GENERIC_READ = 0x80000000u,
    YB_GENERIC_WRITE = 0x40000000u,
};
enum { YB_FILE_SHARE_READ = 0x1, YB_FILE_SHARE_WRITE = 0x2 };
// YB_NTF_NOFOLLOW: a final symbolic link is refused instead of followed (key, identity and
// state files, where a link is never expected).
enum {
    YB_NTF_OPEN_ALWAYS = 0x4,
    YB_NTF_OPEN_EXISTING = 0x100,
    YB_NTF_NOFOLLOW = 0x00200000,
    YB_NTF_SEQUENTIAL = 0x08000000,
};
#define YB_INVALID_HANDLE (-1)

// st_mode values that NTstat gives: the file type only, no permission bits. A symbolic link is
// reported as a link (and not followed); fifos, sockets and devices keep their own type.
enum { YB_S_IFDIR = 0x4000, YB_S_IFREG = 0x8000, YB_S_IFLNK = 0xA000 };

// Drive types of yb_file_get_drive_type.
enum {
    YB_DRIVE_UNKNOWN = 0,
    YB_DRIVE_REMOVABLE = 2,
    YB_DRIVE_FIXED = 3,
    YB_DRIVE_REMOTE = 4,
};

// Scan plug-in types of yb_file_get_plugintype.
enum { YB_PLUGIN_NONE = 0, YB_PLUGIN_FILE = 1, YB_PLUGIN_PICASA = 2 };

// Directory listing: every name the directory holds, "." and ".." included, read whole by
// yb_opendir. Names belong to the listing until yb_closedir.
struct sfnode {
    sfnode* pfnext;
    char* pfname;
};
struct sfdesc {
    sfnode* psfhead;
    sfnode* psfcur;  // the node that the next yb_readdir returns
};

// ---- Path text (no file-system access) -------------------------------------------------------

// Native form in place: every run of '/' becomes one '/' (a leading and a trailing one kept).
void todosdir(char* path);
// Slash form in place: every run of '/' becomes one '/'; a leading separator is kept.
void tounixdir(char* path);
// New string (caller frees with yb_free) for printing: every run of separators written once.
// NULL for a NULL path or when no memory.
char* todosprint(const char* path);
// Lower-cased text after the last '.' of path (directories included) into buf, which is
// cleared first. 0 for NULL arguments, no '.', nothing after it, or a text that does not fit.
int yb_file_get_ext(const char* path, char* buf, size_t size);
// YB_PLUGIN_FILE for a path starting with '/'; else the text before the first ':' (the whole
// path without one) compared exactly with "PICASA" and "FILE"; YB_PLUGIN_NONE otherwise.
int yb_file_get_plugintype(const char* path);
// Parent of path into out (large enough for path): the text before the last '/', except that
// "/" gives "", "/x" gives "/" and a path without '/' gives its first character ("/a/b/" gives
// "/a/b"). 0 for a NULL or empty path.
int yb_file_get_directory(const char* path, char* out);
// Last component into out: "/" gives "/", "/a/" gives "". 0 for NULL, empty, or no '/'.
int yb_file_get_name(const char* path, char* out);
// dir '/' name into buf (size bytes): "/" and "x" give "/x", "/" and "/x" give "/x", an empty
// side gives the other; separators are not merged. 0 for NULL arguments or when
// strlen(dir) + strlen(name) + 1 >= size.
int yb_file_get_fullname(const char* dir, const char* name, char* buf, size_t size);

// 1 when name is one file name: not empty, not "." or "..", no '/'. Names that come from a peer
// and are joined to a local folder are checked with it.
int yb_file_is_single_name(const char* name);
// 1 when path has a ".." component (a path that could climb out of the folder it is joined to).
int yb_file_has_dotdot(const char* path);

// ---- POSIX emulations -----------------------------------------------------------------------

// Fills st_mode (type only), st_size (64-bit), st_atime, st_mtime and st_ctime (creation:
// birth time, else modification time) of path, leaving the other fields as they were; "/" gets
// a zeroed record, a directory type and the current time. With utf8 the path must be valid
// UTF-8. 0 when found, -1 otherwise.
int NTstat(const char* path, struct stat* st, int utf8);
// NTstat of a UTF-8 path, with the entry's permission bits (07777, which NTstat leaves out of
// st_mode) in *perm.
int yb_file_stat_perm(const char* path, struct stat* st, unsigned* perm);
int yb_stat(const char* path, struct stat* st);
// Removes a file, link or other non-directory entry, or an empty directory. 0 also when the
// path does not exist; -1 with errno on failure.
int NTunlink(const char* path, int utf8);
// Stands in for a symbolic link: creates dst (it must not exist) holding the text of src, which
// must exist. 0/-1.
int NTlink(const char* src, const char* dst);
// No effect (ownership is not restored); 0.
int NTchown(const char* path, uid_t owner, gid_t group);
int NTchmod(const char* path, mode_t mode);
// Sets the access and modification times (the creation time stays). 0/-1.
int NTutime(const char* path, const struct utimbuf* times);
// Creates one directory with mode (owner rwx always added; umask applies). 0 also when a
// directory already exists there; -1 on failure (and when a non-directory is in the way).
int yb_mkdir(const char* path, int mode);
// Creates every missing directory of path, like mkdir -p: the last one with mode, those above
// it with the default mode. 1 when path is then a directory, else 0.
int yb_create_path(const char* path, int mode);
// ---- Writes that must reach the disk whole ------------------------------------------------
//
// Every writer of a file that matters (blocks, restored and received files, record lists, the
// album and storage lists) writes, syncs and renames through these calls, so that a test can
// make one of them fail (see yb_file_fault_set).

// Writes all len bytes to fd, resuming after interruptions and short writes. 1, or 0 with errno
// set (ENOSPC for a write that makes no progress).
int yb_file_write_all(int fd, const void* bytes, size_t len);
// fsync of fd, resumed after an interruption. 1, or 0 with errno set.
int yb_file_sync(int fd);
// The disk writes of a large file started while it is still being written, on a thread of
// their own, so that its final sync finds little left to write and the writer never waits for
// the disk before it. Tell it what each write added to the end of the file; every 8 MiB gathered
// since the last start are handed to the disk (their writes started, not waited for), and every
// 64 MiB the thread flushes what was written through the disk's cache. The thread starts with
// the first 8 MiB, so a small file costs nothing. Only a start: the final sync on fd still
// decides whether the file is on disk, and still reports any write error. Destroy it before
// closing fd.
class yb_file_write_behind {
public:
    explicit yb_file_write_behind(int fd);
    ~yb_file_write_behind();
    yb_file_write_behind(const yb_file_write_behind&) = delete;
    yb_file_write_behind& operator=(const yb_file_write_behind&) = delete;
    // len more bytes have been written at the end of the file.
    void wrote(size_t len);
    // How far the disk writes have been started, and flushed (for tests).
    int64_t started() const;
    int64_t flushed() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};
// rename(2) of from onto to, each relative to its folder descriptor (AT_FDCWD for plain
// paths). 1, or 0 with errno set.
int yb_file_rename_at(int fromdir, const char* from, int todir, const char* to);
// Write beside, then rename into place, step one: a fresh temporary file beside path
// (path + ".tmp.PID.N"), created with mode (O_EXCL, never through an existing entry; in a
// set-group-id folder the group bits of mode whatever the umask, see ybp_file_group_bits). The
// descriptor with *tmp set to its name, or -1 with errno set.
int yb_file_open_beside(const char* path, int mode, std::string* tmp);
// Step two: the written temporary file is synced, closed and renamed onto name (both names
// relative to dirfd, AT_FDCWD for plain paths). fd is closed in every case; on failure the
// temporary file is removed and the file at name is left as it was. 1, or 0 with errno set.
int yb_file_put_in_place(int fd, int dirfd, const char* tmp, const char* name);
// Step two for a target that may not exist yet: when nothing is at name the written temporary
// file is closed and renamed there unsynced (a rename that never replaces) and *deferred is set
// to 1: the caller makes it durable later with yb_file_syncfs on its file system, before it
// reports the file written (the file's disk writes are started here, not waited for, so that
// sync finds little left). A power cut before that may leave a new file short or empty, never
// an existing one. When name exists (or the file system cannot rename without replacing) this
// is yb_file_put_in_place, *deferred 0. fd is closed in every case; on failure the temporary
// file is removed and name left as it was. 1, or 0 with errno set.
int yb_file_put_in_place_new(int fd, int dirfd, const char* tmp, const char* name, int* deferred);
// syncfs(2): every file and folder of the file system that holds fd to disk. 1, or 0 with
// errno set (a write-back that failed since fd was opened counts as a failure).
int yb_file_syncfs(int fd);
// Replaces the file at path with len bytes, through a fresh temporary file beside it (mode,
// O_EXCL) that is written, synced and renamed into place: a failure at any step leaves the old
// file as it was and no temporary file behind. The folder must exist. 1, or 0 with errno set.
int yb_file_replace(const char* path, const void* bytes, size_t len, int mode);

// Test hook: the n-th (from 1) call of op on a file under prefix (every file when prefix is
// empty) fails with err, once. op is "write", "fsync", "rename" or "syncfs" (the file system of
// a descriptor under prefix); err an errno value, or 0 for
// a short write (half the bytes written, the caller resumes). Without this call the hook is set
// once from KELNO_FAULT or KELNO_FILE_FAULT ("op:n:ERRNAME[:prefix[:program]]", see yb_file.cpp),
// logged when armed and when fired; unset, it does nothing. n = 0 disarms it. 1, or 0 if unknown.
int yb_file_fault_set(const char* op, int n, int err, const char* prefix);

// Opens a file; a descriptor the caller closes, or -1. Without YB_GENERIC_WRITE an existing
// file is opened for reading; with it: YB_NTF_OPEN_ALWAYS opens or creates,
// YB_NTF_OPEN_EXISTING opens an existing file only, otherwise the file is created or truncated.
// The share mode has no effect (files that processes share are guarded by lock files).
// Only a regular file is opened: a folder, FIFO, socket or device at path is refused with an
// error line (and never waited on); with YB_NTF_NOFOLLOW, so is a symbolic link.
int nt_fopen(const char* path, unsigned access, unsigned share, unsigned flags);

// ---- Queries --------------------------------------------------------------------------------

int yb_file_exist(const char* path);
int yb_file_parent_exist(const char* path);
// 1 for an existing regular file; never for "/".
int yb_file_is_file(const char* path);
// 1 for "/" and for an existing directory.
int yb_file_is_dir(const char* path);
// The later of the creation and modification times, shifted to local time, as seconds since
// 1970; 0 when the file cannot be read.
time_t yb_file_getmtime(const char* path);
// Creates the file when missing and sets its modification time to now; 1/0.
int yb_file_touch(const char* path);
// 0 when the directory holds the exclusion marker "KELNO.NO", else 1.
int is_backup_dir(const char* dir);
// Drive type of the volume an absolute path lies on; YB_DRIVE_UNKNOWN for relative paths.
int yb_file_get_drive_type(const char* path);
// 1 when path is absolute and the volume it lies on is present, else 0.
int yb_file_volume_exist(const char* path);
// New record list (free with yb_list_del), one element per volume with the property NAME
// holding its mount point; NULL on failure.
yb_list* yb_file_list_volume(void);

// ---- Directories ----------------------------------------------------------------------------

// New listing of dir ("/": the volumes); NULL on failure.
sfdesc* yb_opendir(const char* dir);
// The next name (owned by the listing) and advances; NULL at the end or for NULL.
char* yb_readdir(sfdesc* listing);
void yb_closedir(sfdesc* listing);
// Removes every regular file below dir, descending into subdirectories (not into links);
// directories stay. 0 when dir cannot be listed (or is "/"), else 1 + the number of regular
// files met directly in dir.
int yb_file_remove_dir(const char* dir);
// Removes the regular files of dir only; their number (0 when it cannot be listed or is "/").
int yb_file_remove_file(const char* dir);
// Total size of the regular files of dir, and of its subdirectories (not links) when recursive
// is set. *ok becomes 0 when dir or one of the subdirectories cannot be listed, else 1.
uint64_t yb_file_get_directory_size(const char* dir, int recursive, int* ok);
// Copies the content of src to dst (created with src's permission bits, or truncated). *code:
// YB_CODE_OK, YB_CODE_CANT_OPEN_FILE, YB_CODE_FS_FULL or YB_CODE_KO. 1/0.
int yb_file_copy_file(const char* src, const char* dst, int* code);
// Copies each regular file of src (no descent) to the same name in dst; 1, 0 when an argument
// is NULL or src cannot be listed.
int yb_file_copy_dir(const char* src, const char* dst);

// ---- Lock files and permissions -------------------------------------------------------------

// Takes the lock named name (the lock file is name + ".lck"): with wait, blocks until it is
// held; without, fails at once when someone else holds it. Two handles of one process exclude
// each other; a thread must not take the same lock twice. 1 with *handle set to the lock
// file's descriptor; 0 with *handle = -1 (NULL arguments: 0, *handle untouched).
int yb_lock_file(const char* name, int wait, int* handle);
// Releases the lock taken with handle and removes the lock file; 1, or 0 (handle -1 or NULL
// name: 0 without touching the disk).
int yb_unlock_file(const char* name, int handle);
// Holds a lock taken with yb_lock_file until release() or the end of its scope. The name is
// copied. A NULL name, or a lock not had, leaves the guard holding nothing.
class yb_lock_guard {
public:
    yb_lock_guard() = default;
    // Takes the lock at once: with wait, blocks until it is held; without, only when free.
    explicit yb_lock_guard(const char* name, bool wait = true) { take(name, wait); }
    ~yb_lock_guard() { release(); }
    yb_lock_guard(const yb_lock_guard&) = delete;
    yb_lock_guard& operator=(const yb_lock_guard&) = delete;
    // Takes the lock named name when none is held; true when it is then held.
    bool take(const char* name, bool wait = true);
    bool held() const { return handle_ >= 0; }
    // Releases the lock now; true when it was held and released (yb_unlock_file).
    bool release();

private:
    std::string name_;
    int handle_ = -1;
};

// The mode bits that give the owner full access to an entry of mode st_mode (read and write,
// and search on a folder) and take write access from others; the other bits kept.
mode_t yb_owner_access_mode(mode_t st_mode);
// Gives the owner full access to the file or folder at path (read and write, and search on a
// folder) and removes write access for others; nothing is ever made world-writable. The trustee,
// access mask, inheritance and merge arguments are checked for presence only: ownership and
// mode bits carry no per-trustee entries. -1 on success, 0 on failure with the reason in errbuf.
int SetFilePermissions(const char* path, const char* trustee, unsigned long mask,
                       unsigned long inherit, int merge, char* errbuf, size_t errsize);
