/*
 * Builds the file browser window's single page in the constructor and forwards the criteria record
 * to it. A missing page and a page that refuses the record both end in a trace and false.
 */
#include "MainPage.h"

#include "BrowserPage.h"
#include "yb_gStackedWidget.h"
#include "page_paths.h"
#include "yb_log.h"

MainPage::MainPage(QWidget* parent, const QString& name) : yb_gMainPage(parent, name) {
    YB_LOG_AS("MainPage::MainPage", 8, "Entering");
    // The Close button; the window's menus are left alone.
    page = new BrowserPage(this, QString::fromLatin1(page_leaf::file_browser), YB_PAGE_CLOSE | YB_PAGE_NOMENU);
    pages->addWidget(page);
}

MainPage::~MainPage() = default;

bool MainPage::set_criteria(yb_elem* criteria) {
    if (!page || !page->set_criteria(criteria)) {
        YB_BADEND_AS("MainPage::set_criteria", 5);
        return false;
    }
    return true;
}
