/*
 * Wraps one ViewerMainPage in a window and hands criteria down to it, looking the page up among
 * the window's children at each call.
 */
#include "yb_gBackupWViewer.h"

#include <QIcon>

#include "ViewerMainPage.h"
#include "page_paths.h"
#include "yb_log.h"

yb_gBackupWViewer::yb_gBackupWViewer(QWidget* parent, const QString& name, bool show)
    : yb_gWizardWindow(parent, name, show) {
    YB_LOG_AS("yb_gBackupWViewer::yb_gBackupWViewer", 8, "Entering");
    setWindowTitle(tr("Browse"));
    setWindowIcon(QIcon(QStringLiteral(":images/kelno_ico.png")));
    setContentsMargins(0, 0, 0, 0);
    // The page retitles ("File viewer") and resizes the window while it is built.
    initWindow(new ViewerMainPage(this, QString::fromLatin1(page_main::viewer)), nullptr);
}

yb_gBackupWViewer::~yb_gBackupWViewer() = default;

// The page's own result is reduced to 1 or 0, and a window without its main page also gives 0
// after logging.
int yb_gBackupWViewer::set_criteria(yb_elem* criteria) {
    auto* main = findChild<ViewerMainPage*>();
    if (!main || !main->set_criteria(criteria)) {
        YB_BADEND_AS("yb_gBackupWViewer::set_criteria", 5);
        return 0;
    }
    return 1;
}
