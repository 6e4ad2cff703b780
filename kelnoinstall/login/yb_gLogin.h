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
};
