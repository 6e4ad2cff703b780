// A 120-pixel column of icons, one per page, over a list widget. Its current icon drives the
// page switching of the widget that holds it: the list widget's current-item changes go to
// the holder's changePage when the holder is a yb_gPageSwitcher (any other holder switches
// nothing).
#pragma once
#include "yb_gFrame.h"

class yb_gListWidget;

class yb_gIconFrame : public yb_gFrame {
    Q_OBJECT
public:
    yb_gIconFrame(QWidget* parent, const QString& name);
    ~yb_gIconFrame() override;

    yb_gListWidget* iconsListWidget = nullptr;
};
