// A rounded raised block filled with the mid colour.
#pragma once
#include "yb_gFrame.h"

class yb_gBlockFrame : public yb_gFrame {
    Q_OBJECT
public:
    yb_gBlockFrame(QWidget* parent, const QString& name);
    ~yb_gBlockFrame() override;
};
