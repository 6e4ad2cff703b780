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
#include "yb_log.h"

BWMainPage::BWMainPage(QWidget* parent, const QString& name) : yb_gMainPage(parent, name) {
    YB_LOG_AS("BWMainPage::BWMainPage", 8, "Entering");
    yb_gPage* browse = new BWBrowsePage(this, QStringLiteral("browse"), 0x40);
    yb_gPage* done = new BWDonePage(this, QStringLiteral("done"), 0x44);
    yb_gPage* restore = new RWBrowsePage(this, QStringLiteral("restore"), 0x40);
    yb_gPage* newrst = new RNewPage(this, QStringLiteral("newrst"), 0x46);
    yb_gPage* subscription = new SSPage(this, QStringLiteral("subscription"), 0x40);
    yb_gPage* creation = new SCPage(this, QStringLiteral("creation"), 0x40);
    yb_gPage* modification = new SMPage(this, QStringLiteral("modification"), 0x46);
    yb_gPage* device = new DCPage(this, QStringLiteral("device"), 0x40);
    yb_gPage* account = new AccountPage(this, QStringLiteral("account"), 0x40);

    newrst->setBackPage(restore);
    modification->setBackPage(creation);

    for (yb_gPage* page :
         {browse, done, restore, newrst, subscription, creation, modification, device, account})
        pages->addWidget(page);
    YB_LOG_AS("BWMainPage::BWMainPage", 8, "Normal end");
}

BWMainPage::~BWMainPage() = default;
