// yb_probe ident-*: the host identity files (host id, group list, group-daemon cache, main
// daemon, key file names) in a real process whose application directory is $KELNODIR. The
// environment joins the preferences; the log goes to $KELNODIR/log/ident.lg1 at level 9.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dv_common.h"
#include "dv_net.h"
#include "probe.h"
#include "yb_env.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_net.h"
#include "yb_string.h"
#include "yb_xerror.h"

namespace {

bool start() {
    const char* app = dorv_app_dir();
    if (!app) return false;
    yb_log_init(app, "ident", 9, 1);
    init_xerror();
    init_pref(app, "ident", "ident");
    init_myenviron();
    return true;
}

// One "NAME=VALUE" line per property, sorted, so that tests do not depend on chain order.
void print_elem(yb_elem* e) {
    std::vector<std::string> lines;
    for (yb_prop* p = e ? e->pprop : nullptr; p; p = p->pnext)
        lines.push_back(std::string(p->propnom) + "=" + p->propval);
    std::sort(lines.begin(), lines.end());
    for (const std::string& l : lines) printf("%s\n", l.c_str());
}

}  // namespace

// Runs get / set=N in order, printing each result.
PROBE_COMMAND_NAMED(ident_hostid, "ident-hostid", "get|set=N ...") {
    if (argc < 2) return probe_usage("ident-hostid");
    if (!start()) return PROBE_FAILED;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "get") == 0)
            printf("%u\n", dorv_get_hostid());
        else if (strncmp(argv[i], "set=", 4) == 0)
            printf("%d\n",
                   dorv_set_hostid(static_cast<uint32_t>(strtoul(argv[i] + 4, nullptr, 10))));
        else
            return probe_usage("ident-hostid");
    }
    return PROBE_OK;
}

// Prints the group list ("--" between elements), then "default=N".
PROBE_COMMAND_NAMED(ident_groups, "ident-groups", "") {
    (void)argv;
    if (argc != 1) return probe_usage("ident-groups");
    if (!start()) return PROBE_FAILED;
    yb_list* list = dorv_get_groupid_list();
    if (!list) {
        printf("no list\n");
    } else {
        for (PELEM e = list->phead; e; e = e->pnext) {
            printf("--\n");
            print_elem(e);
        }
        yb_list_del(list);
    }
    printf("default=%u\n", dorv_get_groupid_default());
    return PROBE_OK;
}

// Writes the group list: one element per argument "ID[,NAME=VALUE...]".
PROBE_COMMAND_NAMED(ident_groups_set, "ident-groups-set", "ID[,NAME=VALUE...] ...") {
    if (!start()) return PROBE_FAILED;
    yb_list* list = yb_list_newlist();
    for (int i = 1; i < argc; ++i) {
        PELEM e = yb_list_newelem();
        char** parts = str_split(argv[i], ",");
        for (int k = 0; parts && parts[k]; ++k) {
            std::string part = parts[k];
            size_t eq = part.find('=');
            if (k == 0)
                yb_list_addprop(e, "GROUPID", part.c_str());
            else if (eq != std::string::npos)
                yb_list_addprop(e, part.substr(0, eq).c_str(), part.substr(eq + 1).c_str());
        }
        if (parts) yb_free(parts);
        yb_list_insertelem(list, e);
    }
    int ok = dorv_set_groupid(list);
    yb_list_del(list);
    return ok ? PROBE_OK : PROBE_FAILED;
}

PROBE_COMMAND_NAMED(ident_grpd, "ident-grpd", "GROUPID") {
    if (argc != 2) return probe_usage("ident-grpd");
    if (!start()) return PROBE_FAILED;
    yb_elem* e = dorv_get_grpd(static_cast<uint32_t>(strtoul(argv[1], nullptr, 10)));
    if (!e) return PROBE_FAILED;
    print_elem(e);
    yb_list_free_elem(e);
    return PROBE_OK;
}

// Writes a group-daemon cache from NAME=VALUE arguments (a value may hold "\n" escapes).
PROBE_COMMAND_NAMED(ident_grpd_set, "ident-grpd-set", "GROUPID NAME=VALUE...") {
    if (argc < 2) return probe_usage("ident-grpd-set");
    if (!start()) return PROBE_FAILED;
    yb_elem* e = yb_list_newelem();
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        size_t eq = arg.find('=');
        if (eq == std::string::npos) continue;
        // "\n" in the argument stands for a line feed.
        std::string value;
        for (size_t k = eq + 1; k < arg.size(); ++k) {
            if (arg[k] == '\\' && k + 1 < arg.size() && arg[k + 1] == 'n') {
                value += '\n';
                ++k;
            } else {
                value += arg[k];
            }
        }
        yb_list_addprop(e, arg.substr(0, eq).c_str(), value.c_str());
    }
    int ok = dorv_set_grpd(static_cast<uint32_t>(strtoul(argv[1], nullptr, 10)), e);
    yb_list_free_elem(e);
    return ok ? PROBE_OK : PROBE_FAILED;
}

// The main daemon item as every reader sees it (getprop of each name), twice: kept.
PROBE_COMMAND_NAMED(ident_daemon, "ident-daemon", "") {
    (void)argv;
    if (argc != 1) return probe_usage("ident-daemon");
    if (!start()) return PROBE_FAILED;
    yb_elem* e = dorv_get_daemon();
    if (!e) return PROBE_FAILED;
    for (const char* name : {"DAEMON_HOSTID", "DAEMON_HOSTNAME", "DAEMON_PORT"}) {
        const char* v = yb_list_getprop(e, name);
        printf("%s=%s\n", name, v ? v : "(absent)");
    }
    printf("kept=%d\n", dorv_get_daemon() == e ? 1 : 0);
    return PROBE_OK;
}

PROBE_COMMAND_NAMED(ident_keys, "ident-keys", "") {
    (void)argv;
    if (argc != 1) return probe_usage("ident-keys");
    if (!start()) return PROBE_FAILED;
    char* file = dorv_get_hostkey_file();
    printf("%s\n%s\n%s\n%s\n", dorv_get_hostkey(), dorv_get_authkey(), dorv_get_dhkey(),
           file ? file : "(null)");
    if (file) yb_free(file);
    return PROBE_OK;
}

// Asks the main daemon for the group daemon of GROUPID as an installed host does (its host id,
// key files and the main daemon's address from $KELNODIR/security), caches the answer and
// prints it. Exit 1 when the lookup fails, with the error code on standard error.
PROBE_COMMAND_NAMED(ident_lookup, "ident-lookup", "GROUPID") {
    if (argc != 2) return probe_usage("ident-lookup");
    if (!start()) return PROBE_FAILED;
    uint32_t group = static_cast<uint32_t>(strtoul(argv[1], nullptr, 10));
    if (!init_network_with_ssl(dorv_get_hostid(), group, nullptr, dorv_get_hostkey(),
                               dorv_get_authkey(), dorv_get_dhkey()))
        return PROBE_FAILED;
    yb_elem* e = dorv_get_grpd_from_daemon(group, nullptr, nullptr);
    if (!e) {
        int code = -1;
        xerror_get_code_default(&code);
        fprintf(stderr, "lookup failed, error code %d\n", code);
        return PROBE_FAILED;
    }
    int cached = dorv_set_grpd(group, e);
    print_elem(e);
    printf("cached=%d\n", cached);
    yb_list_free_elem(e);
    return cached ? PROBE_OK : PROBE_FAILED;
}
