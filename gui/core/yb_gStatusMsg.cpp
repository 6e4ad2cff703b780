/*
 * The arguments choose the message type: three integers give 2, a leading bool 3, a leading text
 * 1, and none leaves 0 for the caller to change. No QObject parent is set, so no parent deletes
 * the message.
 */
#include "yb_gStatusMsg.h"

#include "yb_gWidget.h"

yb_gStatusMsg::yb_gStatusMsg() : QObject(nullptr) {
    yb_gWidgetTrace trace("yb_gStatusMsg::yb_gStatusMsg", 7);
}

yb_gStatusMsg::yb_gStatusMsg(int minimum_, int maximum_, int value_)
    : QObject(nullptr), type(2), minimum(minimum_), maximum(maximum_), value(value_) {
    yb_gWidgetTrace trace("yb_gStatusMsg::yb_gStatusMsg", 7);
}

yb_gStatusMsg::yb_gStatusMsg(bool running_, const QString& text_, int timeout_)
    : QObject(nullptr), type(3), text(text_), timeout(timeout_), running(running_) {
    yb_gWidgetTrace trace("yb_gStatusMsg::yb_gStatusMsg", 7);
}

yb_gStatusMsg::yb_gStatusMsg(const QString& text_, int timeout_, int colour_)
    : QObject(nullptr), type(1), colour(colour_), text(text_), timeout(timeout_) {
    yb_gWidgetTrace trace("yb_gStatusMsg::yb_gStatusMsg", 7);
}
