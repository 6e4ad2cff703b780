// The drive hook's waits on a page's replies: waitfor:replies:N and waitfor:answered.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <memory>

#include "yb_gDispatcher.h"
#include "yb_gDriver.h"
#include "yb_gMainPage.h"
#include "yb_gPage.h"
#include "yb_gStackedWidget.h"
#include "yb_gTra.h"
#include "yb_gVector.h"
#include "yb_gWizardWindow.h"

namespace {

// A page that counts the reply rows it receives and frees them.
class Counting : public yb_gPage {
public:
    using yb_gPage::yb_gPage;
    bool gui_event(QObject*, int code, QObject* arg) override {
        if (code != 1) return true;
        delete qobject_cast<yb_gVector*>(arg);
        ++replies;
        return true;
    }
    int replies = 0;
};

// A request with more arguments than a request carries: posting it gives one null reply row
// from the dispatcher's worker, with nothing sent.
yb_gTra* invalid_request(QObject* page) {
    static int value = 0;
    void* values[YB_GTRA_MAX_ARGS + 1];
    int types[YB_GTRA_MAX_ARGS + 1];
    for (int i = 0; i <= YB_GTRA_MAX_ARGS; ++i) {
        values[i] = &value;
        types[i] = 0;
    }
    return new yb_gTra(page, 0, "127.0.0.1", 1, "u", "p", "s", "T", 1, YB_GTRA_MAX_ARGS + 1,
                       values, types, 1, 0);
}

}  // namespace

// The driver runs once per program: one run drives everything.
TEST(DriverReplies, WaitsForTheLastRepliesOfTheScopePage) {
    auto win = std::make_unique<yb_gWizardWindow>(nullptr, QStringLiteral("w"), false);
    auto* main = new yb_gMainPage(win.get(), QStringLiteral("main"));
    auto* page = new Counting(main, QStringLiteral("p"), 0);
    main->pages->addWidget(page);
    win->initWindow(main, nullptr);
    ASSERT_TRUE(main->dispatcher);

    // Three requests posted once the steps have begun: the first wait cannot be met before.
    QTimer::singleShot(200, page, [page] {
        for (int i = 0; i < 3; ++i) page->post(2, page, page, 0, invalid_request(page));
    });
    // What the page had received when each wait was met, and the requests still awaited.
    std::vector<std::pair<int, qsizetype>> seen;
    yb_gDriver::Options options;
    options.quit_when_done = true;
    options.scope = page->objectName();
    options.extra = [&](const QString& step) {
        if (step != QLatin1String("seen")) return int(yb_gDriver::STEP_UNKNOWN);
        seen.emplace_back(page->replies, main->dispatcher->msglist.size());
        return int(yb_gDriver::STEP_DONE);
    };
    yb_gDriver driver({"waitfor:replies:2:10", "seen", "waitfor:answered:10", "seen"}, options,
                      nullptr);
    driver.start();
    QApplication::exec();
    EXPECT_EQ(yb_gDriver::exit_status(0), 0);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_GE(seen[0].first, 2);
    EXPECT_EQ(seen[1], std::make_pair(3, qsizetype(0)));
}
