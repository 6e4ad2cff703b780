/*
 * A frame styled once, in its constructor: text through the palette, border and fill through a
 * style sheet whose plain type selector also matches derived classes.
 */
#include "yb_gDrawnZone.h"

#include "yb_gWidget.h"

yb_gDrawnZone::yb_gDrawnZone(QWidget* parent, const QString& name) : yb_gFrame(parent, name) {
    yb_gWidgetTrace trace("yb_gDrawnZone::yb_gDrawnZone", 3);
    set_text_colours({QPalette::WindowText}, QStringLiteral("white"), QStringLiteral("#eaeaea"));
    setStyleSheet(
        QStringLiteral("yb_gDrawnZone {margin: 0px; border: 1px solid palette(dark); "
                       "background-color: palette(highlight);}"));
}

yb_gDrawnZone::~yb_gDrawnZone() {
    yb_gWidgetTrace trace("yb_gDrawnZone::~yb_gDrawnZone", 3);
}
