// The member card: a tool-tip window showing one member of the group, his picture (reduced to
// fit 70 x 50) beside his pseudonym over his first and last name. The friends' albums page fills
// its one card with test_tooltip for the member row under the mouse. GUI thread only.
#pragma once
#include <QImage>
#include <QString>

#include "yb_gToolTip.h"

class yb_gLabel;

class yb_gToolTipSS : public yb_gToolTip {
    Q_OBJECT
public:
    explicit yb_gToolTipSS(const QString& name);

    // Shows image in pl_image, reduced to fit 70 x 50 (never enlarged). True.
    bool set_image(const QImage& image);

    yb_gLabel* pl_image = nullptr;
    yb_gLabel* pl_fistname = nullptr;
    yb_gLabel* pl_lastname = nullptr;
    yb_gLabel* pl_pseudo = nullptr;
};
