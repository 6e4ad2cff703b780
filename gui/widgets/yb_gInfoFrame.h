// A rounded frame filled with the highlight colour, its text white; disabled, a light green
// with dark green text.
#pragma once
#include "yb_gFrame.h"

class yb_gInfoFrame : public yb_gFrame {
    Q_OBJECT
public:
    yb_gInfoFrame(QWidget* parent, const QString& name);
    ~yb_gInfoFrame() override;
};
