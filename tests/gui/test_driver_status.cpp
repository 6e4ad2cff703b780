// The drive hook's wait for a status text on a watched window: a text the bar showed, and
// replaced, while another wait step ran after the action counts for the next waitfor:status;
// each showing counts once.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <memory>
#include <vector>

#include "yb_gDriver.h"
#include "yb_gMainPage.h"
#include "yb_gStatusBar.h"
#include "yb_gWizardWindow.h"

// The driver runs once per program: one run drives everything.
TEST(DriverStatus, TextShownDuringAnotherWaitCountsOnce) {
    auto win = std::make_unique<yb_gWizardWindow>(nullptr, QStringLiteral("w"), false);
    auto* main = new yb_gMainPage(win.get(), QStringLiteral("main"));
    win->initWindow(main, nullptr);
    ASSERT_NE(win->statusBar, nullptr);
    auto* done = new QLabel(main);
    done->setObjectName(QStringLiteral("w_done"));
    win->show();

    // "save" as a page's Save: the bar says "Saved", the next page replaces the text with its
    // own, and only then does the page switch (here the label) show.
    std::vector<int> seen;
    yb_gDriver::Options options;
    options.quit_when_done = true;
    options.extra = [&](const QString& step) {
        if (step == QLatin1String("save")) {
            QTimer::singleShot(50, win.get(), [&] {
                win->statusBar->display_string(QStringLiteral("Saved"), 0, 1);
                QTimer::singleShot(20, win.get(), [&] {
                    win->statusBar->display_string(QStringLiteral("Other"), 0, 1);
                    QTimer::singleShot(100, done, [done] { done->setText(QStringLiteral("done")); });
                });
            });
            return int(yb_gDriver::STEP_DONE);
        }
        if (step != QLatin1String("seen")) return int(yb_gDriver::STEP_UNKNOWN);
        seen.push_back(1);
        return int(yb_gDriver::STEP_DONE);
    };
    yb_gDriver driver({"watch:w", "save", "waittext:w_done:done:10000", "waitfor:status:Saved:10",
                       "seen", "waitfor:status:Saved:1", "seen"},
                      options, nullptr);
    driver.start();
    QApplication::exec();
    EXPECT_EQ(seen.size(), 1u) << "the showing counts for the first wait only";
    EXPECT_EQ(yb_gDriver::exit_status(0), options.failed_status);
}
