// A light-grey rounded border over a faint white veil (a tiled, mostly transparent image).
#pragma once
#include "yb_gFrame.h"

class yb_gTLFrame : public yb_gFrame {
    Q_OBJECT
public:
    yb_gTLFrame(QWidget* parent, const QString& name);
    ~yb_gTLFrame() override;
};
