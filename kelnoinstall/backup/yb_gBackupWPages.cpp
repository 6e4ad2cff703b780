/*
 * Sets up the backup window around one BWMainPage; all the work is done in the constructor.
 */
#include "yb_gBackupWPages.h"

#include <QIcon>

#include "BWMainPage.h"
#include "yb_gApplication.h"
#include "page_paths.h"
#include "yb_log.h"

yb_gBackupWPages::yb_gBackupWPages(QWidget* parent, const QString& name, bool show)
    : yb_gWizardWindow(parent, name, show) {
    YB_LOG_AS("yb_gBackupWPages::yb_gBackupWPages", 8, "Entering");
    resize(600, 660);
    setWindowIcon(QIcon(QStringLiteral(":images/kelno_ico.png")));
    setContentsMargins(0, 0, 0, 0);
    auto* main = new BWMainPage(this, QString::fromLatin1(page_main::backup));
    initWindow(main, nullptr);
    // Centring comes last, once the size is set and the main page, which could still change it, is
    // installed.
    yb_gApplication::center_window(this);
    YB_LOG_AS("yb_gBackupWPages::yb_gBackupWPages", 8, "Normal end");
}

yb_gBackupWPages::~yb_gBackupWPages() = default;
