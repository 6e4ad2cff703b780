/*
 * Keeps the session values in file-level atomics, so the static accessors work without an
 * instance. The constructor loads the preferences first, then the group and host ids, then the two
 * daemons; the group daemon is looked up by the group id just obtained. A value that cannot be
 * loaded is logged and construction goes on. Setters and loaders store strings through publish,
 * which swaps in a whole new copy, so readers take no lock and the mutex guards just the list of
 * replaced copies. The destructor frees the strings and that list but leaves the numbers as they
 * are.
 */
#include "yb_gDorv.h"

#include <QMetaType>

#include <openssl/crypto.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "dv_net.h"
#include "yb_env.h"
#include "yb_gGenericObject.h"
#include "yb_log.h"

namespace {

// One string of the session: the published copy, and whether it is a secret (wiped before it
// is freed).
struct SessionString {
    // Null means not set. The copy comes from malloc and belongs to this slot until an exchange
    // takes it out.
    std::atomic<char*> value{nullptr};
    bool secret;
};

SessionString g_login{nullptr, false};
SessionString g_password{nullptr, true};
SessionString g_grpd_hostname{nullptr, false};
SessionString g_daemon_hostname{nullptr, false};

std::atomic<uint32_t> g_userid{0};
std::atomic<uint32_t> g_hostid{0};
std::atomic<uint32_t> g_groupid{0};
std::atomic<uint32_t> g_grpd_hostid{0};
std::atomic<uint32_t> g_grpd_port{0};
std::atomic<uint32_t> g_daemon_hostid{0};
std::atomic<uint32_t> g_daemon_port{0};
std::atomic<uint32_t> g_navport{0};
std::atomic<int> g_nbusers{-1};

// Copies replaced by a setter: a worker thread may still read one, so they live until the
// application object is destroyed.
struct Retired {
    // Owned by the list once pushed; the secret flag travels with the text because the slot it
    // came from is no longer known when it is freed.
    char* text;
    bool secret;
};
std::mutex g_retired_mutex;
std::vector<Retired>& retired() {
    // Allocated once and never deleted, so no static destructor can take the list away from a
    // setter that runs late in the process's exit.
    static std::vector<Retired>* list = new std::vector<Retired>;
    return *list;
}

char* copy_text(const char* text) {
    const size_t n = strlen(text) + 1;
    char* copy = static_cast<char*>(malloc(n));
    if (copy) memcpy(copy, text, n);
    return copy;
}

void free_text(char* text, bool secret) {
    if (!text) return;
    // Wiping must come before free. A plain memset here could be dropped by the optimiser, since
    // nothing reads the memory again. The length covers the whole text because copy_text stops at
    // the first terminator.
    if (secret) OPENSSL_cleanse(text, strlen(text));
    free(text);
}

// Publishes a copy of text (null clears); the replaced copy is retired. 0 when no copy can be
// made (nothing changes then).
int publish(SessionString& s, const char* text) {
    char* copy = nullptr;
    // The copy is made before the swap, so a failed allocation leaves the old text in place. It
    // also lets a caller pass in a pointer obtained from a getter of the same string.
    if (text && !(copy = copy_text(text))) return 0;
    // The exchange hands each old pointer to exactly one caller, so two setters running at once
    // cannot retire the same copy twice.
    char* old = s.value.exchange(copy);
    if (old) {
        std::lock_guard<std::mutex> lock(g_retired_mutex);
        retired().push_back({old, s.secret});
    }
    return 1;
}

// The published text, an empty text published first when there is none.
char* get_or_empty(SessionString& s) {
    char* current = s.value.load();
    if (current) return current;
    char* empty = copy_text("");
    // Out of memory: the caller gets a string literal, which must not be written to or freed. The
    // slot stays null, so the next call tries again.
    if (!empty) return const_cast<char*>("");
    // Another thread may have set the text since the load. The exchange succeeds only if the slot
    // is still null; otherwise it puts the winner's pointer in current, which is returned after
    // the unused empty copy is freed. A login set meanwhile is therefore not overwritten by an
    // empty one.
    if (s.value.compare_exchange_strong(current, empty)) return empty;
    free(empty);
    return current;
}

void free_session_string(SessionString& s) {
    free_text(s.value.exchange(nullptr), s.secret);
}

// "%u" of a property into member; a missing property logs missing, an unparsable value
// leaves the member as it was.
void load_u32(PELEM elem, const char* name, std::atomic<uint32_t>& member, const char* missing) {
    const char* value = yb_list_getprop(elem, name);
    if (!value) {
        YB_LOG_AS("yb_gDorv::yb_gDorv", 1, "%s", missing);
        return;
    }
    unsigned int parsed = 0;
    // Leading digits are enough: "8080x" stores 8080, while "x8080" or an empty text matches
    // nothing and stores nothing.
    if (sscanf(value, "%u", &parsed) == 1) member = parsed;
}

void load_text(PELEM elem, const char* name, SessionString& member, const char* missing) {
    const char* value = yb_list_getprop(elem, name);
    if (!value) {
        YB_LOG_AS("yb_gDorv::yb_gDorv", 1, "%s", missing);
        return;
    }
    publish(member, value);
}

// A decimal preference into member; logs its value, or missing when it is absent.
void load_pref_u32(const char* name, std::atomic<uint32_t>& member) {
    const char* value = getpref(name);
    if (!value) {
        YB_LOG_AS("yb_gDorv::yb_gDorv", 1, "could not load %s", name);
        return;
    }
    // The raw text is logged before parsing, so a value that does not parse can still be seen in
    // the log.
    YB_LOG_AS("yb_gDorv::yb_gDorv", 1, "%s=%s", name, value);
    unsigned int parsed = 0;
    if (sscanf(value, "%u", &parsed) == 1) member = parsed;
}

// Ascending by the property; elements without it last, in their order.
int compare_by(PELEM a, PELEM b, const char* name) {
    const char* va = a ? yb_list_getprop(a, name) : nullptr;
    const char* vb = b ? yb_list_getprop(b, name) : nullptr;
    if (!va && !vb) return 0;
    if (!va) return -1;
    if (!vb) return 1;
    // The sign is the reverse of the usual strcmp(va, vb): "ann" in a against "bob" in b gives a
    // positive result. The missing-value cases above follow the same convention, so changing one
    // of the three returns alone would break the order.
    return strcmp(vb, va);
}

}  // namespace

