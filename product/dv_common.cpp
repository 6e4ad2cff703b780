/*
 * Finds the application directory, builds the paths of the lock, pid, list and key files under it,
 * and reads and edits host policies, which are texts of items separated by ';'. The directory is
 * settled on the first call of dorv_app_dir and recorded, and nearly all path functions reach it
 * through app_path; they return a heap copy that the caller must release. The policy editors split
 * the text into owned items, look for the one that already decides the question, and then rewrite
 * that item, append a new one or leave the text alone.
 */
#include "dv_common.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dv_applayout.h"
#include "yb_env.h"
#include "yb_file.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_string.h"
#include "ybp_registry.h"

const int _dorv_version_major = 1;
const int _dorv_version_minor = 2;
const int _dorv_release = 4;

// The empty string ends the list: print_lines stops at a null pointer or at an empty line.
const char* dorv_header[] = {"--------------------------------------------------\n",
                             "Thank you for using dorv\n", ""};

// Left undefined here on purpose: a program that defines `usage` supplies its lines, and
// in one that does not the weak reference resolves to a null address (no usage lines).
extern const char* usage[] __attribute__((weak));

namespace {

constexpr char kSep = '/';
constexpr const char* kRegistryKey = "SOFTWARE\\Dorv Software\\Kelno";
constexpr const char* kDefaultAppDir = "/opt/kelno";

// Written once at start-up by the main thread (see dorv_bin_dir).
std::string g_bin_dir;
// Kept apart from the string so that get_bin_dir can tell an empty name from one never set.
bool g_bin_dir_set = false;

void print_lines(const char* const* lines) {
    if (!lines) return;
    for (; *lines && **lines; ++lines) {
        fputs(*lines, stdout);
        fflush(stdout);
    }
}

// The copy belongs to the caller, who releases it with yb_free, as dorv_storage_block_dir does.
char* copy_out(const std::string& text) {
    return yb_mem_copy(text.c_str());
}

// <app dir>/<folder>/<name>; the temp folder is created first when asked. The application
// directory is not checked: a missing one shows when the file is opened.
char* app_path(const char* folder, const std::string& name, bool make_temp) {
    // The result is not checked: the path is returned even when the folder could not be made.
    if (make_temp) create_dorv_tempdir();
    const char* dir = dorv_app_dir();
    std::string path = dir ? dir : "";
    path += kSep;
    path += folder;
    path += kSep;
    path += name;
    return copy_out(path);
}

// For example, ("scheduler", 3, ".pid") gives "scheduler.3.pid".
std::string numbered(const char* base, unsigned int n, const char* suffix = "") {
    return std::string(base) + "." + std::to_string(n) + suffix;
}

// One item of a host policy, as hostpolicy_hostid reads it.
enum class ItemKind { Bad, Host, User };
// hostid has a meaning only for ItemKind::Host, where an included 0 stands for every host. include
// is 0 for an item that begins with '-'.
struct Item {
    ItemKind kind = ItemKind::Bad;
    unsigned int hostid = 0;
    int include = 1;
};

// Reads one item without its ';': "12" is host 12 included, "-12" host 12 excluded, "u" the user
// and "-u" the user excluded. Blanks around the item are dropped. Empty text, or anything else
// left after the prefix, stays Bad.
Item parse_item(const char* item) {
    Item r;
    if (!item) return r;
    const char* p = item;
    // Blanks and dashes may mix, and a second dash does not cancel the first: "--5" still excludes
    // host 5.
    for (; *p == ' ' || *p == '-'; ++p)
        if (*p == '-') r.include = 0;
    std::string rest = p;
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.pop_back();
    if (rest.empty()) return r;
    if (rest == "u") {
        r.kind = ItemKind::User;
        return r;
    }
    // Digits only: strtoul alone would take a sign, blanks or a trailing word.
    if (rest.find_first_not_of("0123456789") != std::string::npos) return r;
    errno = 0;
    unsigned long v = strtoul(rest.c_str(), nullptr, 10);
    // Where unsigned long is wider than unsigned int, 4294967296 converts without ERANGE; without
    // the UINT_MAX test the cast would make it 0, which means every host.
    if (errno == ERANGE || v > UINT_MAX) return r;
    r.kind = ItemKind::Host;
    r.hostid = static_cast<unsigned int>(v);
    return r;
}

// The items of a policy, each an owned copy so that the editors can replace one.
bool split_policy(const char* policy, std::vector<std::string>* items) {
    // A null policy reads as an empty one. The items are copied before the array is released, so
    // they also outlive the policy text that the editors replace.
    char** parts = str_split(policy ? policy : "", ";");
    if (!parts) return false;
    for (char** p = parts; *p; ++p) items->emplace_back(*p);
    yb_free(parts);
    return true;
}

// Rebuilds the policy from its items, each followed by ';', and replaces *policy by it.
bool rebuild_policy(char** policy, const std::vector<std::string>& items) {
    // The pointers lead into the strings of items, which must not change until the text is joined;
    // the null pointer ends the list.
    std::vector<char*> ptrs;
    for (const auto& it : items) ptrs.push_back(const_cast<char*>(it.c_str()));
    ptrs.push_back(nullptr);
    char* joined = str_concat(ptrs.data(), ";");
    // Every item may have gone: the policy becomes the empty text, never NULL.
    if (!joined) {
        // A null result has two readings: with a non-empty item it is a failure and *policy stays
        // untouched; with only empty items it means that nothing is left to join.
        bool any = false;
        for (const auto& it : items) any = any || !it.empty();
        if (any) return false;
        joined = yb_mem_copy("");
        if (!joined) return false;
    }
    // The old text goes only once the new one exists, so a failed edit leaves the caller's policy
    // whole.
    if (*policy) yb_free(*policy);
    *policy = joined;
    return true;
}

// Appends text to *policy, growing the block in place. A hand-written policy may lack the
// last ';': it is added first, or the new item would merge into the last one ("5" + "7;").
bool append_policy(char** policy, std::string text) {
    size_t old_len = *policy ? strlen(*policy) : 0;
    if (old_len > 0 && (*policy)[old_len - 1] != ';') text.insert(0, ";");
    // *policy must be null or a block that yb_realloc may grow, not a literal. For "5" plus "7;",
    // the text has become ";7;", so 1 + 3 + 1 bytes hold "5;7;" and its terminator, which the
    // memcpy brings along.
    char* grown = static_cast<char*>(yb_realloc(*policy, old_len + text.size() + 1));
    if (!grown) return false;
    memcpy(grown + old_len, text.c_str(), text.size() + 1);
    *policy = grown;
    return true;
}

bool has_every_host(const std::vector<std::string>& items) {
    for (const auto& it : items) {
        Item r = parse_item(it.c_str());
        if (r.kind == ItemKind::Host && r.hostid == 0 && r.include) return true;
    }
    return false;
}

}  // namespace

