#include "ybp_access.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The group that lookup (getgrnam_r or getgrgid_r with its key bound) finds into g, its strings
// in buf, grown while the entry does not fit: the lookup's result, *found null when there is none.
template <class Lookup>
int find_group(Lookup lookup, std::vector<char>& buf, group* g, group** found) {
    for (;;) {
        const int r = lookup(g, buf.data(), buf.size(), found);
        if (r != ERANGE || buf.size() >= (1u << 20)) return r;
        buf.resize(buf.size() * 2);
    }
}

}  // namespace

int ybp_group_id(const char* name, gid_t* gid) {
    if (!name || !*name || !gid) {
        errno = EINVAL;
        return 0;
    }
    std::vector<char> buf(4096);
    group g{};
    group* found = nullptr;
    const int r = find_group(
        [name](group* e, char* b, size_t n, group** f) { return getgrnam_r(name, e, b, n, f); },
        buf, &g, &found);
    if (r != 0 || !found) {
        errno = r != 0 ? r : ENOENT;
        return 0;
    }
    *gid = found->gr_gid;
    return 1;
}

char* ybp_group_name(gid_t gid, char* out, size_t size) {
    if (!out || size == 0) return out;
    std::vector<char> buf(4096);
    group g{};
    group* found = nullptr;
    const int r = find_group(
        [gid](group* e, char* b, size_t n, group** f) { return getgrgid_r(gid, e, b, n, f); },
        buf, &g, &found);
    if (r == 0 && found && found->gr_name)
        snprintf(out, size, "%s", found->gr_name);
    else
        snprintf(out, size, "%u", static_cast<unsigned>(gid));
    return out;
}

int ybp_in_group(gid_t gid) {
    if (getegid() == gid) return 1;
    const int n = getgroups(0, nullptr);
    if (n <= 0) return 0;
    std::vector<gid_t> groups(static_cast<size_t>(n));
    const int got = getgroups(n, groups.data());
    for (int i = 0; i < got; ++i)
        if (groups[static_cast<size_t>(i)] == gid) return 1;
    return 0;
}

int ybp_peer_admitted(int fd, gid_t gid) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return 0;
    if (cred.uid == 0 || cred.uid == geteuid()) return 1;
    if (gid == static_cast<gid_t>(-1)) return 0;
    if (cred.gid == gid) return 1;
    // The supplementary groups the peer had when it connected, as the kernel kept them: no
    // look-up by its pid, which could by now name another process.
    std::vector<gid_t> groups(64);
    for (;;) {
        socklen_t glen = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
        if (getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &glen) == 0) {
            for (size_t i = 0; i < glen / sizeof(gid_t); ++i)
                if (groups[i] == gid) return 1;
            return 0;
        }
        if (errno != ERANGE || glen / sizeof(gid_t) <= groups.size() || glen > (1u << 20))
            return 0;
        groups.resize(glen / sizeof(gid_t));
    }
}

int ybp_dir_set_access(int dirfd, const char* name, uid_t uid, gid_t gid, mode_t mode) {
    if (!name || !*name || strchr(name, '/')) {
        errno = EINVAL;
        return 0;
    }
    if (mkdirat(dirfd, name, 0700) != 0 && errno != EEXIST) return 0;
    const int fd = openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP) errno = ENOTDIR;
        return 0;
    }
    struct stat st;
    int ok = fstat(fd, &st) == 0;
    if (ok && (st.st_uid != uid || st.st_gid != gid)) ok = fchown(fd, uid, gid) == 0;
    // Set after the owner: a change of owner clears the set-group-id bit.
    if (ok) ok = fchmod(fd, mode) == 0;
    const int e = errno;
    close(fd);
    errno = e;
    return ok;
}
