// A panel with a small close button at its top right. The button closes nothing: its click
// makes the panel report PANEL_CLOSE to its parent, and then the click itself travels on.
#pragma once
#include "yb_gPanel.h"

class yb_gToolButton;

class yb_gPanelClose : public yb_gPanel {
    Q_OBJECT
public:
    yb_gPanelClose(QWidget* parent, const QString& name, bool framed);
    ~yb_gPanelClose() override;

    yb_gToolButton* closebutton = nullptr;

protected:
    bool event(QEvent* event) override;
};
