/*
 * Passes the keyboard focus along the tab chain without letting the passes nest.
 */
#include "yb_gFocus.h"

#include <QDebug>

#include "yb_gWidget.h"

bool yb_gFocus_pass_on(const std::function<bool()>& next) {
    // GUI thread only.
    static bool passing = false;
    // next can deliver focus to another such widget before it returns, re-entering here. If A
    // passes to B, B gets true and keeps it.
    if (passing) return true;
    passing = true;
    const bool moved = next();
    passing = false;
    return moved;
}

void yb_gFocus_in(QWidget* widget, QFocusEvent* event, const char* cls,
                  const std::function<bool()>& next) {
    if (yb_gWidget_gui_trace())
        qDebug("%s::focusInEvent for (%s)", cls, widget->objectName().toLocal8Bit().constData());
    event->setAccepted(yb_gFocus_pass_on(next));
}

void yb_gFocus_out(QWidget* widget, QFocusEvent* event, const char* cls) {
    if (yb_gWidget_gui_trace())
        qDebug("%s::focusOutEvent for (%s)", cls, widget->objectName().toLocal8Bit().constData());
    event->ignore();
}
