// yb_probe apppath / cmdopt: the product paths under the application directory that the
// process finds, and the common command-line options in a real process.
#include <getopt.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dv_common.h"
#include "probe.h"
#include "yb_cmdopt.h"
#include "yb_env.h"
#include "yb_log.h"
#include "yb_mem.h"

// yb_probe's usage lines, printed by -h and -u.
const char* usage[] = {"usage: yb_probe COMMAND ARGS...\n",
                       "  yb_probe with no arguments lists the commands\n", ""};

namespace {

// Exactly one of the two function pointers is set in each row of kBuilders. The apppath command
// calls numbered whenever plain is null, so a row with neither would call a null pointer.
struct PathBuilder {
    const char* name;
    char* (*plain)(void);
    char* (*numbered)(unsigned int);
};

// The first column is what apppath compares with its NAME argument after dropping the prefix, so
// names are entered here without "dorv_".
const PathBuilder kBuilders[] = {
    {"emergency_port_lockfile", dorv_emergency_port_lockfile, nullptr},
    {"emergency_port_file", dorv_emergency_port_file, nullptr},
    {"launchwright_lockfile", dorv_launchwright_lockfile, nullptr},
    {"launchwright_pidfile", dorv_launchwright_pidfile, nullptr},
    {"launchwright_namedpipe", dorv_launchwright_namedpipe, nullptr},
    {"upgrade_lockfile", dorv_upgrade_lockfile, nullptr},
    {"upgrade_pidfile", dorv_upgrade_pidfile, nullptr},
    {"traymon_lockfile", dorv_traymon_lockfile, nullptr},
    {"traymon_pidfile", dorv_traymon_pidfile, nullptr},
    {"storage_lockfile", dorv_storage_lockfile, nullptr},
    {"storage_listfile", dorv_storage_listfile, nullptr},
    {"storage_groupfile", nullptr, dorv_storage_groupfile},
    {"album_lockfile", dorv_album_lockfile, nullptr},
    {"album_listfile", dorv_album_listfile, nullptr},
    {"kelnopref_lockfile", dorv_kelnopref_lockfile, nullptr},
    {"kelnopref_file", dorv_kelnopref_file, nullptr},
    {"kelnopref_locktempfile", dorv_kelnopref_locktempfile, nullptr},
    {"kelnopref_tempfile", dorv_kelnopref_tempfile, nullptr},
    {"groupid_lockfile", dorv_groupid_lockfile, nullptr},
    {"groupid_file", dorv_groupid_file, nullptr},
    {"daemon_lockfile", dorv_daemon_lockfile, nullptr},
    {"daemon_file", dorv_daemon_file, nullptr},
    {"hostid_lockfile", dorv_hostid_lockfile, nullptr},
    {"hostid_file", dorv_hostid_file, nullptr},
    {"cryptkey_lockfile", dorv_cryptkey_lockfile, nullptr},
    {"cryptkey_file", dorv_cryptkey_file, nullptr},
    {"dispenser_lockfile", nullptr, dorv_dispenser_lockfile},
    {"trysthub_lockfile", dorv_trysthub_lockfile, nullptr},
    {"headplanner_lockfile", dorv_headplanner_lockfile, nullptr},
    {"headplanner_pidfile", dorv_headplanner_pidfile, nullptr},
    {"scheduler_lockfile", nullptr, dorv_scheduler_lockfile},
    {"scheduler_pidfile", nullptr, dorv_scheduler_pidfile},
    {"gui_lockfile", dorv_gui_lockfile, nullptr},
    {"gui_listfile", dorv_gui_listfile, nullptr},
};

bool parse_unsigned(const char* text, unsigned int* out) {
    // Only digits may pass, because strtoul itself would accept leading spaces and a sign, and
    // would turn "-1" into a huge positive number.
    if (!text || !*text || strspn(text, "0123456789") != strlen(text)) return false;
    errno = 0;
    unsigned long v = strtoul(text, nullptr, 10);
    // Both tests are needed. Where unsigned long is wider than unsigned int, 4294967296 converts
    // without error and only the comparison rejects it; where the widths are equal, only ERANGE
    // shows the overflow.
    if (errno == ERANGE || v > UINT_MAX) return false;
    *out = static_cast<unsigned int>(v);
    return true;
}

}  // namespace

