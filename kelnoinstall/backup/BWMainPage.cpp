/*
 * Creates the pages of the backup window, links two of them to the page that Back leads to, and
 * puts them on the shared stack. Each page gets this object as parent, its leaf name and its
 * button mask; Qt's parent ownership deletes them, so the destructor has nothing to do.
 */
#include "BWMainPage.h"

#include "BWBrowsePage.h"
#include "BWDonePage.h"
#include "DCPage.h"
#include "AccountPage.h"
#include "RNewPage.h"
#include "RWBrowsePage.h"
#include "SCPage.h"
#include "SMPage.h"
#include "SSPage.h"
#include "yb_gStackedWidget.h"
#include "page_paths.h"
#include "yb_log.h"

BWMainPage::BWMainPage(QWidget* parent, const QString& name) : yb_gMainPage(parent, name) {
    YB_LOG_AS("BWMainPage::BWMainPage", 8, "Entering");
    yb_gPage* browse = new BWBrowsePage(this, QString::fromLatin1(page_leaf::browse), YB_PAGE_NOMENU);
    yb_gPage* done = new BWDonePage(this, QString::fromLatin1(page_leaf::done), YB_PAGE_CLOSE | YB_PAGE_NOMENU);
    yb_gPage* restore = new RWBrowsePage(this, QString::fromLatin1(page_leaf::restore), YB_PAGE_NOMENU);
    // The new-restore wizard's panels carry its whole set of buttons (Cancel leads back).
    yb_gPage* newrst = new RNewPage(this, QString::fromLatin1(page_leaf::newrst), YB_PAGE_NOMENU);
    yb_gPage* subscription = new SSPage(this, QString::fromLatin1(page_leaf::subscription), YB_PAGE_NOMENU);
    yb_gPage* creation = new SCPage(this, QString::fromLatin1(page_leaf::creation), YB_PAGE_NOMENU);
    yb_gPage* modification = new SMPage(this, QString::fromLatin1(page_leaf::modification), YB_PAGE_BACK | YB_PAGE_CLOSE | YB_PAGE_NOMENU);
    yb_gPage* device = new DCPage(this, QString::fromLatin1(page_leaf::device), YB_PAGE_NOMENU);
    yb_gPage* account = new AccountPage(this, QString::fromLatin1(page_leaf::account), YB_PAGE_NOMENU);

    // Back links take page pointers, so they are set once the pages at both ends exist.
    newrst->setBackPage(restore);
    modification->setBackPage(creation);

    // The order of this list is the order in the stack; a new page has to be added here as well as
    // created above.
    for (yb_gPage* page :
         {browse, done, restore, newrst, subscription, creation, modification, device, account})
        pages->addWidget(page);
    YB_LOG_AS("BWMainPage::BWMainPage", 8, "Normal end");
}

BWMainPage::~BWMainPage() = default;