yb_gDorv::yb_gDorv(int& argc, char** argv, const QString& name)
    : yb_gApplication(argc, argv, name) {
    static const char* const kName = "yb_gDorv::yb_gDorv";
    YB_LOG_AS(kName, 8, "Entering");
    // Qt needs these registrations to carry the types in queued signals between threads. The
    // second one ties the name UINT4 to quint32, for signatures that use that spelling.
    qRegisterMetaType<ybgobj>("ybgobj");
    qRegisterMetaType<quint32>("UINT4");

    // Drops an id set before the object was built, so a missing or unparsable preference leaves 0
    // here.
    g_userid = 0;
    load_pref_u32("USER_USERID", g_userid);
    if (const char* login = getpref("USER_LOGIN")) {
        YB_LOG_AS(kName, 1, "USER_LOGIN=%s", login);
        publish(g_login, login);
    } else {
        YB_LOG_AS(kName, 1, "could not load USER_LOGIN");
    }

    // Must precede the group daemon lookup below, which takes this id. For both ids 0 counts as
    // not found.
    g_groupid = dorv_get_groupid_default();
    if (!g_groupid) YB_LOG_AS(kName, 1, "could not get GROUPID");
    g_hostid = dorv_get_hostid();
    if (!g_hostid) YB_LOG_AS(kName, 1, "could not get HOSTID");

    if (PELEM grpd = dorv_get_grpd(g_groupid)) {
        load_u32(grpd, "GRPDAEMON_HOSTID", g_grpd_hostid, "Failed to load GRPDAEMON_HOSTID");
        load_text(grpd, "GRPDAEMON_HOSTNAME", g_grpd_hostname,
                  "Failed to load GRPDAEMON_HOSTNAME");
        load_u32(grpd, "GRPDAEMON_PORT", g_grpd_port, "Failed to load GRPDAEMON_PORT");
        // Can be freed at once: the numbers were parsed and the host name was copied by publish.
        yb_list_free_elem(grpd);
    } else {
        YB_LOG_AS(kName, 1, "could not get GRPADEMON information");
    }

    // The main daemon's item is kept by the library.
    if (PELEM daemon = dorv_get_daemon()) {
        load_u32(daemon, "DAEMON_HOSTID", g_daemon_hostid, "Failed to load DAEMON_HOSTID");
        load_text(daemon, "DAEMON_HOSTNAME", g_daemon_hostname, "Failed to load DAEMON_HOSTNAME");
        load_u32(daemon, "DAEMON_PORT", g_daemon_port, "Failed to load DAEMON_PORT");
    } else {
        YB_LOG_AS(kName, 1, "could not get MAIN DAEMON information");
    }

    load_pref_u32("CLIENT_NAVPORT", g_navport);
    YB_LOG_AS(kName, 8, "Normal end");
}

// Pointers handed out by the string getters die here, so threads that use them must have finished
// first.
yb_gDorv::~yb_gDorv() {
    YB_LOG_AS("yb_gDorv::~yb_gDorv", 8, "Entering");
    free_session_string(g_login);
    free_session_string(g_password);
    free_session_string(g_grpd_hostname);
    free_session_string(g_daemon_hostname);
    {
        std::lock_guard<std::mutex> lock(g_retired_mutex);
        for (const Retired& r : retired()) free_text(r.text, r.secret);
        // Leaves no freed pointers behind for the destructor of a later object to free again.
        retired().clear();
    }
    YB_LOG_AS("yb_gDorv::~yb_gDorv", 8, "Normal end");
}

