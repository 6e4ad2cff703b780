// The installation window: main page "instmain" with the introduction, wrong-machine and group
// pages that the login road opens.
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
