/*
 * A frame that gets its whole look in the constructor: text colours through the palette, border
 * and gradient through a style sheet.
 */
#include "yb_gDrawnFrame.h"

#include "yb_gApplication.h"
#include "yb_gWidget.h"

yb_gDrawnFrame::yb_gDrawnFrame(QWidget* parent, const QString& name) : yb_gFrame(parent, name) {
    yb_gWidgetTrace trace("yb_gDrawnFrame::yb_gDrawnFrame", 3);
    set_text_colours({QPalette::WindowText}, QStringLiteral("white"), QStringLiteral("#eaeaea"));
    // The leading dot limits the rule to this exact class; derived classes do not match it.
    setStyleSheet(QStringLiteral(".yb_gDrawnFrame {margin : 0px; border: 1px solid palette(dark); "
                                 "background-color: qlineargradient(x1:0, y1:0, x2:1, y2:1,  "
                                 "stop : 0 %1, stop: 0.3 palette(highlight), stop: 1 "
                                 "palette(highlight)) ;}")
                      .arg(yb_gApplication::highlightLightColor.name()));
}

yb_gDrawnFrame::~yb_gDrawnFrame() {
    yb_gWidgetTrace trace("yb_gDrawnFrame::~yb_gDrawnFrame", 3);
}
