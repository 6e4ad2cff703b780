/*
 * Creates the window's single RBrowserPage as a child and adds it to the inherited page stack, so
 * Qt's parent ownership frees it and the destructor stays empty.
 */
#include "RBrowserMainPage.h"

#include "RBrowserPage.h"
#include "yb_gStackedWidget.h"
#include "page_paths.h"
#include "yb_log.h"

RBrowserMainPage::RBrowserMainPage(QWidget* parent, const QString& name)
    : yb_gMainPage(parent, name) {
    YB_LOG_AS("RBrowserMainPage::RBrowserMainPage", 8, "Entering");
    // The Close button; the window's menus are left alone.
    page = new RBrowserPage(this, QString::fromLatin1(page_leaf::restore_browser), YB_PAGE_CLOSE | YB_PAGE_NOMENU);
    pages->addWidget(page);
}

RBrowserMainPage::~RBrowserMainPage() = default;
