// The main page of the login window: one page, the login form.
#pragma once
#include <QString>

#include "yb_gMainPage.h"

class LoginPage;

class LoginMainPage : public yb_gMainPage {
    Q_OBJECT
public:
    LoginMainPage(QWidget* parent, const QString& name);
    ~LoginMainPage() override;

    LoginPage* login = nullptr;
};
