// The traces of the album page's methods: entry and end under "SMPage::<method>", and the
// failure line before a false result.
#pragma once
#include "yb_gWidget.h"
#include "yb_log.h"

#define SMPAGE_TRACE(method) yb_gWidgetTrace smpage_trace_("SMPage::" method, 8)
#define SMPAGE_FAIL(method)                    \
    do {                                       \
        YB_BADEND_AS("SMPage::" method, 3);    \
        return false;                          \
    } while (0)
