#include "LoginMainPage.h"

#include "LoginPage.h"
#include "yb_gStackedWidget.h"
#include "yb_log.h"

LoginMainPage::LoginMainPage(QWidget* parent, const QString& name) : yb_gMainPage(parent, name) {
    YB_LOG_AS("LoginMainPage::LoginMainPage", 8, "Entering");
    login = new LoginPage(this, QStringLiteral("login"), YB_PAGE_NOMENU);
    login->login_mode = 2;
    pages->addWidget(login);
    // The stack holds no control of its own: Tab passes it by, as a stop there would show no
    // focus.
    pages->setFocusPolicy(Qt::NoFocus);
    YB_LOG_AS("LoginMainPage::LoginMainPage", 8, "Normal end");
}

LoginMainPage::~LoginMainPage() = default;
