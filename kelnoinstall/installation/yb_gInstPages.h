// The installation window "install": a wizard window titled "Install" whose one main page,
// InstMain, holds the pages of installation and reconstruction. 400 x 500 (the pages' size),
// centred; no dock.
#pragma once
#include <QString>

#include "yb_gWizardWindow.h"

class yb_gInstPages : public yb_gWizardWindow {
    Q_OBJECT
public:
    // show false keeps the window hidden.
    yb_gInstPages(QWidget* parent, const QString& name, bool show);
    ~yb_gInstPages() override;
};
