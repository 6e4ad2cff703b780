/*
 * Wraps one ScanMainPage in a window and forwards criteria to it, finding the page again among the
 * window's children.
 */
#include "yb_gBackupWScan.h"

#include <QIcon>

#include "ScanMainPage.h"
#include "page_paths.h"
#include "yb_log.h"

yb_gBackupWScan::yb_gBackupWScan(QWidget* parent, const QString& name, bool show)
    : yb_gWizardWindow(parent, name, show) {
    YB_LOG_AS("yb_gBackupWScan::yb_gBackupWScan", 8, "Entering");
    setWindowTitle(tr("Scan"));
    setWindowIcon(QIcon(QStringLiteral(":images/kelno_ico.png")));
    setContentsMargins(0, 0, 0, 0);
    // The page retitles and resizes the window while it is built.
    initWindow(new ScanMainPage(this, QString::fromLatin1(page_main::scan)), nullptr);
}

yb_gBackupWScan::~yb_gBackupWScan() = default;

// The search goes by type and through all levels of children, so it needs no stored pointer;
// without a page the criteria count as refused.
bool yb_gBackupWScan::set_criteria(yb_elem* criteria) {
    auto* main = findChild<ScanMainPage*>();
    if (!main || !main->set_criteria(criteria)) {
        YB_BADEND_AS("yb_gBackupWScan::set_criteria", 5);
        return false;
    }
    return true;
}
