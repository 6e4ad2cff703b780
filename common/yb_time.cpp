/*
 * Reads the monotonic clock for measuring spans and the local calendar time for text and week
 * days; the calls share no state.
 */
#include "yb_time.h"

#include <cstdio>

#include "yb_log.h"
#include "yb_mem.h"
#include "ybp_sys.h"

uint64_t yb_time_tickcount(void) {
    YB_LOG(9, "Entering");
    uint64_t now = ybp_monotonic_ms();
    YB_LOG(9, "Normal end");
    return now;
}

char* yb_time_time2str(time_t t) {
    struct tm tm;
    if (!localtime_r(&t, &tm)) return nullptr;
    char text[64];
    snprintf(text, sizeof text, "%d/%d/%d %02d:%02d:%02d ", tm.tm_year + 1900, tm.tm_mon + 1,
             tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    text[24] = '\0';  // the result is a 25-byte string; four-digit years always fit
    return yb_mem_copy(text);
}

int yb_time_get_wday(void) {
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    // tm_wday runs from 0 to 6, so a Wednesday's 3 becomes 4.
    return tm.tm_wday + 1;
}
