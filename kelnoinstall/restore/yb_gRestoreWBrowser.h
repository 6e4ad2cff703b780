// The restore browser window "restore": a wizard window titled "Restore" whose main page
// RBrowserMainPage "browsermain" holds the one page RBrowserPage "browser" (full name
// page_path::restore_browser). The new-restore page creates it once, without parent and
// hidden, keeps it, and opens its page by path each time the user wants to add components.
#pragma once
#include <QString>

#include "yb_gWizardWindow.h"

class yb_gRestoreWBrowser : public yb_gWizardWindow {
    Q_OBJECT
public:
    yb_gRestoreWBrowser(QWidget* parent, const QString& name, bool show);
    ~yb_gRestoreWBrowser() override;
};
