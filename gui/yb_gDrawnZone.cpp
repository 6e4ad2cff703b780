/*
 * Draws a framed zone in the palette's highlight colour, with white text that turns light grey
 * when the zone is disabled.
 */
#include "yb_gDrawnZone.h"

#include <QPalette>

#include "yb_gWidget.h"

yb_gDrawnZone::yb_gDrawnZone(QWidget* parent, const QString& name) : yb_gFrame(parent, name) {
    yb_gWidgetTrace trace("yb_gDrawnZone::yb_gDrawnZone", 3);
    QPalette pal = palette();
    pal.setBrush(QPalette::All, QPalette::WindowText, QBrush(QColor(QStringLiteral("white"))));
    // Must come after the brush for all groups, which covers the disabled group too and would
    // overwrite this one.
    pal.setBrush(QPalette::Disabled, QPalette::WindowText,
                 QBrush(QColor(QStringLiteral("#eaeaea"))));
    setPalette(pal);
    setStyleSheet(
        QStringLiteral("yb_gDrawnZone {margin: 0px; border: 1px solid palette(dark); "
                       "background-color: palette(highlight);}"));
}

yb_gDrawnZone::~yb_gDrawnZone() {
    yb_gWidgetTrace trace("yb_gDrawnZone::~yb_gDrawnZone", 3);
}
