// The keyboard walks every page both ways: on each page path of the programs, opened in its
// window, Tab from the page's first stop goes round the window's stops and comes back to it;
// Shift+Tab from there walks the same stops in the reverse order. The login window too, whose
// links take the focus on their own (the link drawn selected). A container that hands the focus
// on (a page, a frame, a box) hands it in the direction the key asked.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "install_scene.h"
#include "page_paths.h"
#include "qtsupport.h"
#include "yb_gBackupWBrowser.h"
#include "yb_gBackupWPages.h"
#include "yb_gBackupWScan.h"
#include "yb_gBackupWViewer.h"
#include "yb_gInstPages.h"
#include "yb_gLogin.h"
#include "yb_gPage.h"
#include "yb_gRestoreWBrowser.h"
#include "yb_gShareViewer.h"

using gt::settle;

namespace {

// More stops than any window has: a walk that has not come back by then is a fault.
constexpr int kMaxStops = 80;

std::string name(const QWidget* w) {
    return w ? w->objectName().toStdString() : std::string("(none)");
}

// The stops that key (Tab or Backtab) visits from the widget that has the focus now, until
// the focus comes back to it; "stuck at X" when a key leaves the focus where it was, "lost"
// when it leaves the window.
std::vector<std::string> walk(QWidget* win, Qt::Key key) {
    std::vector<std::string> stops;
    QWidget* first = QApplication::focusWidget();
    QWidget* now = first;
    for (int i = 0; i < kMaxStops && now; ++i) {
        stops.push_back(name(now));
        QTest::keyClick(now, key);
        settle(3);
        QWidget* next = QApplication::focusWidget();
        if (!next || next->window() != win) {
            stops.push_back("lost");
            return stops;
        }
        if (next == now) {
            stops.push_back("stuck at " + name(now));
            return stops;
        }
        if (next == first) return stops;
        now = next;
    }
    stops.push_back("no way back");
    return stops;
}

// Tab round the window from its focused widget, then Shift+Tab round: the second walk is the
// first one backwards (the start, then the others in reverse).
void expect_both_ways(QWidget* win) {
    const std::vector<std::string> forward = walk(win, Qt::Key_Tab);
    ASSERT_FALSE(forward.empty());
    std::vector<std::string> expected = {forward.front()};
    expected.insert(expected.end(), forward.rbegin(), forward.rend() - 1);
    EXPECT_EQ(walk(win, Qt::Key_Backtab), expected);
}

yb_gPage* page_named(const char* path) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = w->findChild<yb_gPage*>(QString::fromLatin1(path))) return p;
    return nullptr;
}

}  // namespace

TEST(Keyboard, ShiftTabWalksEveryPageBackwards) {
    std::vector<std::unique_ptr<QWidget>> windows;
    auto title = [](const char* n) { return QString::fromLatin1(n); };
    windows.emplace_back(new yb_gBackupWPages(nullptr, title(page_window::backup), false));
    windows.emplace_back(new yb_gInstPages(nullptr, title(page_window::install), false));
    windows.emplace_back(new yb_gShareViewer(nullptr, title(page_window::album_viewer), false));
    windows.emplace_back(
        new yb_gBackupWViewer(nullptr, title(page_window::album_file_viewer), false));
    windows.emplace_back(
        new yb_gBackupWViewer(nullptr, title(page_window::backup_file_viewer), false));
    windows.emplace_back(new yb_gBackupWScan(nullptr, title(page_window::scan), false));
    windows.emplace_back(
        new yb_gRestoreWBrowser(nullptr, title(page_window::restore_browser), false));
    windows.emplace_back(
        new yb_gBackupWBrowser(nullptr, title(page_window::album_file_browser), false));
    windows.emplace_back(
        new yb_gBackupWBrowser(nullptr, title(page_window::backup_file_browser), false));
    for (auto& w : windows) w->hide();
    settle();

    for (const char* path : page_path::all) {
        SCOPED_TRACE(path);
        yb_gPage* page = page_named(path);
        ASSERT_NE(page, nullptr);
        QWidget* win = page->window();
        win->show();
        settle();
        page->open_page(path, nullptr, 1);
        settle();
        win->activateWindow();
        // The page hands the focus to its first stop, as when the window comes up.
        page->setFocus(Qt::TabFocusReason);
        settle(3);
        expect_both_ways(win);
        win->hide();
        settle();
    }

    SCOPED_TRACE("login");
    yb_gLogin login(nullptr, QStringLiteral("login"));
    login.show();
    settle();
    login.activateWindow();
    auto* email = login.findChild<QWidget*>(QStringLiteral("login_loginmain_login_ple_login"));
    ASSERT_NE(email, nullptr);
    email->setFocus(Qt::TabFocusReason);
    settle(3);
    expect_both_ways(&login);
    // From the sign-up link, Shift+Tab leaves it for the stop before it.
    auto* signup = login.findChild<QWidget*>(QStringLiteral("login_loginmain_login_ptb_login"));
    ASSERT_NE(signup, nullptr);
    signup->setFocus(Qt::TabFocusReason);
    settle(3);
    QTest::keyClick(signup, Qt::Key_Backtab);
    settle(3);
    EXPECT_EQ(name(QApplication::focusWidget()), "login_loginmain_login_pcb_info");
}
