// Every window of the three programs, opened as a user opens it on the screen that ctest gives
// the run (a 1024x600 or 1280x1024 screen, at scale factor 1 or 2): it lies within the screen's
// available geometry and each of its buttons can be reached, in view or scrolled into view.
// Every page path the program names opens its page, in its window, and fits as well.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QLayout>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include <cstdlib>
#include <functional>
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
#include "yb_gMainPage.h"
#include "yb_gPage.h"
#include "yb_gRestoreWBrowser.h"
#include "yb_gShareViewer.h"
#include "yb_gTraymon.h"

using gt::settle;

namespace {

std::string describe(const QWidget* w) {
    const QRect r(w->mapTo(w->window(), QPoint(0, 0)), w->size());
    QString text;
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) text = b->text();
    return QStringLiteral("%1 \"%2\" at %3,%4 %5x%6")
        .arg(w->objectName(), text)
        .arg(r.x())
        .arg(r.y())
        .arg(r.width())
        .arg(r.height())
        .toStdString();
}

std::string rect_text(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

// The window lies within the available geometry, frame included, and every button shown in it
// is whole inside each widget that holds it once the scroll areas on its way bring it into view.
std::string fit_faults(QWidget* win) {
    std::string out;
    const QRect area = win->screen()->availableGeometry();
    if (!area.contains(win->frameGeometry()))
        out += "\n  window " + rect_text(win->frameGeometry()) + " leaves the available " +
               rect_text(area);
    if (win->minimumSizeHint().height() > area.height() ||
        win->minimumSizeHint().width() > area.width())
        out += "\n  the window's minimum " + std::to_string(win->minimumSizeHint().width()) + "x" +
               std::to_string(win->minimumSizeHint().height()) + " exceeds the screen";
    for (QAbstractButton* b : win->findChildren<QAbstractButton*>()) {
        if (!b->isVisible()) continue;
        bool in_view = false;
        for (QWidget* a = b->parentWidget(); a && a != win; a = a->parentWidget())
            if (qobject_cast<QAbstractItemView*>(a)) in_view = true;
        if (in_view) continue;  // scrolls with its view's rows
        for (QWidget* a = b->parentWidget(); a && a != win; a = a->parentWidget())
            if (auto* scroll = qobject_cast<QScrollArea*>(a)) scroll->ensureWidgetVisible(b, 0, 0);
        settle(2);
        for (QWidget* a = b->parentWidget(); a; a = a->parentWidget()) {
            const QRect r(b->mapTo(a, QPoint(0, 0)), b->size());
            if (!a->rect().contains(r)) {
                out += "\n  unreachable: " + describe(b) + " cut by " + describe(a);
                break;
            }
            if (a == win) break;
        }
    }
    return out;
}

yb_gPage* page_named(const char* path) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = w->findChild<yb_gPage*>(QString::fromLatin1(path))) return p;
    return nullptr;
}

// Opens the page of that path in its window (shown) and answers the window.
QWidget* open_path(const char* path) {
    yb_gPage* page = page_named(path);
    if (!page) return nullptr;
    QWidget* win = page->window();
    win->show();
    settle();
    page->open_page(path, nullptr, 1);
    settle();
    return win;
}

class ScreenFit : public ::testing::Test {
protected:
    void SetUp() override {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        RecordProperty("screen", rect_text(screen));
    }
};

void no_start(const char*, char* const[], int) {}

}  // namespace

