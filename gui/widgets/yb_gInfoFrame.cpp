#include "yb_gInfoFrame.h"

#include "yb_gWidget.h"

yb_gInfoFrame::yb_gInfoFrame(QWidget* parent, const QString& name) : yb_gFrame(parent, name) {
    yb_gWidgetTrace trace("yb_gInfoFrame::yb_gInfoFrame", 3);
    set_text_colours({QPalette::WindowText, QPalette::Text}, QStringLiteral("White"),
                     QStringLiteral("gray"));
    setStyleSheet(
        QStringLiteral(".yb_gInfoFrame {border-radius: 6px; border: 1px solid palette(dark); "
                       "background-color: palette(highlight);}"));
}

yb_gInfoFrame::~yb_gInfoFrame() {
    yb_gWidgetTrace trace("yb_gInfoFrame::~yb_gInfoFrame", 3);
}
