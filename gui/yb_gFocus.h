// Widgets that hand the keyboard focus on as soon as they get it (frames, boxes, browsers
// without a further link) pass it to the next widget of the tab chain, which may be another
// such widget. When every widget of a chain passes it on, the passes would go round for ever;
// yb_gFocus_pass_on stops them: a widget reached while a pass is under way keeps the focus.
#pragma once
#include <functional>

// Runs next (the widget's focusNextPrevChild(true)) unless a pass is already under way; its
// answer, or true when the focus stays with the widget that received it.
bool yb_gFocus_pass_on(const std::function<bool()>& next);
