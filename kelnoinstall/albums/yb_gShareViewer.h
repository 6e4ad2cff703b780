// The album content viewer window "shareviewer": a wizard window ("Browse", no dock) whose main
// page SVMainPage "viewermain" holds the one page SVPage "viewer"
// (page_path::album_viewer). The friends' albums page creates it once, without parent
// and hidden, and hands the page a copy of the album to show at every opening. Escape that
// nothing inside took (the page has no Close button) ends the viewer as the window's close does.
#pragma once
#include <QString>

#include "yb_gWizardWindow.h"

class yb_gShareViewer : public yb_gWizardWindow {
    Q_OBJECT
public:
    yb_gShareViewer(QWidget* parent, const QString& name, bool show);
    ~yb_gShareViewer() override;

protected:
    void keyPressEvent(QKeyEvent* e) override;
};
