/*
 * Keeps the host's identity, the main daemon's address, the cached group daemons and the group
 * list in small files, and asks the main daemon for a group's daemon over the network. Readers
 * that need a kept value take the module mutex first and then the file's own lock; writers take no
 * module mutex and replace files whole. Text files are parsed by read_item or by similar loops,
 * and numbers pass through parse_u32, which leaves its output untouched on failure. Two values
 * outlive a call, g_daemon and g_hostid, and both are filled once and then reused.
 */
#include "dv_net.h"

#include "dv_applayout.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "dv_common.h"
#include "dv_state_file.h"
#include "yb_env.h"
#include "yb_file.h"
#include "yb_handles.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_log_repeat.h"
#include "yb_mem.h"
#include "yb_netio.h"
#include "yb_thread.h"
#include "yb_trans.h"
#include "yb_xerror.h"

namespace {

// Size of the line, name and value buffers alike; getwords receives it as the limit for both
// words.
constexpr int kLineSize = 1024;
// Second value of the main daemon's refusal when the group is unknown to it.
constexpr int32_t kInvalidGroup = 4;

YB_MUTEX g_mutex = nullptr;
std::once_flag g_init_once;
bool _dvnet_init = false;
// Null until the first successful read; afterwards it is neither freed nor replaced, which is why
// callers may use the pointer after the mutex is released.
PELEM g_daemon = nullptr;
// Zero doubles as "not known yet", so a lookup that ends with zero is repeated at the next call.
uint32_t g_hostid = 0;

using YbText = yb_text_ptr;

using List = yb_list_ptr;

using Elem = yb_elem_ptr;

// "MUTEX-DVNET", held by the readers that fill the kept state; a module without its mutex
// (its creation failed) goes on unguarded.
class ModuleLock {
public:
    // Runs the one-time setup itself, so callers need no earlier init_dvnet. Functions holding
    // this guard do not call one another here; keep it so, since a second lock by the same thread
    // could block unless the mutex is recursive.
    ModuleLock() {
        init_dvnet();
        if (g_mutex) yb_mutex_lock(g_mutex);
    }
    // g_mutex is set only inside the one-time setup, which has finished before the constructor
    // tests it. Both tests therefore see the same value, and a lock is matched by one unlock.
    ~ModuleLock() {
        if (g_mutex) yb_mutex_unlock(g_mutex);
    }
    ModuleLock(const ModuleLock&) = delete;
    ModuleLock& operator=(const ModuleLock&) = delete;
};

// An empty result means that the application directory is unknown; callers test for it rather than
// building a path from the root.
std::string security_dir() {
    const char* app = dorv_app_dir();
    return app ? std::string(app) + "/" DORV_DIR_SECURITY : std::string();
}

std::string grpd_cache_path(uint32_t groupid) {
    std::string sec = security_dir();
    if (sec.empty()) return sec;
    return sec + "/" DORV_FILE_GROUPID "." + std::to_string(groupid);
}

// A new element with the properties of the "name value" lines of a text file whose name is
// one of `names` (prepended, so of a name given twice the later line wins); null, traced under
// caller, when the file is missing or a line is not "name value".
yb_elem* read_item(const char* path, const char* const* names, int count, const char* caller) {
    YB_LOG_AS(caller, 6, "Using file %s", path);
    // The smart pointer frees the half-filled element on each failing return; only release at the
    // end hands it to the caller.
    Elem item(yb_list_newelem());
    if (!item) {
        YB_BADEND_AS(caller, 1);
        return nullptr;
    }
    yb_fd f{nt_fopen(path, YB_GENERIC_READ, YB_FILE_SHARE_READ, YB_NTF_NOFOLLOW)};
    if (f.fd < 0) {
        if (errno == ENOENT) YB_LOG_AS(caller, 1, "The file %s doesn't exist", path);
        YB_BADEND_AS(caller, 1);
        return nullptr;
    }
    std::string line(kLineSize, '\0'), name(kLineSize, '\0'), value(kLineSize, '\0');
    yb_linereader lines(f.fd);
    while (lines.getline(line.data(), kLineSize) >= 0) {
        if (!getwords(line.c_str(), name.data(), kLineSize, value.data(), kLineSize)) {
            YB_LOG_AS(caller, 1, "Syntax error");
            YB_BADEND_AS(caller, 1);
            return nullptr;
        }
        // Names outside the list are skipped without an error, and a wanted name that never
        // appears isn't reported either. Callers have to check each property before using it.
        for (int i = 0; i < count; ++i) {
            if (strcmp(name.c_str(), names[i]) != 0) continue;
            YB_LOG_AS(caller, 6, "GOT %s %s", names[i], value.c_str());
            if (!yb_list_addprop(item.get(), names[i], value.c_str())) {
                YB_BADEND_AS(caller, 1);
                return nullptr;
            }
        }
    }
    return item.release();
}

// Creates the security folder (mode 0700) when it is missing.
bool make_security_dir(const char* path) {
    std::string dir(path);
    size_t slash = dir.rfind('/');
    // A bare file name, or a file directly under the root, has no folder to make. For
    // "/a/security/hostid" the slash found is the one before "hostid", leaving "/a/security".
    if (slash == std::string::npos || slash == 0) return true;
    dir.resize(slash);
    return yb_file_is_dir(dir.c_str()) || yb_create_path(dir.c_str(), 0700);
}

// Replaces path with content, through a temporary file renamed into place.
bool replace_file(const char* path, const std::string& content) {
    // Read by the windows as well as the service: the group reads it in a group folder.
    return make_security_dir(path) &&
           yb_file_replace(path, content.data(), content.size(), dorv_app_shared_mode(path));
}

bool parse_u32(const char* text, uint32_t* out) {
    // strtoul would accept a sign and wrap a negative number into a large positive one, so a
    // leading sign is refused beforehand.
    if (!text || !*text || *text == '-' || *text == '+') return false;
    char* end = nullptr;
    errno = 0;
    unsigned long v = strtoul(text, &end, 10);
    // errno catches overflow of unsigned long, while the last test matters where that type has 64
    // bits: "4294967295" passes and "4294967296" fails. Trailing characters, as in "12x", leave
    // end short of the terminator and fail too.
    if (errno || end == text || *end || v > UINT32_MAX) return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

// The values of the group-daemon cache come from the main daemon: a host name (or address),
// a port and a host id. Only their characters are stored (letters, digits, '.', '-', '_' and
// ':' for a host; decimal digits for the numbers), so that every line reads back as written:
// a blank, a quote, a backslash or a comment sign would be read differently.
bool grpd_value_ok(const char* name, const char* value) {
    size_t n = strlen(value);
    if (strcmp(name, "GRPDAEMON_HOSTNAME") == 0) {
        if (n == 0 || n > 253) return false;
        for (const char* p = value; *p; ++p) {
            char c = *p;
            bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '-' || c == '_' || c == ':';
            if (!ok) return false;
        }
        return true;
    }
    // The largest 32-bit value, 4294967295, has ten digits, so a longer text is refused before
    // parsing. The digit test also rules out the blanks that strtoul would skip.
    if (n == 0 || n > 10 || strspn(value, "0123456789") != n) return false;
    uint32_t v = 0;
    if (!parse_u32(value, &v)) return false;
    // For a host id the first comparison already gives true, so the port range applies to
    // GRPDAEMON_PORT alone: "65535" passes, "65536" and "0" do not.
    return strcmp(name, "GRPDAEMON_PORT") != 0 || (v >= 1 && v <= 65535);
}

void push_error(int code, int line) {
    xerror_set_error(code, code, line);
    xerror_display_default();
}

// A preference set to an empty text counts as unset and gives the default. The result is the
// preference's own text or the default passed in, not a copy, so the caller has nothing to free.
const char* key_name(const char* pref, const char* dflt, const char* caller) {
    const char* value = getpref(pref);
    if (value && *value) {
        YB_LOG_AS(caller, 6, "Got a specific %s %s", pref, value);
        return value;
    }
    return dflt;
}

}  // namespace

int dorv_replace_secret_file(const char* path, const void* bytes, size_t len) {
    if (!path || (!bytes && len)) return 0;
    // A null pointer is allowed with len 0 and makes the file empty; the string is then built
    // without touching that pointer.
    std::string content = len ? std::string(static_cast<const char*>(bytes), len) : std::string();
    return replace_file(path, content) ? 1 : 0;
}

void init_dvnet(void) {
    // call_once makes concurrent first callers wait until the mutex exists. A failed creation
    // still completes the call, so it is not tried again and g_mutex stays null.
    std::call_once(g_init_once, [] {
        YB_MUTEX m = nullptr;
        if (!yb_mutex_init(&m, "MUTEX-DVNET") || !m) {
            YB_LOG_AS("init_dvnet", 1, "Failed to initialize mutex");
            return;
        }
        g_mutex = m;
        _dvnet_init = true;
    });
}

yb_elem* dorv_get_daemon(void) {
    YB_LOG(8, "Enterring");
    // The module mutex comes before the file lock, the same order as in dorv_get_hostid and
    // dorv_get_groupid_default. Taking them the other way round in new code could deadlock against
    // these functions.
    ModuleLock guard;
    if (g_daemon) return g_daemon;
    dorv_locked_file locked(dorv_daemon_file, dorv_daemon_lockfile);
    if (!locked.held()) {
        YB_BADEND(1);
        return nullptr;
    }
    static const char* const names[] = {"DAEMON_HOSTID", "DAEMON_HOSTNAME", "DAEMON_PORT"};
    // A failed read leaves g_daemon null, so the next call tries the file again. After a success,
    // later changes to the file are not seen by this process.
    g_daemon = read_item(locked.path(), names, 3, __func__);
    if (!g_daemon) return nullptr;
    YB_LOG(8, "Normal end");
    return g_daemon;
}

// Takes the address from dorv_get_daemon, checks each of its properties, runs one transaction and
// picks the group's record out of the reply. The module mutex is held only inside dorv_get_daemon,
// so a slow network exchange does not block the other readers. The result is not written to the
// cache: that is done by passing it to dorv_set_grpd.
yb_elem* dorv_get_grpd_from_daemon(uint32_t groupid, const char* email, const char* passwd) {
    YB_LOG(8, "Enterring %u", groupid);
    PELEM daemon = dorv_get_daemon();
    if (!daemon) {
        YB_LOG(3, "could not get MAIN DAEMON information");
        YB_BADEND(3);
        return nullptr;
    }
    uint32_t daemon_hostid = 0;
    if (!parse_u32(yb_list_getprop(daemon, "DAEMON_HOSTID"), &daemon_hostid)) {
        YB_LOG(3, "Failed to load DAEMON_HOSTID");
        YB_BADEND(3);
        return nullptr;
    }
    const char* daemon_host = yb_list_getprop(daemon, "DAEMON_HOSTNAME");
    if (!daemon_host) {
        YB_LOG(3, "Failed to load DAEMON_HOSTNAME");
        YB_BADEND(3);
        return nullptr;
    }
    uint32_t daemon_port = 0;
    if (!parse_u32(yb_list_getprop(daemon, "DAEMON_PORT"), &daemon_port) || daemon_port > 65535) {
        YB_LOG(3, "Failed to load DAEMON_PORT");
        YB_BADEND(3);
        return nullptr;
    }

    uint32_t gid = groupid;
    void* args[1] = {&gid};
    int types[1] = {YB_UINT4};
    // With an e-mail the user's login replaces the host certificate. Without one the certificate
    // identifies the host, and the login fields only carry the filler "unused".
    int options = email ? (YB_CONN_SSL | YB_CONN_SSL_NO_HOSTKEY) : YB_CONN_SSL;
    PTRANS ptrans =
        yb_trans_exec2(daemon_hostid, daemon_host, nullptr, static_cast<int>(daemon_port),
                       "serv_transcore", email ? email : "unused", passwd ? passwd : "unused",
                       options, "CORE_GRPDAEMON_GETINFO", 1, 1, args, types, 1);
    if (!ptrans) {
        YB_LOG(3, "Error sending transaction CORE_GRPDAEMON_GETINFO");
        push_error(YB_CODE_KO, __LINE__);
        YB_BADEND(3);
        return nullptr;
    }

    // The reply is judged by its shape before any value is used. Two values mean a connection
    // error; three are a real answer whose first value is the status. Status 0 is followed by a
    // list and a text, another status by an integer code and a text. Types and null pointers are
    // tested before each cast, since the values arrive as untyped pointers.
    yb_trans_args row;
    int last = 0;
    PELEM result = nullptr;
    // The general error is the starting value, so a branch that only logs still reports a failure;
    // just the refusal for an unknown group replaces it.
    int error = YB_CODE_KO;
    bool push = true;
    if (!row.read(ptrans, &last)) {
        YB_LOG(3, "Error reading transaction CORE_GRPDAEMON_GETINFO");
    } else if (row.count == 2) {
        YB_LOG(3, "Connexion error to the main daemon");
    } else if (row.count != 3) {
        YB_LOG(3, "Bad number of argument");
    } else if (row.types[0] != YB_INT4 || !row.values[0]) {
        YB_LOG(1, "Bad type of argument");
    } else if (*static_cast<int32_t*>(row.values[0]) != 0) {
        YB_LOG(3, "Transaction CORE_GRPDAEMON_GETINFO failed");
        if (row.types[1] == YB_INT4 && row.types[2] == YB_PCHAR && row.values[1]) {
            if (*static_cast<int32_t*>(row.values[1]) == kInvalidGroup) {
                YB_LOG(1, "Invalid group");
                error = KELNO_XERROR_INVALID_GROUP;
            }
        } else {
            YB_LOG(1, "Bad type of argument");
        }
    } else if (row.types[1] != YB_LIST || row.types[2] != YB_PCHAR || !row.values[1]) {
        YB_LOG(1, "Bad type of argument");
    } else {
        auto* answer = static_cast<yb_list*>(row.values[1]);
        // Ten digits and the terminator need 11 bytes, so 16 hold any group id. The comparison is
        // between texts: for group 7 the wanted text is "7", and a record saying "07" would not
        // match.
        char want[16];
        snprintf(want, sizeof want, "%u", groupid);
        PELEM found = nullptr;
        // The search stops at the first matching record; later ones for the same group are
        // ignored.
        for (PELEM e = answer->phead; e && !found; e = e->pnext) {
            const char* g = yb_list_getprop(e, "GROUPID");
            if (g && strcmp(g, want) == 0) found = e;
        }
        if (!found) {
            YB_LOG(3, "Failed to find GROUPID property");
        } else if (yb_list_getprop(found, "GRPDAEMON_HOSTID") &&
                   yb_list_getprop(found, "GRPDAEMON_PORT") &&
                   yb_list_getprop(found, "GRPDAEMON_HOSTNAME")) {
            // The found element is still linked into the answer's list, so the caller gets an
            // element of its own that outlives the transaction. If this copy fails, push is
            // cleared and no error is pushed below.
            Elem copy(yb_list_newelem());
            if (copy && yb_list_copy_elem2elem(copy.get(), found)) {
                YB_LOG(5, "Got new grpdaemon for group %u", groupid);
                result = copy.release();
            } else {
                push = false;
            }
        }
    }
    // The error is pushed in this one place for the branches above, and the transaction is closed
    // on success and failure alike. A new branch should set error or push rather than return
    // early, which would skip the close.
    if (!result && push) push_error(error, __LINE__);
    yb_trans_close(ptrans);
    if (!result) {
        YB_BADEND(3);
        return nullptr;
    }
    YB_LOG(8, "Normal end");
    return result;
}

// Reads the cache file afresh at each call and keeps nothing, so a cache just written by
// dorv_set_grpd is seen at once. A missing file simply gives null; the main daemon is not asked
// from here.
yb_elem* dorv_get_grpd(uint32_t groupid) {
    YB_LOG(8, "Enterring %u", groupid);
    ModuleLock guard;
    std::string path = grpd_cache_path(groupid);
    if (path.empty()) {
        YB_BADEND(1);
        return nullptr;
    }
    static const char* const names[] = {"GRPDAEMON_HOSTID", "GRPDAEMON_HOSTNAME", "GRPDAEMON_PORT"};
    yb_elem* item = read_item(path.c_str(), names, 3, __func__);
    if (!item) return nullptr;
    YB_LOG(8, "Normal end");
    return item;
}

int dorv_set_grpd(uint32_t groupid, yb_elem* grpd) {
    YB_LOG(8, "Enterring %u", groupid);
    if (groupid == 0 || !grpd) {
        YB_BADEND(1);
        return 0;
    }
    std::string path = grpd_cache_path(groupid);
    if (path.empty()) {
        YB_BADEND(1);
        return 0;
    }
    YB_LOG(6, "Using file %s", path.c_str());
    std::string content;
    // The whole content is built and checked before the file is touched. A missing or refused
    // value on the third line therefore leaves the former cache as it was, not a file with two
    // lines.
    for (const char* name : {"GRPDAEMON_HOSTNAME", "GRPDAEMON_PORT", "GRPDAEMON_HOSTID"}) {
        const char* value = yb_list_getprop(grpd, name);
        if (!value) {
            YB_LOG(3, "Can't find %s", name);
            YB_BADEND(3);
            return 0;
        }
        if (!grpd_value_ok(name, value)) {
            YB_LOG(1, "Refusing the value of %s: not a host name, port or host id", name);
            YB_BADEND(1);
            return 0;
        }
        content += name;
        content += '=';
        content += value;
        content += '\n';
    }
    if (!replace_file(path.c_str(), content)) {
        YB_LOG(1, "Can't open the file %s", path.c_str());
        YB_BADEND(1);
        return 0;
    }
    YB_LOG(8, "Normal end");
    return 1;
}

// Tries the kept id, then the first line of the file, then the preference. A missing or malformed
// file is logged and falls through to the preference, but a file lock that cannot be had returns 0
// at once.
uint32_t dorv_get_hostid(void) {
    YB_LOG(8, "Enterring");
    ModuleLock guard;
    if (g_hostid) return g_hostid;
    dorv_locked_file locked(dorv_hostid_file, dorv_hostid_lockfile);
    if (!locked.held()) {
        YB_BADEND(1);
        return 0;
    }
    {
        // The file holds one number: anything else there (a folder, an empty or binary file)
        // is said plainly, since the caller only sees the id 0.
        yb_fd f{nt_fopen(locked.path(), YB_GENERIC_READ, YB_FILE_SHARE_READ, YB_NTF_NOFOLLOW)};
        if (f.fd < 0) {
            if (errno == ENOENT)
                YB_LOG(1, "The file %s doesn't exist", locked.path());
            else
                YB_LOG(1, "Can't read the host id file %s: %s", locked.path(), strerror(errno));
        } else {
            std::string line(kLineSize, '\0'), name(kLineSize, '\0'), value(kLineSize, '\0');
            yb_linereader lines(f.fd);
            int n = lines.getline(line.data(), kLineSize);
            if (n < 0)
                YB_LOG(1, "The host id file %s is empty: no host id", locked.path());
            else if (strlen(line.c_str()) != static_cast<size_t>(n))
                YB_LOG(1, "The host id file %s is not a text file: no host id", locked.path());
            else if (!getwords(line.c_str(), name.data(), kLineSize, value.data(), kLineSize))
                YB_LOG(1, "Syntax error in the host id file %s: no host id", locked.path());
            else if (strcmp(name.c_str(), "CLIENT_HOSTID") != 0)
                YB_LOG(1, "The host id file %s has no CLIENT_HOSTID line: no host id",
                       locked.path());
            else if (!parse_u32(value.c_str(), &g_hostid))
                YB_LOG(1, "Bad host id %s in the file %s", value.c_str(), locked.path());
        }
    }
    if (!g_hostid) {
        const char* pref = getpref("CLIENT_HOSTID");
        if (!pref) {
            YB_LOG(3, "Failed to load  CLIENT_HOSTID");
            YB_BADEND(3);
            return 0;
        }
        // A bad preference leaves g_hostid at 0, so the caller gets "unknown" and the next call
        // starts over.
        if (!parse_u32(pref, &g_hostid)) YB_LOG(1, "Bad host id %s", pref);
    }
    YB_LOG(6, "Normal end hostid: %u", g_hostid);
    return g_hostid;
}

int dorv_set_hostid(uint32_t hostid) {
    YB_LOG(8, "Enterring %u", hostid);
    // Zero is what dorv_get_hostid returns for an unknown id, so it can't be stored as a real one.
    if (hostid == 0) {
        YB_BADEND(1);
        return 0;
    }
    dorv_locked_file locked(dorv_hostid_file, dorv_hostid_lockfile);
    if (!locked.held()) {
        YB_BADEND(1);
        return 0;
    }
    // g_hostid is left alone: a process that already read an id goes on with it, while one that
    // still has 0 will pick up the new file.
    if (!replace_file(locked.path(), "CLIENT_HOSTID=" + std::to_string(hostid) + "\n")) {
        YB_LOG(1, "Can't open the file %s", locked.path());
        YB_BADEND(1);
        return 0;
    }
    YB_LOG(8, "Normal end");
    return 1;
}

yb_list* dorv_get_groupid_list(void) {
    YB_LOG(8, "Enterring");
    dorv_locked_file locked(dorv_groupid_file, dorv_groupid_lockfile);
    // Without a file name there is nothing to read in either format, so this ends the call. A lock
    // not held or a failed record-list read instead goes on to the old text format.
    if (!locked.named()) {
        YB_BADEND(1);
        return nullptr;
    }
    if (locked.held()) {
        List list(yb_list_newlist());
        if (list) {
            if (yb_list_read(locked.path(), list.get(), YB_NTF_NOFOLLOW)) {
                YB_LOG(8, "Normal end");
                return list.release();
            }
            YB_LOG(3, "Can't read file %s ", locked.path());
        }
    }
    // The file lock, when held, is still in force during this second reading because locked lives
    // until the return.
    return dorv_get_groupid_list_for_compatibility();
}

yb_list* dorv_get_groupid_list_for_compatibility(void) {
    YB_LOG(8, "Enterring");
    YbText path(dorv_groupid_file());
    if (!path) {
        YB_BADEND(1);
        return nullptr;
    }
    yb_fd f{nt_fopen(path.get(), YB_GENERIC_READ, YB_FILE_SHARE_READ, YB_NTF_NOFOLLOW)};
    if (f.fd < 0) {
        if (errno == ENOENT) YB_LOG(1, "The file %s doesn't exist", path.get());
        YB_BADEND(1);
        return nullptr;
    }
    List list(yb_list_newlist());
    if (!list) {
        YB_BADEND(1);
        return nullptr;
    }
    std::string line(kLineSize, '\0'), name(kLineSize, '\0'), value(kLineSize, '\0');
    yb_linereader lines(f.fd);
    while (lines.getline(line.data(), kLineSize) >= 0) {
        PELEM e = yb_list_newelem();
        // Once inserted, the element belongs to the list and is freed with it, so it is freed by
        // hand only when the insertion failed.
        if (!e || !yb_list_insertelem(list.get(), e)) {
            if (e) yb_list_free_elem(e);
            YB_BADEND(1);
            return nullptr;
        }
        if (!getwords(line.c_str(), name.data(), kLineSize, value.data(), kLineSize)) {
            YB_LOG(1, "Syntax error");
            break;
        }
        if (strcmp(name.c_str(), "CLIENT_GROUPID") == 0 &&
            !yb_list_addprop(e, "CLIENT_GROUPID", value.c_str())) {
            YB_BADEND(1);
            return nullptr;
        }
    }
    YB_LOG(8, "Normal end");
    return list.release();
}

uint32_t dorv_get_groupid_default(void) {
    YB_LOG(8, "Enterring");
    // The mutex is held while dorv_get_groupid_list runs; that works because the list functions
    // take only the file lock.
    ModuleLock guard;
    List list(dorv_get_groupid_list());
    if (!list) {
        YB_BADEND(1);
        return 0;
    }
    PELEM def = nullptr;
    // The first element with the property wins: among groups 3, 7 and 9 with DEFAULT on 7 and 9,
    // the result is 7.
    for (PELEM e = list->phead; e && !def; e = e->pnext)
        if (yb_list_getprop(e, "DEFAULT")) def = e;
    if (!def) {
        YB_LOG_REPEAT_SITE(1, "Could not find the default group");
        yb_list_display(list.get(), "DEBUG", 0);
        YB_BADEND(1);
        return 0;
    }
    uint32_t groupid = 0;
    const char* text = yb_list_getprop(def, "GROUPID");
    if (!text) {
        YB_LOG(1, "Could not find GROUPID property");
        yb_list_displayelem(def, 0);
        YB_BADEND(1);
        return 0;
    }
    // A GROUPID that is not a number leaves groupid at 0, which the caller sees just like a
    // missing default group.
    if (!parse_u32(text, &groupid)) YB_LOG(1, "Bad group id %s", text);
    YB_LOG(6, "Normal end (%u)", groupid);
    return groupid;
}

int dorv_set_groupid(yb_list* list) {
    YB_LOG(8, "Enterring");
    if (!list) {
        YB_BADEND(1);
        return 0;
    }
    dorv_locked_file locked(dorv_groupid_file, dorv_groupid_lockfile);
    if (!locked.held()) {
        YB_BADEND(1);
        return 0;
    }
    // The list is written by its own record writer rather than replace_file, so the folder has to
    // be made here first.
    if (!make_security_dir(locked.path()) ||
        !yb_list_write_replace(locked.path(), list, dorv_app_shared_mode(locked.path()))) {
        YB_LOG(1, "Can't write file %s", locked.path());
        YB_BADEND(1);
        return 0;
    }
    YB_LOG(8, "Normal end");
    return 1;
}

const char* dorv_get_hostkey(void) {
    return key_name("KELNO_KEY_FILE", DORV_FILE_HOSTKEY, __func__);
}

const char* dorv_get_authkey(void) {
    return key_name("KELNO_CA_FILE", DORV_FILE_AUTHKEY, __func__);
}

const char* dorv_get_dhkey(void) {
    return key_name("KELNO_DH_FILE", DORV_FILE_DHKEY, __func__);
}

// The key name is appended to the security folder even when it comes from the preference, so a
// value "/x.pem" still gives a path below that folder. The text is a copy that the caller must
// free, unlike the name from dorv_get_hostkey.
char* dorv_get_hostkey_file(void) {
    std::string sec = security_dir();
    if (sec.empty()) return nullptr;
    return yb_mem_copy((sec + "/" + dorv_get_hostkey()).c_str());
}
