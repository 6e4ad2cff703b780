// Preferences as a program sees them after its start-up.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "probe.h"
#include "yb_env.h"
#include "yb_log.h"

// PREFNAME "-" stands for no preference name (the file named after the log, in the working
// directory). YB_PROBE_LEVEL sets the log level (lines go to standard error).
PROBE_COMMAND(prefs, "APPDIR PREFNAME|- NAME...") {
    if (argc < 3) return probe_usage("prefs");
    const char* level = getenv("YB_PROBE_LEVEL");
    yb_log_init(argv[1], "yb_probe", level ? atoi(level) : 1, 0);
    const char* prefname = strcmp(argv[2], "-") == 0 ? nullptr : argv[2];
    if (!init_pref(argv[1], "dorv", prefname)) return PROBE_FAILED;
    if (!init_myenviron()) return PROBE_FAILED;
    for (int i = 3; i < argc; ++i) {
        const char* value = getpref(argv[i]);
        if (value)
            printf("%s=%s\n", argv[i], value);
        else
            printf("%s\n", argv[i]);
    }
    displaypref();
    yb_env_thread_close();
    return PROBE_OK;
}
