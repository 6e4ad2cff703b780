// yb_probe log: starts the log as a program does and writes one line per message.
#include <cstdlib>

#include "probe.h"
#include "yb_env.h"
#include "yb_log.h"
#include "yb_xerror.h"

PROBE_COMMAND(log, "APPDIR LOGNAME LEVELNAME LEVEL MESSAGE...") {
    if (argc < 6) return probe_usage(argv[0]);
    const char* appdir = argv[1];
    const char* logname = argv[2];
    const char* levelname = argv[3];
    int level = atoi(argv[4]);
    if (!yb_log_init(appdir, logname, level, 1)) return PROBE_FAILED;
    init_xerror();
    init_pref(appdir, "dorv", logname);
    init_myenviron();
    init_loglevel(levelname);
    for (int i = 5; i < argc; ++i) {
        // Each message is the format of its line, so its line feeds follow the format rules.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        YB_LOG_AS("yb_probe", level, argv[i]);
#pragma GCC diagnostic pop
    }
    free_xerror();
    return PROBE_OK;
}
