/*
 * Sets up a frame with white text on a rounded, highlight-coloured box, all done once in the
 * constructor.
 */
#include "yb_gInfoFrame.h"

#include <QPalette>

#include "yb_gWidget.h"

yb_gInfoFrame::yb_gInfoFrame(QWidget* parent, const QString& name) : yb_gFrame(parent, name) {
    yb_gWidgetTrace trace("yb_gInfoFrame::yb_gInfoFrame", 3);
    QPalette pal = palette();
    pal.setBrush(QPalette::All, QPalette::WindowText, QBrush(QColor(QStringLiteral("White"))));
    pal.setBrush(QPalette::All, QPalette::Text, QBrush(QColor(QStringLiteral("White"))));
    // QPalette::All includes the disabled group, so gray must be set after white or it would be
    // overwritten.
    pal.setBrush(QPalette::Disabled, QPalette::WindowText, QBrush(QColor(QStringLiteral("gray"))));
    pal.setBrush(QPalette::Disabled, QPalette::Text, QBrush(QColor(QStringLiteral("gray"))));
    setPalette(pal);
    // The leading dot limits the rule to this exact class, leaving subclasses and child widgets
    // unstyled.
    setStyleSheet(
        QStringLiteral(".yb_gInfoFrame {border-radius: 6px; border: 1px solid palette(dark); "
                       "background-color: palette(highlight);}"));
}

yb_gInfoFrame::~yb_gInfoFrame() {
    yb_gWidgetTrace trace("yb_gInfoFrame::~yb_gInfoFrame", 3);
}
