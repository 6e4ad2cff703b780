#include "yb_gInfoFrame.h"

#include "yb_gWidget.h"

yb_gInfoFrame::yb_gInfoFrame(QWidget* parent, const QString& name) : yb_gFrame(parent, name) {
    yb_gWidgetTrace trace("yb_gInfoFrame::yb_gInfoFrame", 3);
    // Disabled, the panel pales to a light green and its text turns dark green, its labels'
    // included (they keep a palette of their own): gray on the highlight green could not be
    // read (1.2:1); this pair keeps 5.9:1.
    set_text_colours({QPalette::WindowText, QPalette::Text}, QStringLiteral("White"),
                     QStringLiteral("#2b4f41"));
    setStyleSheet(
        QStringLiteral(".yb_gInfoFrame {border-radius: 6px; border: 1px solid palette(dark); "
                       "background-color: palette(highlight);} "
                       ".yb_gInfoFrame:disabled {background-color: #93dec3;} "
                       "QLabel:disabled {color: #2b4f41;}"));
}

yb_gInfoFrame::~yb_gInfoFrame() {
    yb_gWidgetTrace trace("yb_gInfoFrame::~yb_gInfoFrame", 3);
}
