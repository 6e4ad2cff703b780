// The album content viewer window "shareviewer": a wizard window ("Browse", no dock) whose main
// page SVMainPage "viewermain" holds the one page SVPage "viewer"
// (shareviewer_viewermain_viewer). The friends' albums page creates it once, without parent
// and hidden, and hands the page a copy of the album to show at every opening.
#pragma once
#include <QString>

#include "yb_gWizardWindow.h"

class yb_gShareViewer : public yb_gWizardWindow {
    Q_OBJECT
public:
    yb_gShareViewer(QWidget* parent, const QString& name, bool show);
    ~yb_gShareViewer() override;
};
