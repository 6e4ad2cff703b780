/*
 * Gives the application folder and its subfolders their owner, group and mode, and tells a desktop
 * user who may not use them why. One table drives both halves: dorv_app_layout applies it and then
 * opens the listed files to the group, while dorv_app_usable walks the same rows from the user's
 * side and builds its message from the first folder that refuses. Below the application folder,
 * the layout works through directory descriptors, so a link put in place of a folder on the way is
 * not followed.
 */
#include "dv_applayout.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "yb_env.h"
#include "yb_log.h"
#include "ybp_access.h"

// A parent stands before its children because dorv_app_layout works in this order: temp must exist
// before temp/updates can be reached through it. The sticky bit in 03770 lets only an entry's
// owner, the folder's owner or root remove or rename it, although the whole group may write. The
// empty name is a real row; only the null one ends the table.
const dorv_layout_entry dorv_app_layout_table[] = {
    {"", 0750, 0700},
    {DORV_DIR_CONF, 02770, 0700},
    {YB_LOG_DIR, 02770, 0700},
    {DORV_DIR_TEMP, 02770, 0700},
    {DORV_DIR_UPDATES, 03770, 0700},
    {DORV_DIR_SECURITY, 02770, 0700},
    {DORV_DIR_SESSIONS, 0700, 0700},
    {nullptr, 0, 0},
};

// Adjacent string literals are joined, so the argument must be a literal: DORV_FILE_HOSTID gives
// "security/hostid".
#define DORV_SECURITY_FILE(name) DORV_DIR_SECURITY "/" name
#define DORV_WINDOW_LOGS(program) YB_LOG_DIR "/" program YB_LOG_EXT "*"
// Each name needs a folder part, since share_files cuts it at its last '/', and a '*' has a
// meaning only as the last character.
const dorv_shared_file dorv_app_shared_files[] = {
    {DORV_SECURITY_FILE(DORV_FILE_AUTHKEY), 0040},
    {DORV_SECURITY_FILE(DORV_FILE_DHKEY), 0040},
    {DORV_SECURITY_FILE(DORV_FILE_HOSTKEY), 0040},
    {DORV_SECURITY_FILE(DORV_FILE_DAEMON), 0040},
    {DORV_SECURITY_FILE(DORV_FILE_HOSTID), 0040},
    {DORV_SECURITY_FILE(DORV_FILE_GROUPID "*"), 0040},
    {DORV_WINDOW_LOGS("kelnoinstall"), 0060},
    {DORV_WINDOW_LOGS("kelnotraymon"), 0060},
    {DORV_WINDOW_LOGS("kelnoupdater"), 0060},
    {nullptr, 0},
};

namespace {

// Gives the file name of the folder dirfd the group and the group's bits, keeping its owner
// and the owner's bits; others lose every bit.
void share_file(int dirfd, const char* name, gid_t gid, mode_t bits) {
    // O_NOFOLLOW refuses a link, and O_NONBLOCK keeps the open from waiting on a named pipe that
    // has no writer. A file that is missing or can't be opened is passed over without a log line.
    const int fd = openat(dirfd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    // One link only: a hard link a member made to a file of root's elsewhere is never shared.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1) {
        // The group is set before the bits: if fchown fails, the mode stays as it was and the
        // file's old group gains nothing. The uid -1 leaves the owner alone. With bits 0040, a
        // file at 0644 becomes 0640 and one at 0600 also becomes 0640.
        if (st.st_gid != gid && fchown(fd, static_cast<uid_t>(-1), gid) != 0)
            YB_LOG(1, "Can't give %s the group (errno %d)", name, errno);
        else if (fchmod(fd, (st.st_mode & 0700) | bits) != 0)
            YB_LOG(1, "Can't give %s the group's read (errno %d)", name, errno);
    }
    close(fd);
}

void share_files(const char* app, gid_t gid) {
    for (const dorv_shared_file* f = dorv_app_shared_files; f->name; ++f) {
        const std::string rel = f->name;
        const size_t slash = rel.rfind('/');
        const std::string dir = std::string(app) + "/" + rel.substr(0, slash);
        std::string name = rel.substr(slash + 1);
        const int dirfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (dirfd < 0) continue;
        if (name.back() != '*') {
            share_file(dirfd, name.c_str(), gid, f->group_bits);
            close(dirfd);
            continue;
        }
        name.pop_back();
        // fdopendir takes over the descriptor it is given and closedir closes it, so it gets a
        // duplicate; dirfd stays open for the openat calls in share_file.
        const int listfd = dup(dirfd);
        DIR* d = listfd >= 0 ? fdopendir(listfd) : nullptr;
        if (!d && listfd >= 0) close(listfd);
        while (d) {
            const dirent* e = readdir(d);
            if (!e) break;
            if (strncmp(e->d_name, name.c_str(), name.size()) == 0 && e->d_name[0] != '.')
                share_file(dirfd, e->d_name, gid, f->group_bits);
        }
        if (d) closedir(d);
        close(dirfd);
    }
}

}  // namespace

