// The drive hook's wait for a page's replies: waitfor:answered[:PAGE][:S] holds while a main
// page's dispatcher holds a request the page (or an object inside it) posted, and lets go once
// it is handed back; another page's requests do not hold it; a request never answered fails the
// step at its deadline.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <memory>

#include "yb_gDispatcher.h"
#include "yb_gDriver.h"
#include "yb_gMainPage.h"
#include "yb_gMessage.h"
#include "yb_gPage.h"
#include "yb_gStackedWidget.h"
#include "yb_gWizardWindow.h"

// The driver runs once per program: one run drives everything.
TEST(DriverAnswered, WaitsForThePagesRequestsOnly) {
    auto win = std::make_unique<yb_gWizardWindow>(nullptr, QStringLiteral("w"), false);
    auto* main = new yb_gMainPage(win.get(), QStringLiteral("main"));
    auto* p = new yb_gPage(main, QStringLiteral("p"));
    auto* q = new yb_gPage(main, QStringLiteral("q"));
    main->pages->addWidget(p);
    main->pages->addWidget(q);
    win->initBasicWindow(main);
    yb_gDispatcher* dispatcher = main->dispatcher;
    ASSERT_NE(dispatcher, nullptr);

    // Held without reaching the worker: one of p's own, one of an object inside p (a request
    // the page forgot still has it as sender), one of q's never handed back. The dispatcher
    // frees what it still holds.
    auto* inside = new QObject(p);
    auto* own = new yb_gMessage(dispatcher, p, p, 2, 0, nullptr);
    auto* forgotten = new yb_gMessage(dispatcher, inside, p, 2, 0, nullptr);
    dispatcher->msglist << own << forgotten << new yb_gMessage(dispatcher, q, q, 2, 0, nullptr);
    int handed_back = 0;
    QTimer::singleShot(200, dispatcher, [&] {
        dispatcher->msglist.removeOne(own);
        delete own;
        ++handed_back;
        QTimer::singleShot(200, dispatcher, [&] {
            dispatcher->msglist.removeOne(forgotten);
            delete forgotten;
            ++handed_back;
        });
    });

    // What had been handed back when each tool step "seen" ran.
    std::vector<int> seen;
    yb_gDriver::Options options;
    options.quit_when_done = true;
    options.scope = p->objectName();
    options.extra = [&](const QString& step) {
        if (step != QLatin1String("seen")) return int(yb_gDriver::STEP_UNKNOWN);
        seen.push_back(handed_back);
        return int(yb_gDriver::STEP_DONE);
    };
    yb_gDriver driver({"seen", "waitfor:answered:" + p->objectName() + ":20", "seen",
                       "waitfor:answered", "seen", "waitfor:answered:" + q->objectName() + ":1",
                       "seen"},
                      options, nullptr);
    driver.start();
    QApplication::exec();
    EXPECT_EQ(yb_gDriver::exit_status(0), options.failed_status) << "q's request never comes back";
    EXPECT_EQ(seen, (std::vector<int>{0, 2, 2}));
}