TEST_F(ScreenFit, EveryWindowAndPageFitsTheScreen) {
    traymon_set_start_observer(no_start);
    // The windows as the programs name them, so that every page path finds its page.
    std::vector<std::unique_ptr<QWidget>> windows;
    auto name = [](const char* n) { return QString::fromLatin1(n); };
    windows.emplace_back(new yb_gBackupWPages(nullptr, name(page_window::backup), false));
    windows.emplace_back(new yb_gInstPages(nullptr, name(page_window::install), false));
    windows.emplace_back(new yb_gShareViewer(nullptr, name(page_window::album_viewer), false));
    windows.emplace_back(new yb_gBackupWViewer(nullptr, name(page_window::album_file_viewer), false));
    windows.emplace_back(new yb_gBackupWViewer(nullptr, name(page_window::backup_file_viewer), false));
    windows.emplace_back(new yb_gBackupWScan(nullptr, name(page_window::scan), false));
    windows.emplace_back(new yb_gRestoreWBrowser(nullptr, name(page_window::restore_browser), false));
    windows.emplace_back(new yb_gBackupWBrowser(nullptr, name(page_window::album_file_browser), false));
    windows.emplace_back(new yb_gBackupWBrowser(nullptr, name(page_window::backup_file_browser), false));
    for (auto& w : windows) w->hide();
    settle();

    for (const char* path : page_path::all) {
        SCOPED_TRACE(path);
        QWidget* win = open_path(path);
        ASSERT_NE(win, nullptr) << "no page of that path";
        EXPECT_EQ(fit_faults(win), "");
        // SCREEN_FIT_SHOTS=FOLDER keeps a picture of each window for a person to look at.
        if (const char* shots = getenv("SCREEN_FIT_SHOTS"))
            win->grab().save(QString::fromLocal8Bit(shots) + QLatin1Char('/') +
                             QString::fromLatin1(path) + QStringLiteral(".png"));
        win->hide();
    }
    // A path that names no page fails loudly: refused, and an error in the log.
    auto* some = page_named(page_path::browse);
    ASSERT_NE(some, nullptr);
    EXPECT_EQ(some->open_page("backup_backupmain_nowhere", nullptr, 1), 0);
    EXPECT_NE(install_scene_log().find("No page has the path (backup_backupmain_nowhere)"),
              std::string::npos);

    // The windows of the login and of the tray manager.
    {
        SCOPED_TRACE("login");
        yb_gLogin login(nullptr, QStringLiteral("login"));
        login.show();
        settle();
        EXPECT_EQ(fit_faults(&login), "");
    }
    {
        SCOPED_TRACE("tray manager");
        yb_gTraymon tray(nullptr, QStringLiteral("traymon"));
        tray.show();
        settle();
        EXPECT_EQ(fit_faults(&tray), "");
    }
}

// The login window shows no scroll bar on a screen that has room for its form whole (the form
// and the window's other parts within the available geometry, its frame allowed for); on the
// run whose screen has that room (KELNO_SCREEN_ROOM set: 1920x1080 at scale factor 2) the room
// must be there, so that the check is made.
TEST_F(ScreenFit, TheLoginShowsNoScrollBarWhenTheScreenHasRoom) {
    yb_gLogin login(nullptr, QStringLiteral("login"));
    login.show();
    settle();
    auto* scroll = login.findChild<QScrollArea*>(QStringLiteral("mainScroll"));
    ASSERT_NE(scroll, nullptr);
    ASSERT_NE(scroll->widget(), nullptr);
    const QRect area = login.screen()->availableGeometry();
    const QSize frame = login.frameGeometry().size() - login.size();
    const QSize form = scroll->widget()->minimumSizeHint();
    const QSize whole = login.size() - scroll->viewport()->size() + form + frame;
    const bool room = whole.width() <= area.width() && whole.height() <= area.height();
    RecordProperty("room", room ? "yes" : "no");
    if (getenv("KELNO_SCREEN_ROOM")) {
        ASSERT_TRUE(room) << "the window with its form whole " << whole.width() << "x"
                          << whole.height() << " in " << rect_text(area);
    }
    if (!room) return;
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible())
        << "form " << form.height() << " high in a view of " << scroll->viewport()->height();
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible())
        << "form " << form.width() << " wide in a view of " << scroll->viewport()->width();
    EXPECT_TRUE(area.contains(login.frameGeometry())) << rect_text(login.frameGeometry());
}

// A window shown where its creator put it, part over the screen's edge, comes back within it.
TEST_F(ScreenFit, AWindowPlacedAcrossTheEdgeIsMovedIn) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    yb_gBackupWViewer viewer(nullptr, QStringLiteral("vfx"), false);
    viewer.move(area.right() - 50, area.bottom() - 50);
    viewer.show();
    settle();
    EXPECT_TRUE(area.contains(viewer.frameGeometry()))
        << rect_text(viewer.frameGeometry()) << " in " << rect_text(area);
}
