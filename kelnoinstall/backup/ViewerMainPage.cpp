/*
 * Builds the viewer window's main page around a single ViewerPage, added to the page stack, and
 * passes the criteria record on to it, reporting a missing page or a refused record through
 * YB_BADEND_AS.
 */
#include "ViewerMainPage.h"

#include "ViewerPage.h"
#include "yb_gStackedWidget.h"
#include "page_paths.h"
#include "yb_log.h"

ViewerMainPage::ViewerMainPage(QWidget* parent, const QString& name) : yb_gMainPage(parent, name) {
    YB_LOG_AS("ViewerMainPage::ViewerMainPage", 8, "Entering");
    // No standard button; the window's menus are left alone.
    page = new ViewerPage(this, QString::fromLatin1(page_leaf::file_viewer), YB_PAGE_NOMENU);
    pages->addWidget(page);
}

ViewerMainPage::~ViewerMainPage() = default;

int ViewerMainPage::set_criteria(yb_elem* criteria) {
    if (!page || !page->set_criteria(criteria)) {
        YB_BADEND_AS("ViewerMainPage::set_criteria", 5);
        return 0;
    }
    return 1;
}
