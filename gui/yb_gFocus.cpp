/*
 * One static flag, shared by all callers, marks a pass under way.
 */
#include "yb_gFocus.h"

bool yb_gFocus_pass_on(const std::function<bool()>& next) {
    // GUI thread only.
    static bool passing = false;
    if (passing) return true;
    passing = true;
    const bool moved = next();
    passing = false;
    return moved;
}