// On success the result is buf itself, so there is nothing to release; on failure it is null, and
// the reason is logged.
char* dorv_GetRegistryValue(const char* name, char* buf, int size) {
    YB_LOG(7, "Entering ");
    if (!name || !buf || size <= 0) {
        YB_FAILLINE();
        YB_LOG(1, "Can't found %s registry value", name ? name : "(null)");
        return nullptr;
    }
    if (!ybp_registry_readable()) {
        YB_LOG(1, "Can't open registry key");
        YB_FAILLINE();
        YB_LOG(1, "Can't found %s registry value", name);
        return nullptr;
    }
    if (!ybp_registry_get(kRegistryKey, name, buf, static_cast<size_t>(size))) {
        YB_FAILLINE();
        YB_LOG(1, "Can't found %s registry value", name);
        return nullptr;
    }
    YB_LOG(7, "Name %s => VALUE %s", name, buf);
    YB_LOG(7, "Normal end");
    return buf;
}

// The first source that answers wins: the recorded directory, then KELNODIR, then the registry
// value PATH, then the built-in default. The choice is recorded, so a later change of the
// environment has no effect. Null comes back only when the directory can't be recorded.
const char* dorv_app_dir(void) {
    if (const char* recorded = get_app_dir()) return recorded;
    std::string dir;
    // The environment itself, not the preferences: this runs before they are loaded.
    const char* env = getenv("KELNODIR");
    if (env && *env) {
        dir = env;
    } else {
        char buf[1024] = "";
        if (dorv_GetRegistryValue("PATH", buf, sizeof buf)) {
            dir = buf;
        } else {
            fputs("You should install correctly Kelno\n", stdout);
            fflush(stdout);
        }
    }
    // Also catches a registry value that is present but empty. When no source answered, the notice
    // above is printed and the default is still used.
    if (dir.empty()) dir = kDefaultAppDir;
    // The root keeps its separator: "" would read as "no directory".
    if (dir.size() > 1 && dir.back() == kSep) dir.pop_back();
    if (!set_app_dir(dir.c_str())) return nullptr;
    return get_app_dir();
}

