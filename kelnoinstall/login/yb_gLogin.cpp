/*
 * Builds the fixed-size login window around its one main page and, at each change from hidden to
 * shown, queues one pass that enlarges it if the form lacks room.
 */
#include "yb_gLogin.h"

#include <QIcon>
#include <QLayout>
#include <QScrollArea>
#include <QTimer>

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
    // Read before the base call, which changes isVisible(); a repeated show of a visible window
    // queues nothing.
    const bool showing = visible && !isVisible();
    yb_gWizardWindow::setVisible(visible);
    // Once laid out as shown: the form's real need is known only then.
    if (showing) QTimer::singleShot(0, this, &yb_gLogin::grow_to_form);
}

void yb_gLogin::grow_to_form() {
    // The queued call runs later from the event loop, when the window may be hidden again.
    if (!isVisible() || !mainScroll || !mainScroll->widget()) return;
    const QWidget* form = mainScroll->widget();
    const QSize need = form->minimumSizeHint().expandedTo(form->minimumSize());
    const QSize room = mainScroll->maximumViewportSize();
    // Only a shortage counts: a need of 300x460 in a room of 281x479 gives 19x0, so the window
    // never shrinks here.
    const QSize grow(qMax(0, need.width() - room.width()), qMax(0, need.height() - room.height()));
    if (grow.isNull()) return;
    YB_LOG_AS("yb_gLogin::grow_to_form", 7, "Grown by %dx%d for the form", grow.width(),
              grow.height());
    resize(size() + grow);
    yb_gApplication::fit_window(this);
}
