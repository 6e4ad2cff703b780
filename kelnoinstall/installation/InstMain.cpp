/*
 * Builds the nine pages of the installer window, links them and hands them to the stack. Two paths
 * come out of the links: intro, next and group for a new installation, and reconst, key, storage
 * and reconstdone for a reconstruction, whose first page leads back to intro. A link needs both of
 * its pages to exist, so creation, linking and stacking follow one another in that order.
 */
#include "InstMain.h"

#include "InstDone.h"
#include "InstGroup.h"
#include "InstIntro.h"
#include "InstNew.h"
#include "InstWrong.h"
#include "ReconstKey.h"
#include "ReconstStart.h"
#include "ReconstStorage.h"
#include "yb_gStackedWidget.h"
#include "page_paths.h"
#include "yb_log.h"

InstMain::InstMain(QWidget* parent, const QString& name) : yb_gMainPage(parent, name) {
    YB_LOG_AS("InstMain::InstMain", 8, "Entering");
    // Created in this order; the pages of later screens stand as plain pages until then.
    yb_gPage* next = new InstNew(this, QString::fromLatin1(page_leaf::inst_new), YB_PAGE_NEXT | YB_PAGE_BACK | YB_PAGE_NOMENU);
    yb_gPage* group = new InstGroup(this, QString::fromLatin1(page_leaf::inst_group), YB_PAGE_NEXT | YB_PAGE_CLOSE | YB_PAGE_NOMENU);
    yb_gPage* done = new InstDone(this, QString::fromLatin1(page_leaf::inst_done), YB_PAGE_CLOSE | YB_PAGE_NOMENU);
    yb_gPage* wrong = new InstWrong(this, QString::fromLatin1(page_leaf::inst_wrong), YB_PAGE_CLOSE | YB_PAGE_NOMENU);
    yb_gPage* intro = new InstIntro(this, QString::fromLatin1(page_leaf::inst_intro), YB_PAGE_NEXT | YB_PAGE_CLOSE | YB_PAGE_NOMENU);
    yb_gPage* reconst = new ReconstStart(this, QString::fromLatin1(page_leaf::inst_reconst), YB_PAGE_NEXT | YB_PAGE_BACK | YB_PAGE_NOMENU);
    yb_gPage* key = new ReconstKey(this, QString::fromLatin1(page_leaf::inst_key), YB_PAGE_NEXT | YB_PAGE_NOMENU);
    yb_gPage* storage = new ReconstStorage(this, QString::fromLatin1(page_leaf::inst_storage), YB_PAGE_NEXT | YB_PAGE_NOMENU);
    yb_gPage* reconstdone = new ReconstDone(this, QString::fromLatin1(page_leaf::inst_reconstdone), YB_PAGE_CLOSE | YB_PAGE_NOMENU);

    // No link set here leads to wrong or done, and group is given no next page.
    intro->setNextPage(next);
    next->setBackPage(intro);
    next->setNextPage(group);
    reconst->setBackPage(intro);
    reconst->setNextPage(key);
    key->setBackPage(reconst);
    key->setNextPage(storage);
    storage->setBackPage(key);
    storage->setNextPage(reconstdone);

    // The order of this list, not the order of creation, fixes the index of a page: intro becomes
    // 1 although it is created fifth.
    for (yb_gPage* page : {wrong, intro, group, next, done, reconst, key, storage, reconstdone})
        pages->addWidget(page);
    YB_LOG_AS("InstMain::InstMain", 8, "Normal end");
}

InstMain::~InstMain() = default;