// KELNO_DEBUG counts as soon as it is set, whatever its value. Each call writes g_bin_dir again
// and the result points into it, so a caller that keeps the name across a later set_bin_dir should
// copy it.
const char* dorv_bin_dir(void) {
    const char* name = getpref("KELNO_DEBUG") ? "bin_debug" : "bin";
    if (!set_bin_dir(name)) return nullptr;
    return get_bin_dir();
}

int set_bin_dir(const char* name) {
    if (!name) return 0;
    g_bin_dir = name;
    g_bin_dir_set = true;
    return 1;
}

const char* get_bin_dir(void) {
    return g_bin_dir_set ? g_bin_dir.c_str() : nullptr;
}

int dorv_get_osid(void) {
    return 2;
}
int dorv_get_arch(void) {
    return 1;
}
int dorv_get_hosttype(void) {
    return 7;
}

void dorv_print_header(void) {
    print_lines(dorv_header);
}

void dorv_print_version(void) {
    printf("Dorv version: %d.%d-%d\n", _dorv_version_major, _dorv_version_minor, _dorv_release);
    fflush(stdout);
}

void dorv_print_usage(void) {
    print_lines(usage);
}

void app_print_version(void) {
    dorv_print_header();
    dorv_print_version();
}

void app_print_usage(void) {
    dorv_print_usage();
}

// Asks dorv_app_dir directly rather than app_path, which calls this function and would recurse.
int create_dorv_tempdir(void) {
    const char* dir = dorv_app_dir();
    if (!dir) return 0;
    std::string temp = std::string(dir) + kSep + DORV_DIR_TEMP;
    return yb_create_path(temp.c_str(), 0755);
}

