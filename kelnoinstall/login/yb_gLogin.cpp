#include "yb_gLogin.h"

#include <QIcon>

#include "LoginMainPage.h"
#include "yb_gApplication.h"
#include "yb_log.h"

yb_gLogin::yb_gLogin(QWidget* parent, const QString& name) : yb_gWizardWindow(parent, name, true) {
    YB_LOG_AS("yb_gLogin::yb_gLogin", 8, "Entering");
    resize(281, 479);
    setWindowTitle(tr("Kelno"));
    setWindowIcon(QIcon(QStringLiteral(":images/kelno_ico.png")));
    setContentsMargins(0, 0, 0, 0);
    auto* main = new LoginMainPage(this, QStringLiteral("loginmain"));
    initWindow(main, nullptr);
    yb_gApplication::center_window(this);
    YB_LOG_AS("yb_gLogin::yb_gLogin", 8, "Normal end");
}

yb_gLogin::~yb_gLogin() = default;
