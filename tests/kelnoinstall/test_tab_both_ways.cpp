// The keyboard walks every page both ways: on each page path of the programs, opened in its
// window, Tab from the page's first stop goes round the window's stops and comes back to it;
// Shift+Tab from there walks the same stops in the reverse order. The login window too, whose
// links take the focus on their own (the link drawn selected). A container that hands the focus
// on (a page, a frame, a box) hands it in the direction the key asked.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <string>
#include <vector>

#include "install_scene.h"
#include "page_windows.h"
#include "qtsupport.h"
#include "yb_gLogin.h"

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

}  // namespace

TEST(Keyboard, ShiftTabWalksEveryPageBackwards) {
    const auto windows = page_windows();
    for_each_page_focused([](QWidget* win) { expect_both_ways(win); });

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
