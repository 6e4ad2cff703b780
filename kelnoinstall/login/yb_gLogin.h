// The login window: the first window of kelnoinstall, a small wizard window whose one main page
// holds the login form. It stays alive, hidden, while the next window is in use.
#pragma once
#include <QString>

#include "yb_gWizardWindow.h"

class yb_gLogin : public yb_gWizardWindow {
    Q_OBJECT
public:
    yb_gLogin(QWidget* parent, const QString& name);
    ~yb_gLogin() override;

    // Shown and laid out, the window grows by what its form needs beyond the room its scroll
    // area gives it, so that no scroll bar shows while the screen has room (a larger text, a
    // scale factor); the fit to the screen keeps it within the screen.
    void setVisible(bool visible) override;

private:
    void grow_to_form();
};
