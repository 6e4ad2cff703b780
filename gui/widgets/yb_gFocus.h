// Widgets that hand the keyboard focus on as soon as they get it (boxes, browsers without a
// further link) pass it to the next widget of the tab chain, which may be another such widget;
// reached by Shift+Tab, to the previous one, so that the keys walk the chain both ways.
// When every widget of a chain passes it on, the passes would go round for ever;
// yb_gFocus_pass_on stops them: a widget reached while a pass is under way keeps the focus.
#pragma once
#include <QFocusEvent>
#include <QWidget>

#include <functional>

// Runs next (the widget's focusNextPrevChild(true)) unless a pass is already under way; its
// answer, or true when the focus stays with the widget that received it.
bool yb_gFocus_pass_on(const std::function<bool()>& next);

// The focus handlers of such a widget of class cls: under YB_GUI_TRACE each writes the debug
// line "<cls>::focusInEvent for (<object name>)" (focusOutEvent likewise); focus in passes the
// focus on and accepts the event when that succeeded; focus out ignores the event.
void yb_gFocus_in(QWidget* widget, QFocusEvent* event, const char* cls,
                  const std::function<bool()>& next);
void yb_gFocus_out(QWidget* widget, QFocusEvent* event, const char* cls);
