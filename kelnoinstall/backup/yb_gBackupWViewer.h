// The file viewer window: a wizard window ("Browse", retitled "File viewer" by its page, 560 x
// 580) whose main page ViewerMainPage "viewermain" holds the one page ViewerPage "mypage". A
// requesting page creates it once, without parent and hidden, names it "vfb" (the "My backup"
// page) or "vfs" (the album page), and sets its page up at every opening.
#pragma once
#include <QString>

#include "yb_gWizardWindow.h"

struct yb_elem;

class yb_gBackupWViewer : public yb_gWizardWindow {
    Q_OBJECT
public:
    yb_gBackupWViewer(QWidget* parent, const QString& name, bool show);
    ~yb_gBackupWViewer() override;
    // Installs a criteria record (MAX_FILE_SIZE, MIN_FILE_SIZE, FILTER, CATEGORYID) in the
    // page. 1, or 0 when the page refuses it.
    int set_criteria(yb_elem* criteria);
};
