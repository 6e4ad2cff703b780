/*
 * Gives a yb_gFrame its rounded border and fill through a style sheet set once at construction.
 */
#include "yb_gBlockFrame.h"

#include "yb_gWidget.h"

yb_gBlockFrame::yb_gBlockFrame(QWidget* parent, const QString& name) : yb_gFrame(parent, name) {
    yb_gWidgetTrace trace("yb_gBlockFrame::yb_gBlockFrame", 3);
    // The leading dot limits the rule to this exact class, so subclasses and child widgets do not
    // pick up the border.
    setStyleSheet(
        QStringLiteral(".yb_gBlockFrame {margin : 0px; border-radius: 6px; border: 1px outset "
                       "palette(dark); background-color: palette(mid) ;}"));
}

yb_gBlockFrame::~yb_gBlockFrame() {
    yb_gWidgetTrace trace("yb_gBlockFrame::~yb_gBlockFrame", 3);
}
