// A centred label that reports a press of any mouse button as PUSHBUTTON_CK (no argument).
// It takes the keyboard focus and keeps its text's size.
#pragma once
#include "yb_gLabel.h"

class QMouseEvent;

class yb_gLabelButton : public yb_gLabel {
    Q_OBJECT
public:
    yb_gLabelButton(QWidget* parent, const QString& name, const QString& text);

protected Q_SLOTS:
    void mousePressEvent(QMouseEvent* event) override;
};