const char* dorv_app_group_name(void) {
    const char* name = getpref("KELNO_GROUP");
    return name && *name ? name : "kelno";
}

int dorv_app_group(gid_t* gid) {
    return ybp_group_id(dorv_app_group_name(), gid);
}

int dorv_app_layout(const char* app) {
    if (!app || !*app) return 0;
    gid_t gid = 0;
    const bool grouped = dorv_app_group(&gid) == 1;
    if (!grouped) {
        YB_LOG(1, "The group %s does not exist: the application folder stays root's alone",
               dorv_app_group_name());
        // Only fills the argument: the alone modes used in this case give a group no bits.
        gid = getegid();
    }
    // Each folder from its parent's descriptor: the application folder by its path (root's
    // choice), everything below it one component at a time.
    const std::string path = app;
    const size_t last = path.rfind('/');
    const std::string parent =
        last == std::string::npos ? "." : last == 0 ? "/" : path.substr(0, last);
    const std::string base = last == std::string::npos ? path : path.substr(last + 1);
    int ok = 1;
    for (const dorv_layout_entry* e = dorv_app_layout_table; e->name; ++e) {
        // For app "/opt/kelno", parent is "/opt" and base is "kelno". The row "temp/updates" gives
        // "kelno/temp/updates": the loop opens kelno and then temp, each from the descriptor
        // before it, and ybp_dir_set_access gets "updates", the one component left.
        std::string rel = *e->name ? base + "/" + e->name : base;
        int dirfd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        size_t at = 0;
        for (size_t slash; dirfd >= 0 && (slash = rel.find('/', at)) != std::string::npos;
             at = slash + 1) {
            const int next = openat(dirfd, rel.substr(at, slash - at).c_str(),
                                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            close(dirfd);
            dirfd = next;
        }
        // A failed row is logged and the remaining rows are still tried, but the shared files are
        // touched only when every row succeeded.
        if (dirfd < 0 ||
            !ybp_dir_set_access(dirfd, rel.substr(at).c_str(), geteuid(), gid,
                                grouped ? e->mode : e->alone)) {
            YB_LOG(1, "Can't give %s/%s its owner and mode (errno %d)", app, e->name, errno);
            ok = 0;
        }
        if (dirfd >= 0) close(dirfd);
    }
    if (ok && grouped) share_files(app, gid);
    if (ok)
        YB_LOG(3, "Application folder %s laid out for group %s", app,
               grouped ? dorv_app_group_name() : "(none)");
    return ok;
}

namespace {

// Whether the user who runs this process is listed as a member of group gid in the group
// database (the session may not carry it yet: it was added after the user logged in).
bool listed_in_group(const passwd* pw, gid_t gid) {
    if (!pw || !pw->pw_name) return false;
    if (pw->pw_gid == gid) return true;
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    // count goes in as the room in the array and comes back as the number of groups: with 100
    // groups the first call fails, the array grows from 64 to 100 and the second call fits. A
    // failure that asks for no more room ends the search, or the loop would never finish.
    while (getgrouplist(pw->pw_name, pw->pw_gid, groups.data(), &count) < 0) {
        if (count <= static_cast<int>(groups.size())) return false;
        groups.resize(static_cast<size_t>(count));
    }
    for (int i = 0; i < count; ++i)
        if (groups[static_cast<size_t>(i)] == gid) return true;
    return false;
}

}  // namespace

int dorv_app_usable(const char* app, char* msg, size_t size) {
    if (geteuid() == 0) return 1;
    if (!app) app = ".";
    struct stat st;
    const bool seen = stat(app, &st) == 0;
    const bool missing = !seen && errno == ENOENT;
    bool usable = seen;
    std::string refused = app;
    // usable starts as seen, so a failed stat skips the loop. The loop stops at the first refusal,
    // which leaves that folder's path in refused.
    for (const dorv_layout_entry* e = dorv_app_layout_table; usable && e->name; ++e) {
        if (!(e->mode & 070)) continue;  // the service's alone
        const std::string dir = *e->name ? std::string(app) + "/" + e->name : std::string(app);
        // The folders the program makes on its own (temp/updates) may be missing.
        if (access(dir.c_str(), F_OK) != 0 && errno == ENOENT && *e->name) continue;
        // Members get no write bit on the application folder itself (0750), so only reading and
        // entering are asked there; the folders below must also be writable.
        const int want = *e->name ? R_OK | W_OK | X_OK : R_OK | X_OK;
        usable = access(dir.c_str(), want) == 0;
        if (!usable) refused = dir;
    }
    if (usable) return 1;
    if (!msg || !size) return 0;
    // No installation there: saying so, and the folder looked for, is the whole answer.
    if (missing) {
        snprintf(msg, size,
                 "You should install correctly Kelno: its folder %s does not exist. An "
                 "administrator installs it there, or KELNODIR names the folder of an "
                 "installation.",
                 app);
        return 0;
    }
    // Which group: the one that owns the folder when the service laid it out, else the setting.
    gid_t gid = 0;
    char group[256];
    if (seen && st.st_gid != 0) {
        gid = st.st_gid;
        ybp_group_name(st.st_gid, group, sizeof group);
    } else {
        snprintf(group, sizeof group, "%s", dorv_app_group_name());
        // The value -1 marks a group that does not exist: both membership tests are then skipped
        // and the user gets the last message.
        if (!dorv_app_group(&gid)) gid = static_cast<gid_t>(-1);
    }
    char who[256];
    const passwd* pw = getpwuid(geteuid());
    if (pw && pw->pw_name)
        snprintf(who, sizeof who, "%s", pw->pw_name);
    else
        snprintf(who, sizeof who, "%u", static_cast<unsigned>(geteuid()));
    const bool known = gid != static_cast<gid_t>(-1);
    if (known && ybp_in_group(gid)) {
        // A member already: joining the group again mends nothing; the folder is not laid out.
        snprintf(msg, size,
                 "This user (%s) is a member of the group '%s' but may not use %s: the folder %s "
                 "is not laid out for the group. An administrator lays it out with 'sudo "
                 "dorvserv -layout' (the service also does at its start), then start the "
                 "program again.",
                 who, group, app, refused.c_str());
    } else if (known && listed_in_group(pw, gid)) {
        snprintf(msg, size,
                 "This user (%s) was made a member of the group '%s' after logging in: log out "
                 "and in again, then start the program again.",
                 who, group);
    } else {
        snprintf(msg, size,
                 "This user (%s) may not use Kelno in %s: its windows are for the members of the "
                 "group '%s'. An administrator adds you with 'sudo usermod -aG %s %s'; log out "
                 "and in again, then start the program again.",
                 who, app, group, group, who);
    }
    return 0;
}

mode_t dorv_app_shared_mode(const char* path) {
    std::string dir = path ? path : "";
    const size_t slash = dir.rfind('/');
    // "conf/kelno.pref" gives "conf", a bare name gives "." and "/x" gives "/". A folder at 02770
    // then yields 0640; one at 0750 or 0700, or one that stat can't reach, yields 0600.
    dir = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
    struct stat st;
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISGID) ? 0640
                                                                                         : 0600;
}

int dorv_app_check_start(const char* app, const char* program, char* out, size_t size) {
    char msg[1024];
    if (dorv_app_usable(app, msg, sizeof msg)) return 1;
    fprintf(stderr, "%s: %s\n", program, msg);
    fflush(stderr);
    if (out && size) snprintf(out, size, "%s", msg);
    return 0;
}