// The lock and the file it goes with may share a name, because the folder tells them apart:
// temp/ep here, conf/ep below. The same pattern runs through the functions that follow, and most
// that return a path in temp ask app_path to make the folder first.
char* dorv_emergency_port_lockfile(void) {
    return app_path(DORV_DIR_TEMP, "ep", true);
}
char* dorv_emergency_port_file(void) {
    return app_path(DORV_DIR_CONF, "ep", false);
}
char* dorv_upnp_left_lockfile(void) {
    return app_path("temp", "upnpleft", true);
}
char* dorv_upnp_left_file(void) {
    return app_path("conf", "upnpleft", false);
}
char* dorv_nat_recheck_file(void) {
    return app_path("temp", "natrecheck", true);
}
char* dorv_launchwright_lockfile(void) {
    return app_path(DORV_DIR_TEMP, "launchwright", true);
}
char* dorv_launchwright_pidfile(void) {
    return app_path(DORV_DIR_TEMP, "launchwright.pid", true);
}
// A bare name without a folder, yet still a heap copy, so callers release it like the paths.
char* dorv_launchwright_namedpipe(void) {
    return yb_mem_copy("launchwright.pipe");
}
char* dorv_upgrade_lockfile(void) {
    return app_path(DORV_DIR_TEMP, "upgrade", true);
}
char* dorv_upgrade_pidfile(void) {
    return app_path(DORV_DIR_TEMP, "upgrade.pid", true);
}
char* dorv_traymon_lockfile(void) {
    return app_path(DORV_DIR_TEMP, "traymon", true);
}
char* dorv_traymon_pidfile(void) {
    return app_path(DORV_DIR_TEMP, "traymon.pid", true);
}
char* dorv_storage_lockfile(void) {
    return app_path(DORV_DIR_TEMP, "storage", true);
}
// In conf, yet it prepares temp: the list's writers lock it through dorv_storage_lockfile.
char* dorv_storage_listfile(void) {
    return app_path(DORV_DIR_CONF, "storage.inf", true);
}
char* dorv_storage_groupfile(unsigned int groupid) {
    return app_path(DORV_DIR_TEMP, numbered("storage", groupid), true);
}
char* dorv_album_lockfile(void) {
    return app_path(DORV_DIR_TEMP, "album", true);
}
char* dorv_album_listfile(void) {
    return app_path(DORV_DIR_CONF, "album.inf", false);
}
char* dorv_received_lockfile(void) {
    return app_path(DORV_DIR_TEMP, "received", true);
}
char* dorv_published_lockfile(void) {
    return app_path(DORV_DIR_TEMP, "published", true);
}
char* dorv_published_listfile(void) {
    return app_path(DORV_DIR_CONF, "published.inf", false);
}
char* dorv_kelnopref_lockfile(void) {
    return app_path(DORV_DIR_TEMP, "kelno", true);
}
char* dorv_kelnopref_file(void) {
    return app_path(DORV_DIR_CONF, "kelno.pref", false);
}
// The names kelno and kelno_temp must differ because both locks lie in temp; the two files they go
// with can both be called kelno.pref, one in conf and one in temp.
char* dorv_kelnopref_locktempfile(void) {
    return app_path(DORV_DIR_TEMP, "kelno_temp", true);
}
char* dorv_kelnopref_tempfile(void) {
    return app_path(DORV_DIR_TEMP, "kelno.pref", true);
}
char* dorv_groupid_lockfile(void) {
    return app_path(DORV_DIR_TEMP, DORV_FILE_GROUPID, true);
}
// The folder and the name come from the constants that dorv_app_shared_files also uses, so the
// file opened here is the one the layout shares with the group. The same holds for the daemon and
// hostid files.
char* dorv_groupid_file(void) {
    return app_path(DORV_DIR_SECURITY, DORV_FILE_GROUPID, false);
}
char* dorv_daemon_lockfile(void) {
    return app_path(DORV_DIR_TEMP, DORV_FILE_DAEMON, true);
}
char* dorv_daemon_file(void) {
    return app_path(DORV_DIR_SECURITY, DORV_FILE_DAEMON, false);
}
char* dorv_hostid_lockfile(void) {
    return app_path(DORV_DIR_TEMP, DORV_FILE_HOSTID, true);
}
char* dorv_hostid_file(void) {
    return app_path(DORV_DIR_SECURITY, DORV_FILE_HOSTID, false);
}
char* dorv_storage_root(const char* record_path) {
    std::string path;
    if (record_path && *record_path) {
        if (record_path[0] != '/' || yb_file_has_dotdot(record_path)) {
            YB_LOG(1, "The storage path '%s' is not an absolute path without '..'", record_path);
            return nullptr;
        }
        path = record_path;
    } else {
        // The local default, under the application folder of this host's own setting.
        const char* app = dorv_app_dir();
        path = std::string(app ? app : ".") + "/storage";
    }
    todosdir(path.data());
    path.resize(strlen(path.c_str()));
    return copy_out(path);
}
// The two ids are written in hexadecimal: group 26 and storage 255 give the tail "/backup/1a/ff".
// A record path that dorv_storage_root refuses gives null here too.
char* dorv_storage_block_dir(const char* record_path, unsigned groupid, unsigned storageid) {
    char* root = dorv_storage_root(record_path);
    if (!root) return nullptr;
    char tail[64];
    snprintf(tail, sizeof tail, "/backup/%x/%x", groupid, storageid);
    std::string dir = std::string(root) + tail;
    yb_free(root);
    todosdir(dir.data());
    dir.resize(strlen(dir.c_str()));
    return copy_out(dir);
}
// The name is fixed: the lock stays the same when CLIENT_CRYPTKEY_FILE gives the key file another
// name.
char* dorv_cryptkey_lockfile(void) {
    return app_path(DORV_DIR_TEMP, "client_key.pem", true);
}
char* dorv_cryptkey_file(void) {
    // The preference names the file for every program that reads or writes the key, so that
    // the installation and the workers always meet at one file.
    const char* name = getpref("CLIENT_CRYPTKEY_FILE");
    // Only an unset preference selects the default name. One that is set but empty, holds a '/' or
    // is "." or ".." is refused with null, which keeps the key directly inside the security
    // folder.
    if (!name) return app_path(DORV_DIR_SECURITY, "client_key.pem", false);
    if (!*name || strchr(name, '/') || !strcmp(name, ".") || !strcmp(name, "..")) {
        YB_LOG(1, "The key file name '%s' is not a single file name", name);
        return nullptr;
    }
    return app_path(DORV_DIR_SECURITY, name, false);
}
char* dorv_dispenser_lockfile(unsigned int number) {
    return app_path(DORV_DIR_TEMP, numbered("dispenser", number), true);
}
char* dorv_trysthub_lockfile(void) {
    return app_path(DORV_DIR_TEMP, "trysthub", true);
}
char* dorv_headplanner_lockfile(void) {
    return app_path(DORV_DIR_TEMP, "headplanner", true);
}
char* dorv_headplanner_pidfile(void) {
    return app_path(DORV_DIR_TEMP, "headplanner.pid", true);
}
char* dorv_scheduler_lockfile(unsigned int number) {
    return app_path(DORV_DIR_TEMP, numbered("scheduler", number), true);
}
char* dorv_scheduler_pidfile(unsigned int number) {
    return app_path(DORV_DIR_TEMP, numbered("scheduler", number, ".pid"), true);
}
char* dorv_gui_lockfile(void) {
    return app_path(DORV_DIR_TEMP, "gui", true);
}
char* dorv_gui_listfile(void) {
    return app_path(DORV_DIR_CONF, "gui.inf", false);
}

