/*
 * Sets up the window's title, icon and margins around its single main page, and turns an Escape
 * key left unaccepted into that page's close notification.
 */
#include "yb_gShareViewer.h"

#include <QIcon>
#include <QKeyEvent>

#include "SVMainPage.h"
#include "yb_gMainPage.h"
#include "page_paths.h"
#include "yb_log.h"

yb_gShareViewer::yb_gShareViewer(QWidget* parent, const QString& name, bool show)
    : yb_gWizardWindow(parent, name, show) {
    YB_LOG_AS("yb_gShareViewer::yb_gShareViewer", 8, "Entering");
    setWindowTitle(tr("Browse"));
    setWindowIcon(QIcon(QStringLiteral(":images/kelno_ico.png")));
    setContentsMargins(0, 0, 0, 0);
    initWindow(new SVMainPage(this, QString::fromLatin1(page_main::viewer)), nullptr);
}

yb_gShareViewer::~yb_gShareViewer() = default;

void yb_gShareViewer::keyPressEvent(QKeyEvent* e) {
    yb_gWizardWindow::keyPressEvent(e);
    // The base class must see the key first, since isAccepted() tells whether it took it. Keypad
    // Escape passes; Shift+Escape does not.
    if (e->isAccepted() || e->key() != Qt::Key_Escape ||
        (e->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || !mainPage)
        return;
    mainPage->close_page_notify();
    e->accept();
}
