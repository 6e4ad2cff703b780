// Every window of the main program that holds page paths, made hidden, and a walk over each page
// path opened in its window with the focus on the page's first stop, as when the window comes
// up: the keyboard tests walk the stops from there.
#pragma once
#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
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

inline std::vector<std::unique_ptr<QWidget>> page_windows() {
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
    gt::settle();
    return windows;
}

inline yb_gPage* page_named(const char* path) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = w->findChild<yb_gPage*>(QString::fromLatin1(path))) return p;
    return nullptr;
}

// Runs check(window) on each page path, the page shown in its window with the focus on its
// first stop; the window is hidden again after.
template <class Check>
void for_each_page_focused(Check check) {
    for (const char* path : page_path::all) {
        SCOPED_TRACE(path);
        yb_gPage* page = page_named(path);
        ASSERT_NE(page, nullptr);
        QWidget* win = page->window();
        win->show();
        gt::settle();
        page->open_page(path, nullptr, 1);
        gt::settle();
        win->activateWindow();
        // The page hands the focus to its first stop, as when the window comes up.
        page->setFocus(Qt::TabFocusReason);
        gt::settle(3);
        check(win);
        win->hide();
        gt::settle();
    }
}
