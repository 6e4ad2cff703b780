// Applying the log preferences once the program's preferences are loaded.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "yb_env.h"
#include "yb_log.h"
#include "yb_log_internal.h"

namespace {
// The preference's number (C decimal conversion: not a number counts as 0), or -1 when unset.
bool pref_number(const std::string& name, long long* value) {
    // An unset preference leaves *value untouched, so the caller's initial value survives.
    const char* v = getpref(name.c_str());
    if (!v) return false;
    *value = atoll(v);
    return true;
}
}  // namespace

int init_loglevel(const char* name) {
    if (!name) {
        YB_BADEND(1);
        return 0;
    }
    // The setters below need the log lock, held until the new level has been logged; the null-name
    // return above leaves before it is taken.
    yb_log_lock();
    YB_LOG(8, "Entering");
    std::string n = name;
    long long v = 0;
    if (pref_number(n + "_LOGLEVEL", &v)) {
        YB_LOG(1, "Updating loglevel to (%d)", static_cast<int>(v));
        yb_log_setlevel(static_cast<int>(v));
    }
    long long dbg = 0;
    bool debug = (pref_number("YB_LOG_DEBUG", &dbg) && dbg == 1) ||
                 (pref_number(n + "_LOG_DEBUG", &dbg) && dbg == 1);
    if (debug) {
        YB_LOG(1, "Changing to debuging display");
        yb_log_setdebug();
    }
    if (pref_number("YB_LOG_MAXSIZE", &v)) yb_log_set_maxsize(v);
    long long linear = 0;
    // The program's own setting wins even when it is 0: NAME_LOG_LINEAR=0 with YB_LOG_LINEAR=1
    // gives 0, whereas for debugging either preference at 1 is enough.
    if (!pref_number(n + "_LOG_LINEAR", &linear) && !pref_number("YB_LOG_LINEAR", &linear))
        linear = 0;
    yb_log_set_linear(static_cast<int>(linear));
    YB_LOG(8, "Normal end (level: %d)", yb_log_getlevel());
    yb_log_unlock();
    return 1;
}