// NAME is a builder without its "dorv_" prefix (storage_groupfile), or app_dir / bin_dir
// for the directory and the program folder themselves.
PROBE_COMMAND(apppath, "NAME [NUMBER]") {
    if (argc < 2 || argc > 3) return probe_usage(argv[0]);
    std::string name = argv[1];
    // The prefix is optional and is removed only at the start: "dorv_gui_listfile" and
    // "gui_listfile" select the same row.
    if (name.rfind("dorv_", 0) == 0) name.erase(0, 5);
    if (name == "app_dir" || name == "bin_dir") {
        if (argc != 2) return probe_usage(argv[0]);
        // The environment set-up is run for bin_dir alone; app_dir and the builders are queried
        // without it.
        if (name == "bin_dir") init_myenviron();
        const char* dir = name == "app_dir" ? dorv_app_dir() : dorv_bin_dir();
        if (!dir) return PROBE_FAILED;
        printf("%s\n", dir);
        return PROBE_OK;
    }
    for (const auto& b : kBuilders) {
        if (name != b.name) continue;
        char* path = nullptr;
        // The row decides how many arguments are valid: a plain builder refuses a NUMBER, a
        // numbered one requires it. Either mismatch ends in the usage message before a builder is
        // called.
        if (b.plain) {
            if (argc != 2) return probe_usage(argv[0]);
            path = b.plain();
        } else {
            unsigned int n = 0;
            if (argc != 3 || !parse_unsigned(argv[2], &n)) return probe_usage(argv[0]);
            path = b.numbered(n);
        }
        if (!path) return PROBE_FAILED;
        printf("%s\n", path);
        // The builder's text is released with yb_free, while the directory texts above are printed
        // and left alone.
        yb_free(path);
        return PROBE_OK;
    }
    fprintf(stderr, "apppath: unknown path builder '%s'\n", argv[1]);
    return PROBE_USAGE;
}

// Runs init_cmdopt over ("yb_probe", ARG...) with the log on standard error at level 4,
// prints its result, the option parser's state, and what a second getopt pass over the same
// command line sees (one line per option or argument).
PROBE_COMMAND(cmdopt, "MIN [ARG...]") {
    if (argc < 2) return probe_usage(argv[0]);
    int minimum = atoi(argv[1]);
    std::vector<char*> args;
    // getopt starts looking at index 1, so a program name has to occupy index 0.
    args.push_back(const_cast<char*>("yb_probe"));
    for (int i = 2; i < argc; ++i) args.push_back(argv[i]);
    // The vector ends with a null pointer, as argv does, and count leaves it out. For "cmdopt 1 -v
    // x" the entries are yb_probe, -v, x and null, so count is 3. MIN itself is not passed on.
    args.push_back(nullptr);
    int count = static_cast<int>(args.size()) - 1;

    if (!yb_log_init(".", "yb_probe", 4, 0)) return PROBE_FAILED;
    int ret = init_cmdopt(count, args.data(), minimum);
    printf("ret %d\n", ret);
    // These globals have to be printed before the loop below, since further getopt calls change
    // them.
    printf("optind %d opterr %d optopt %d\n", optind, opterr, optopt);
    int c;
    // optind is not reset, so this pass goes on from the state that init_cmdopt left behind. The
    // leading "-" makes GNU getopt hand over plain arguments in their place on the command line,
    // instead of moving them behind the options.
    while ((c = getopt(count, args.data(), "-vhux")) != -1) {
        // Code 1 marks a plain argument, whose text is in optarg. For "?" the rejected character
        // is in optopt.
        if (c == 1)
            printf("again arg %s\n", optarg);
        else if (c == '?')
            printf("again unknown %c\n", optopt);
        else
            printf("again option %c\n", c);
    }
    fflush(stdout);
    return PROBE_OK;
}
