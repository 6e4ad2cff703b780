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
#include "yb_log.h"

InstMain::InstMain(QWidget* parent, const QString& name) : yb_gMainPage(parent, name) {
    YB_LOG_AS("InstMain::InstMain", 8, "Entering");
    // Created in this order; the pages of later screens stand as plain pages until then.
    yb_gPage* next = new InstNew(this, QStringLiteral("new"), 0x43);
    yb_gPage* group = new InstGroup(this, QStringLiteral("group"), 0x45);
    yb_gPage* done = new InstDone(this, QStringLiteral("done"), 0x44);
    yb_gPage* wrong = new InstWrong(this, QStringLiteral("wrong"), 0x44);
    yb_gPage* intro = new InstIntro(this, QStringLiteral("intro"), 0x45);
    yb_gPage* reconst = new ReconstStart(this, QStringLiteral("reconst"), 0x43);
    yb_gPage* key = new ReconstKey(this, QStringLiteral("key"), 0x41);
    yb_gPage* storage = new ReconstStorage(this, QStringLiteral("storage"), 0x41);
    yb_gPage* reconstdone = new ReconstDone(this, QStringLiteral("reconstdone"), 0x44);

    intro->setNextPage(next);
    next->setBackPage(intro);
    next->setNextPage(group);
    reconst->setBackPage(intro);
    reconst->setNextPage(key);
    key->setBackPage(reconst);
    key->setNextPage(storage);
    storage->setBackPage(key);
    storage->setNextPage(reconstdone);

    for (yb_gPage* page : {wrong, intro, group, next, done, reconst, key, storage, reconstdone})
        pages->addWidget(page);
    YB_LOG_AS("InstMain::InstMain", 8, "Normal end");
}

InstMain::~InstMain() = default;
