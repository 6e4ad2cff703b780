// The file browser window: a wizard window ("Browse", retitled "File selection with filesystem
// browser" by its page, 600 x 693) whose main page MainPage "mainpage" holds the one page
// BrowserPage "mypage". A requesting page creates it once, without parent and hidden, names it
// "bfb" (the "My backup" page) or "bfs" (the album page), and sets its page up at every opening.
#pragma once
#include <QString>

#include "yb_gWizardWindow.h"

struct yb_elem;

class yb_gBackupWBrowser : public yb_gWizardWindow {
    Q_OBJECT
public:
    yb_gBackupWBrowser(QWidget* parent, const QString& name, bool show);
    ~yb_gBackupWBrowser() override;
    // Installs a criteria record in the page; false when the page refuses it.
    bool set_criteria(yb_elem* criteria);
};
