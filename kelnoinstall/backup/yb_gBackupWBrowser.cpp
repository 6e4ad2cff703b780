/*
 * Wraps one MainPage in a window and passes criteria on to it. The constructor installs the page
 * as a child, which is how set_criteria finds it later.
 */
#include "yb_gBackupWBrowser.h"

#include <QIcon>

#include "MainPage.h"
#include "page_paths.h"
#include "yb_log.h"

yb_gBackupWBrowser::yb_gBackupWBrowser(QWidget* parent, const QString& name, bool show)
    : yb_gWizardWindow(parent, name, show) {
    YB_LOG_AS("yb_gBackupWBrowser::yb_gBackupWBrowser", 8, "Entering");
    setWindowTitle(tr("Browse"));
    setWindowIcon(QIcon(QStringLiteral(":images/kelno_ico.png")));
    setContentsMargins(0, 0, 0, 0);
    // The page retitles and resizes the window while it is built.
    initWindow(new MainPage(this, QString::fromLatin1(page_main::file_browser)), nullptr);
}

yb_gBackupWBrowser::~yb_gBackupWBrowser() = default;

bool yb_gBackupWBrowser::set_criteria(yb_elem* criteria) {
    auto* main = findChild<MainPage*>();
    // A missing main page and refused criteria end alike: logged, and false for the caller.
    if (!main || !main->set_criteria(criteria)) {
        YB_BADEND_AS("yb_gBackupWBrowser::set_criteria", 5);
        return false;
    }
    return true;
}
