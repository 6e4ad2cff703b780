// A label that wraps its words and, unlike the plain label, takes the keyboard focus.
#pragma once
#include "yb_gLabel.h"

class yb_gMultiLabel : public yb_gLabel {
    Q_OBJECT
public:
    yb_gMultiLabel(QWidget* parent, const QString& name, const QString& text,
                   Qt::WindowFlags flags = Qt::WindowFlags());
};
