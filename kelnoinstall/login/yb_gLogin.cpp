#include "yb_gLogin.h"

#include <QIcon>
#include <QLayout>
#include <QScrollArea>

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

void yb_gLogin::setVisible(bool visible) {
    if (visible && !isVisible() && mainScroll && mainScroll->widget()) {
        if (QLayout* l = layout()) l->activate();
        const QWidget* form = mainScroll->widget();
        const QSize need = form->minimumSizeHint().expandedTo(form->minimumSize());
        const QSize room = mainScroll->maximumViewportSize();
        const QSize grow(qMax(0, need.width() - room.width()),
                         qMax(0, need.height() - room.height()));
        if (!grow.isNull()) {
            YB_LOG_AS("yb_gLogin::setVisible", 7, "Grown by %dx%d for the form", grow.width(),
                      grow.height());
            resize(size() + grow);
        }
    }
    yb_gWizardWindow::setVisible(visible);
}