// Defines a numeric getter; #fn turns the method's name into the text for the log.
#define DORV_GET(fn, member)                          \
    uint32_t yb_gDorv::fn() {                         \
        YB_LOG_AS("yb_gDorv::" #fn, 7, "Entering");   \
        YB_LOG_AS("yb_gDorv::" #fn, 7, "Normal end"); \
        return member.load();                         \
    }
// Defines a numeric setter. Any value is accepted, 0 included, and the result is 1 in every case.
#define DORV_SET(fn, member)                          \
    int yb_gDorv::fn(uint32_t value) {                \
        YB_LOG_AS("yb_gDorv::" #fn, 7, "Entering");   \
        member = value;                               \
        YB_LOG_AS("yb_gDorv::" #fn, 7, "Normal end"); \
        return 1;                                     \
    }

// The host id has no generated setter because set_hostid may also write a file, and the navport
// has none at all: it changes only when the constructor loads it.
DORV_GET(get_userid, g_userid)
DORV_SET(set_userid, g_userid)
DORV_GET(get_hostid, g_hostid)
DORV_GET(get_groupid, g_groupid)
DORV_SET(set_groupid, g_groupid)
DORV_GET(get_grpd_hostid, g_grpd_hostid)
DORV_SET(set_grpd_hostid, g_grpd_hostid)
DORV_GET(get_grpd_port, g_grpd_port)
DORV_SET(set_grpd_port, g_grpd_port)
DORV_GET(get_daemon_hostid, g_daemon_hostid)
DORV_SET(set_daemon_hostid, g_daemon_hostid)
DORV_GET(get_daemon_port, g_daemon_port)
DORV_SET(set_daemon_port, g_daemon_port)
DORV_GET(get_navport, g_navport)

char* yb_gDorv::get_login() {
    YB_LOG_AS("yb_gDorv::get_login", 7, "Entering");
    return get_or_empty(g_login);
}

int yb_gDorv::set_login(const char* login) {
    YB_LOG_AS("yb_gDorv::set_login", 7, "Entering");
    // Null is refused before publish is reached, because publish would take it as a request to
    // clear the login.
    if (!login || !publish(g_login, login)) {
        YB_BADEND_AS("yb_gDorv::set_login", 7);
        return 0;
    }
    YB_LOG_AS("yb_gDorv::set_login", 7, "Normal end");
    return 1;
}

char* yb_gDorv::get_password() {
    YB_LOG_AS("yb_gDorv::get_password", 7, "Entering");
    return get_or_empty(g_password);
}

int yb_gDorv::set_password(const char* password) {
    YB_LOG_AS("yb_gDorv::set_password", 7, "Entering");
    if (!password || !publish(g_password, password)) {
        YB_BADEND_AS("yb_gDorv::set_password", 7);
        return 0;
    }
    YB_LOG_AS("yb_gDorv::set_password", 7, "Normal end");
    return 1;
}

int yb_gDorv::set_hostid(uint32_t id, bool save) {
    YB_LOG_AS("yb_gDorv::set_hostid", 7, "Entering");
    g_hostid = id;
    // Without save the file is not touched, and the new id lasts only as long as the process.
    if (save && !dorv_set_hostid(id)) {
        YB_LOG_AS("yb_gDorv::set_hostid", 3, "Failed to update hostid file");
        return 0;
    }
    YB_LOG_AS("yb_gDorv::set_hostid", 7, "Normal end");
    return 1;
}

char* yb_gDorv::get_grpd_hostname() {
    YB_LOG_AS("yb_gDorv::get_grpd_hostname", 7, "Entering");
    // Null is passed on to the caller here, unlike the login and password getters, which store an
    // empty text.
    return g_grpd_hostname.value.load();
}

int yb_gDorv::set_grpd_hostname(const char* name) {
    YB_LOG_AS("yb_gDorv::set_grpd_hostname", 7, "Entering");
    // Gives 0 only when the copy cannot be allocated; clearing with null succeeds.
    return publish(g_grpd_hostname, name);
}

char* yb_gDorv::get_daemon_hostname() {
    YB_LOG_AS("yb_gDorv::get_daemon_hostname", 7, "Entering");
    return g_daemon_hostname.value.load();
}

int yb_gDorv::set_daemon_hostname(const char* name) {
    YB_LOG_AS("yb_gDorv::set_daemon_hostname", 7, "Entering");
    return publish(g_daemon_hostname, name);
}

int yb_gDorv::get_nbusers() {
    YB_LOG_AS("yb_gDorv::get_nbusers", 7, "Entering");
    return g_nbusers.load();
}

int yb_gDorv::set_nbusers(int n) {
    YB_LOG_AS("yb_gDorv::set_nbusers", 7, "Entering");
    g_nbusers = n;
    return 1;
}

int compare_login(PELEM a, PELEM b) {
    return compare_by(a, b, "LOGIN");
}

// CPNTNAME and CPNT_NAME are different properties. Sorting by the one the records lack finds no
// values, so every pair compares as equal.
int compare_cpntname(PELEM a, PELEM b) {
    return compare_by(a, b, "CPNTNAME");
}

int compare_cpnt_name(PELEM a, PELEM b) {
    return compare_by(a, b, "CPNT_NAME");
}

int compare_pseudo(PELEM a, PELEM b) {
    return compare_by(a, b, "PSEUDO");
}
