// The owner of an icon view that hears the view's "Display file name" check box directly
// (state as QCheckBox::stateChanged gives it). An owner without this role hears the box only
// through the GUI events the view sends up.
#pragma once

class yb_gDisplayTextHost {
public:
    virtual void scrollbar_displaytext_changed(int state) = 0;

protected:
    ~yb_gDisplayTextHost() = default;
};
