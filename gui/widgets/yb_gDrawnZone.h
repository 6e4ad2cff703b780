// A dark-bordered zone filled with the highlight colour, white text (#eaeaea when disabled); its
// style also reaches classes derived from it.
#pragma once
#include "yb_gFrame.h"

class yb_gDrawnZone : public yb_gFrame {
    Q_OBJECT
public:
    yb_gDrawnZone(QWidget* parent, const QString& name);
    ~yb_gDrawnZone() override;
};
