// A label in the bold form of its inherited font.
#pragma once
#include "yb_gLabel.h"

class yb_gBold : public yb_gLabel {
    Q_OBJECT
public:
    yb_gBold(QWidget* parent, const QString& name, const QString& text,
             Qt::WindowFlags flags = Qt::WindowFlags());
};
