// A dark-bordered frame with a diagonal gradient from the light highlight colour (read once, at
// construction) into the highlight colour; white text (#eaeaea when disabled).
#pragma once
#include "yb_gFrame.h"

class yb_gDrawnFrame : public yb_gFrame {
    Q_OBJECT
public:
    yb_gDrawnFrame(QWidget* parent, const QString& name);
    ~yb_gDrawnFrame() override;
};
