// The keyboard's focus is seen on every stop: Tab walks a window's stops and at each one the
// window's pixels around the focused widget differ from the same pixels once the focus has gone
// on to the next stop.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>

#include <string>
#include <vector>

#include "page_windows.h"
#include "qtsupport.h"

using gt::settle;

namespace {

// More stops than any window has.
constexpr int kMaxStops = 80;

// The window's pixels of w's rectangle and a few pixels around it.
QImage around(QWidget* win, QWidget* w) {
    const QRect r(w->mapTo(win, QPoint(0, 0)), w->size());
    return win->grab(r.adjusted(-3, -3, 3, 3)).toImage();
}

// The stops of the window, from the focused widget round, whose look does not change when the
// focus leaves them.
std::vector<std::string> unseen_stops(QWidget* win) {
    std::vector<std::string> unseen;
    QWidget* first = QApplication::focusWidget();
    QWidget* now = first;
    for (int i = 0; i < kMaxStops && now; ++i) {
        const QImage focused = around(win, now);
        QTest::keyClick(now, Qt::Key_Tab);
        settle(3);
        QWidget* next = QApplication::focusWidget();
        if (next == now) break;
        if (around(win, now) == focused)
            unseen.push_back(now->objectName().toStdString() + " (" +
                             now->metaObject()->className() + ")");
        if (!next || next == first) break;
        now = next;
    }
    return unseen;
}

}  // namespace

TEST(Focus, EveryStopShowsTheFocus) {
    const auto windows = page_windows();
    for_each_page_focused(
        [](QWidget* win) { EXPECT_EQ(unseen_stops(win), std::vector<std::string>{}); });
}
