// The scan window ("Scan", retitled "Automatic scanning tool" by its page, 550 x 670): a
// wizard window whose main page ScanMainPage "scanmain" holds the one page ScanPage "scan", so
// that the page's path is page_path::scan when the window is named "scan". The "My
// backup" page creates it once, without parent and hidden, names it "scan", hands it the
// criteria at every opening and opens its page shown or hidden; closing the window stops a
// running scan and hides it.
#pragma once
#include <QString>

#include "yb_gWizardWindow.h"

struct yb_elem;

class yb_gBackupWScan : public yb_gWizardWindow {
    Q_OBJECT
public:
    yb_gBackupWScan(QWidget* parent, const QString& name, bool show);
    ~yb_gBackupWScan() override;
    // Installs a criteria record (MAX_FILE_SIZE, MIN_FILE_SIZE, FILTER, CATEGORYID) in the
    // page; false when the page refuses it.
    bool set_criteria(yb_elem* criteria);
};
