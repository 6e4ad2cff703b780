// The backup window: main page "backupmain" with the albums and subscriptions page that the
// login road opens.
#pragma once
#include <QString>

#include "yb_gWizardWindow.h"

class yb_gBackupWPages : public yb_gWizardWindow {
    Q_OBJECT
public:
    // show false keeps the window hidden.
    yb_gBackupWPages(QWidget* parent, const QString& name, bool show);
    ~yb_gBackupWPages() override;
};
