// Volumes: the mount points of the machine and the kind of drive each one sits on.
//
// Stands in for the drive strings and drive types of the platform the library was designed
// for. A volume is a mount point read from /proc/self/mountinfo. The kind of a mount: remote
// for network file systems, removable when its block device (or the disk a partition belongs
// to) says so in sysfs, fixed otherwise (including mounts without a block device).
//
// Returns: values, an index or a count, -1 when there is none or the mount table cannot be read
// (no errno).
#pragma once
#include <string>
#include <string_view>
#include <vector>

// The drive types, with the numbers the callers compare against.
enum {
    YBP_DRIVE_UNKNOWN = 0,
    YBP_DRIVE_REMOVABLE = 2,
    YBP_DRIVE_FIXED = 3,
    YBP_DRIVE_REMOTE = 4,
};

struct ybp_mount {
    std::string point;   // mount point, unescaped, absolute
    std::string fstype;  // file-system type ("ext4", "nfs4", "fuse.sshfs" ...)
    std::string source;  // mount source ("/dev/sda1", "server:/export" ...)
    unsigned major = 0;  // device numbers of the mount (major 0: no block device)
    unsigned minor = 0;
};

// Parses the text of a mountinfo file, in its order (a later mount on the same point hides an
// earlier one). Malformed lines are skipped.
std::vector<ybp_mount> ybp_mount_parse(std::string_view mountinfo);

// The mounts of the calling process; empty when the mount table cannot be read.
std::vector<ybp_mount> ybp_mount_table();

// Index in mounts of the mount that the absolute, normalised path lies on: the longest mount
// point that is a whole-component prefix of it (the latest of equal ones); -1 when none.
int ybp_mount_find(const std::vector<ybp_mount>& mounts, const std::string& path);

// Drive type of a mount; sysfs is the sysfs root ("/sys" outside tests).
int ybp_mount_type(const ybp_mount& mount, const char* sysfs);

// 1 for a mount that users keep files on (block-device or network file systems, and "/"),
// 0 for kernel and memory file systems (proc, sysfs, cgroup, tmpfs ...).
int ybp_mount_is_volume(const ybp_mount& mount);

// Absolute, normalised form of path for the lookups above: symbolic links resolved as far as
// the path exists, "." and ".." and repeated separators removed. Empty for a relative path
// that cannot be resolved or for an empty path.
std::string ybp_volume_resolve(const char* path);

// Drive type of the volume that path lies on; YBP_DRIVE_UNKNOWN when it cannot be told.
int ybp_volume_type(const char* path);

// Mount point of the volume that path lies on ("/" at worst); empty on failure.
std::string ybp_volume_of(const char* path);

// Mount points of the present volumes, sorted, each once, each an existing directory.
// 0 on success, -1 when the mount table cannot be read.
int ybp_volume_list(std::vector<std::string>* points);
