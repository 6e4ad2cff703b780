// Who may use what: the group that administers this host's installation, the groups of this
// process and of a peer on a local socket, and the owner and mode of a folder set on its
// descriptor.
//
// The service runs as root; the graphical programs run as a desktop user who is a member of
// one system group (its name a setting, "kelno" by default). These calls answer the questions
// that line raises without a path being looked up twice.
//
// Returns: 1 for yes or done, 0 for no or failed with errno set (ybp_group_name: its buffer).
// No call here waits, so none is interrupted.
#pragma once
#include <sys/types.h>

// The id of the group named name (a system group from the group database); 1 with *gid, 0
// with errno (ENOENT when no such group exists).
int ybp_group_id(const char* name, gid_t* gid);

// The name of group gid into buf (size bytes with the zero), or its number when the group
// database does not know it. buf.
char* ybp_group_name(gid_t gid, char* buf, size_t size);

// 1 when this process has gid as its effective group or as one of its supplementary groups.
int ybp_in_group(gid_t gid);

// 1 when the peer of the connected local socket fd runs as root, as this process's user, or
// with gid among its groups (effective or supplementary, as the kernel recorded them when it
// connected); 0 when not or when its credentials cannot be read. A gid of (gid_t)-1 admits no
// group.
int ybp_peer_admitted(int fd, gid_t gid);

// Makes name under the folder dirfd a folder of owner uid, group gid and mode (set-group-id
// and the permission bits), creating it when missing, without following a link in its place:
// the owner and mode are set on its descriptor. 1, or 0 with errno (ENOTDIR for a link or a
// file of another kind).
int ybp_dir_set_access(int dirfd, const char* name, uid_t uid, gid_t gid, mode_t mode);