// For "-12" the result is 1 with *hostid 12 and *include 0. A user item also gives 1 but leaves
// *hostid as it was, so a caller that must tell the two apart sets it beforehand. On failure
// neither output is written.
int hostpolicy_hostid(const char* item, unsigned int* hostid, int* include) {
    YB_LOG(8, "Entering '%s'", item ? item : "(null)");
    if (!item || !*item || !hostid) {
        YB_BADEND(8);
        return 0;
    }
    Item r = parse_item(item);
    if (r.kind == ItemKind::Bad) {
        YB_LOG(1, "Bad host policy item '%s'", item);
        YB_BADEND(8);
        return 0;
    }
    if (r.kind == ItemKind::Host) *hostid = r.hostid;
    if (include) *include = r.include;
    YB_LOG(8, "Normal end '%s'", item);
    return 1;
}

// Only the first item counts: if it can't be read the answer is 0, even when a later one is valid.
int hostpolicy_first_hostid(const char* policy, unsigned int* hostid, int* include) {
    YB_LOG(8, "Entering");
    std::vector<std::string> items;
    if (!policy || !split_policy(policy, &items) || items.empty()) {
        YB_BADEND(8);
        return 0;
    }
    if (!hostpolicy_hostid(items.front().c_str(), hostid, include)) {
        YB_BADEND(8);
        return 0;
    }
    YB_LOG(8, "Normal end");
    return 1;
}

