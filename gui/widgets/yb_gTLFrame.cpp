/*
 * Gives a yb_gFrame a thin, rounded, light grey border and a transparent background.
 */
#include "yb_gTLFrame.h"

#include "yb_gWidget.h"

yb_gTLFrame::yb_gTLFrame(QWidget* parent, const QString& name) : yb_gFrame(parent, name) {
    yb_gWidgetTrace trace("yb_gTLFrame::yb_gTLFrame", 3);
    // The leading dot limits the rule to this exact class, so derived classes do not match.
    setStyleSheet(QStringLiteral(
        ".yb_gTLFrame {margin: 0px; border-radius: 4px; border: 1px solid lightgray; "
        "background-color: transparent; background-image: "
        "url(:/images/transparent.png)}"));
}

yb_gTLFrame::~yb_gTLFrame() {
    yb_gWidgetTrace trace("yb_gTLFrame::~yb_gTLFrame", 3);
}
