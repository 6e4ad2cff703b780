// A label in the italic form of its inherited font.
#pragma once
#include "yb_gLabel.h"

class yb_gItalic : public yb_gLabel {
    Q_OBJECT
public:
    yb_gItalic(QWidget* parent, const QString& name, const QString& text,
               Qt::WindowFlags flags = Qt::WindowFlags());
};
