// The backup window "backup": a wizard window of 600 x 660 without title (its pages set it),
// whose one main page, BWMainPage "backupmain", holds the pages of the backup, restore,
// album, device and account services. Centred; no dock.
#pragma once
#include <QString>

#include "yb_gWizardWindow.h"

class yb_gBackupWPages : public yb_gWizardWindow {
    Q_OBJECT
public:
    // show false keeps the window hidden (its creators pass false: the first page switch
    // shows it).
    yb_gBackupWPages(QWidget* parent, const QString& name, bool show);
    ~yb_gBackupWPages() override;
};