// The host's own item decides first: adding 5 to "3;-5;" turns the exclusion into "5", and an item
// that already includes it is left alone. Without an own item, an included "0" already covers the
// host; otherwise the number is appended, so "3;" plus 8 gives "3;8;".
int hostpolicy_add_hostid(char** policy, unsigned int hostid) {
    YB_LOG(8, "Enterring");
    std::vector<std::string> items;
    if (!policy || !split_policy(*policy, &items)) {
        YB_BADEND(8);
        return 0;
    }
    bool every_host = false;
    for (auto& it : items) {
        // User items and items this code does not understand are kept as they are.
        Item r = parse_item(it.c_str());
        if (r.kind != ItemKind::Host) continue;
        if (r.hostid == hostid) {
            if (!r.include) {
                it = std::to_string(hostid);
                if (!rebuild_policy(policy, items)) {
                    YB_BADEND(8);
                    return 0;
                }
            }
            YB_LOG(8, "Normal end");
            return 1;
        }
        if (r.hostid == 0 && r.include) every_host = true;
    }
    if (!every_host && !append_policy(policy, std::to_string(hostid) + ";")) {
        YB_BADEND(8);
        return 0;
    }
    YB_LOG(8, "Normal end");
    return 1;
}

// Success means that the host is no longer included, even if it had no item. Removing 5 from
// "0;5;" rewrites its item as "-5"; without the "0" the item is emptied instead. Removing 0 itself
// empties that item, since "-0" would exclude no particular host.
int hostpolicy_del_hostid(char** policy, unsigned int hostid) {
    YB_LOG(8, "Enterring");
    std::vector<std::string> items;
    if (!policy || !split_policy(*policy, &items)) {
        YB_BADEND(8);
        return 0;
    }
    // A "0" anywhere includes every host, so removing the host's own item would leave it
    // included: it must then be excluded explicitly.
    const bool every_host = has_every_host(items);
    const std::string exclusion = "-" + std::to_string(hostid);
    for (auto& it : items) {
        Item r = parse_item(it.c_str());
        if (r.kind != ItemKind::Host || r.hostid != hostid) continue;
        if (r.include) {
            it = (every_host && hostid != 0) ? exclusion : std::string();
            if (!rebuild_policy(policy, items)) {
                YB_BADEND(8);
                return 0;
            }
        }
        YB_LOG(8, "Normal end");
        return 1;
    }
    // Reached when the host has no item of its own: "0;3;" without 5 becomes "0;3;-5;". With no
    // "0" the host was not included, and the policy stays as it is.
    if (every_host && !append_policy(policy, exclusion + ";")) {
        YB_BADEND(8);
        return 0;
    }
    YB_LOG(8, "Normal end");
    return 1;
}

// The first item that is "u", "-u" or an included "0" settles the matter: "u" and "0" already
// include the user, while "-u" is turned round in place, so "3;-u;" becomes "3;u;". With none of
// them, "u;" is appended.
int hostpolicy_add_user(char** policy) {
    YB_LOG(8, "Enterring");
    std::vector<std::string> items;
    if (!policy || !split_policy(*policy, &items)) {
        YB_BADEND(8);
        return 0;
    }
    for (auto& it : items) {
        Item r = parse_item(it.c_str());
        bool every_host = r.kind == ItemKind::Host && r.hostid == 0 && r.include;
        if (every_host || (r.kind == ItemKind::User && r.include)) {
            YB_LOG(8, "Normal end");
            return 1;
        }
        if (r.kind == ItemKind::User) {
            it = "u";
            if (!rebuild_policy(policy, items)) {
                YB_BADEND(8);
                return 0;
            }
            YB_LOG(8, "Normal end");
            return 1;
        }
    }
    if (!append_policy(policy, "u;")) {
        YB_BADEND(8);
        return 0;
    }
    YB_LOG(8, "Normal end");
    return 1;
}

int hostpolicy_has_user(const char* policy) {
    YB_LOG(8, "Entering");
    std::vector<std::string> items;
    if (policy && strchr(policy, 'u') && split_policy(policy, &items)) {
        for (const auto& it : items) {
            Item r = parse_item(it.c_str());
            bool every_host = r.kind == ItemKind::Host && r.hostid == 0 && r.include;
            if (every_host || (r.kind == ItemKind::User && r.include)) {
                YB_LOG(8, "return YES");
                return 1;
            }
            // An excluded user ends the search, so the order counts: "-u;0;" answers 0, while in
            // "0;-u;" the "0" is met first and the answer is 1.
            if (r.kind == ItemKind::User) break;
        }
    }
    // Nothing names the user and nothing includes every host: the user is not included.
    YB_LOG(1, "return NO");
    return 0;
}
