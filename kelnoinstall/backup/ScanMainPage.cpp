/*
 * Sets up the scan window with ScanPage as its only page, and passes the criteria record on to
 * that page. The result is false, with a trace, when there is no page or it rejects the record.
 */
#include "ScanMainPage.h"

#include "ScanPage.h"
#include "yb_gStackedWidget.h"
#include "page_paths.h"
#include "yb_log.h"

ScanMainPage::ScanMainPage(QWidget* parent, const QString& name) : yb_gMainPage(parent, name) {
    YB_LOG_AS("ScanMainPage::ScanMainPage", 8, "Entering");
    // The Close button; the window's menus are left alone.
    page = new ScanPage(this, QString::fromLatin1(page_leaf::scan), YB_PAGE_CLOSE | YB_PAGE_NOMENU);
    pages->addWidget(page);
}

ScanMainPage::~ScanMainPage() = default;

bool ScanMainPage::set_criteria(yb_elem* criteria) {
    if (!page || !page->set_criteria(criteria)) {
        YB_BADEND_AS("ScanMainPage::set_criteria", 5);
        return false;
    }
    return true;
}
