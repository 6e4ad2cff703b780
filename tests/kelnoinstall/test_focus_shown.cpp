// The keyboard's focus is seen on every stop: Tab walks a window's stops and at each one the
// window's pixels around the focused widget differ from the same pixels once the focus has gone
// on to the next stop.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "page_paths.h"
#include "qtsupport.h"
#include "yb_gBackupWBrowser.h"
#include "yb_gBackupWPages.h"
#include "yb_gBackupWScan.h"
#include "yb_gBackupWViewer.h"
#include "yb_gInstPages.h"
#include "yb_gPage.h"
#include "yb_gRestoreWBrowser.h"
#include "yb_gShareViewer.h"

using gt::settle;

namespace {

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
            unseen.push_back(now->objectName().toStdString() + " (" + now->metaObject()->className() + ")");
        if (!next || next == first) break;
        now = next;
    }
    return unseen;
}

yb_gPage* page_named(const char* path) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = w->findChild<yb_gPage*>(QString::fromLatin1(path))) return p;
    return nullptr;
}

}  // namespace

TEST(Focus, EveryStopShowsTheFocus) {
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
        page->setFocus(Qt::TabFocusReason);
        settle(3);
        EXPECT_EQ(unseen_stops(win), std::vector<std::string>{});
        win->hide();
        settle();
    }
}
