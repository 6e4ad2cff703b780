/*
 * Builds the restore browser's window: the constructor sets the title, icon and zero margins, then
 * creates the main page with the window as its parent and hands it to initWindow.
 */
#include "yb_gRestoreWBrowser.h"

#include <QIcon>

#include "RBrowserMainPage.h"
#include "page_paths.h"
#include "yb_log.h"

yb_gRestoreWBrowser::yb_gRestoreWBrowser(QWidget* parent, const QString& name, bool show)
    : yb_gWizardWindow(parent, name, show) {
    YB_LOG_AS("yb_gRestoreWBrowser::yb_gRestoreWBrowser", 8, "Entering");
    setWindowTitle(tr("Restore"));
    setWindowIcon(QIcon(QStringLiteral(":images/kelno_ico.png")));
    setContentsMargins(0, 0, 0, 0);
    initWindow(new RBrowserMainPage(this, QString::fromLatin1(page_main::browser)), nullptr);
}

yb_gRestoreWBrowser::~yb_gRestoreWBrowser() = default;
