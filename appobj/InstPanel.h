// The side panel frame of the GUI programs: the product's panel picture filling a framed
// panel, above a raised empty label. Never narrower than 200 pixels.
#pragma once
#include <QString>

#include "yb_gFrame.h"

class InstPanel : public yb_gFrame {
    Q_OBJECT
public:
    InstPanel(QWidget* parent, const QString& name);
    ~InstPanel() override;
};
