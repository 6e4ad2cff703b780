// The login road on the page itself: reply rows handed to gui_event as the dispatcher hands
// them, each checked against its code's shape (refusals, malformed rows, a replaced request),
// and a whole road to the backup window. The real exchanges with the stand-ins are the real-
// process tests' part.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTranslator>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "page_paths.h"
#include "LoginPage.h"
#include "install_start.h"
#include "reply_rows.h"
#include "yb_gBackupWPages.h"
#include "yb_gDorv.h"
#include "yb_gLabel.h"
#include "yb_gLineEdit.h"
#include "yb_gLogin.h"
#include "yb_gMainPage.h"
#include "yb_gPushButton.h"
#include "yb_gStatusBar.h"
#include "yb_gTra.h"
#include "yb_gVector.h"
#include "yb_gvalue.h"
#include "yb_list.h"
#include "yb_mem.h"
#include "yb_netio.h"
#include "qtsupport.h"

using gt::settle;

namespace {

struct Road {
    Road() {
        LoginPage::grpd_refresh_allowed = true;
        win = std::make_unique<yb_gLogin>(nullptr, QStringLiteral("login"));
        page = win->findChild<LoginPage*>(QStringLiteral("login_loginmain_login"));
        win->show();
        QApplication::setActiveWindow(win.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(win.get()));
        settle();
    }
    QString status() {
        auto* zone = win->statusBar->findChild<QLabel*>(win->statusBar->objectName() +
                                                        QStringLiteral("_dispzone"));
        return zone ? zone->text() : QStringLiteral("(no zone)");
    }
    // A request of the page's that was never posted: its rows come only from the test.
    yb_gTra* request() {
        return new yb_gTra(page, 1, "127.0.0.1", 1, "u", "p", "serv_transmaster", "T", 1, 0,
                           nullptr, nullptr, 1, 25);
    }
    std::unique_ptr<yb_gLogin> win;
    LoginPage* page = nullptr;
};

}  // namespace

TEST(LoginRoad, RefusalsAndMalformedRowsOfThePasswordCheck) {
    // Every ending shows its reason in the status bar and keeps it on the page.
    const struct {
        std::vector<std::string> row;
        const char* shown;
    } kCases[] = {
        {{"i4:4"}, "Bad login"},
        // A refusal the window knows: its own words, the server's after them when they differ.
        {{"i4:4", "s:Bad login"}, "Bad login"},
        {{"i4:4", "s:Account locked for 10 minutes"}, "Bad login (Account locked for 10 minutes)"},
        {{"i4:7"}, "Internal error"},
        {{"i4:5", "s:Server says no"}, "Server says no"},
        {{"i4:5", "u4:0", "s:Suspended account"}, "Suspended account"},
        // A success needs three values: the user id is never read from a text.
        {{"i4:0", "s:Welcome"}, "Internal error"},
        {{"s:first", "i4:0"}, "Internal error"},
        {{"i4:0", "u4:1", "s:a", "s:b"}, "Internal error"},
        {{"i4:0", "s:7", "s:Welcome"}, "Internal error"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.shown);
        Road r;
        r.page->pl_message->clear();
        r.page->update_page(false);
        r.page->ptra_validate_grpd = r.request();
        EXPECT_FALSE(r.page->gui_event(r.page->ptra_validate_grpd, 1, row(c.row)));
        EXPECT_EQ(r.status(), QString::fromUtf8(c.shown));
        EXPECT_EQ(r.page->pl_message->text(), QString::fromUtf8(c.shown));
        EXPECT_TRUE(r.page->ppb_connect->isEnabled());
        EXPECT_TRUE(r.win->isVisible());
    }
}

// In French, the refusal the window knows is French, whatever English the server sends.
TEST(LoginRoad, AKnownRefusalInTheUsersLanguage) {
    auto french = ginstall_translators(QStringLiteral("fr_FR"));
    {
        Road r;
        r.page->ptra_validate_grpd = r.request();
        EXPECT_FALSE(r.page->gui_event(r.page->ptra_validate_grpd, 1, row({"i4:4", "s:Bad login"})));
        EXPECT_EQ(r.status(), QStringLiteral("Identifiants incorrects"));
    }
    for (auto& t : french) QCoreApplication::removeTranslator(t.get());
    for (auto& t : ginstall_translators(QStringLiteral("en_US"))) QCoreApplication::removeTranslator(t.get());
}

TEST(LoginRoad, RowsOfAReplacedRequestChangeNothing) {
    Road r;
    yb_gTra* first = r.request();
    r.page->ptra_validate_grpd = first;
    r.page->ptra_validate_grpd = r.request();
    r.page->update_page(false);
    EXPECT_FALSE(r.page->gui_event(first, 1, row({"i4:4"})));
    EXPECT_NE(r.status(), QStringLiteral("Bad login"));
    EXPECT_FALSE(r.page->ppb_connect->isEnabled());
}

TEST(LoginRoad, EmptyFieldsSendNothing) {
    Road r;
    r.page->ple_login->clear();
    EXPECT_EQ(r.page->validate_password(), 0);
    EXPECT_EQ(r.status(), QStringLiteral("Insert your email"));
    EXPECT_TRUE(r.page->ple_login->hasFocus());
    r.page->ple_login->set_text("ann@example.org");
    r.page->ple_password->clear();
    EXPECT_EQ(r.page->validate_password(), 0);
    EXPECT_EQ(r.status(), QStringLiteral("Insert your account password"));
    EXPECT_STREQ(yb_gDorv::get_login(), "ann@example.org");
    EXPECT_EQ(r.page->ptra_validate_grpd, nullptr);
    // A server field without exactly one colon.
    r.page->ple_password->set_text("pw");
    r.page->ple_server->set_text("a:b:c");
    EXPECT_EQ(r.page->validate_password(), 0);
    EXPECT_EQ(r.status(), QStringLiteral("Wrong connection information"));
    EXPECT_EQ(r.page->ptra_validate_grpd, nullptr);
}

// The whole road of a group machine, each row handed in as its request's answer.
TEST(LoginRoad, GroupMachineReachesTheBackupWindow) {
    Road r;
    ASSERT_EQ(r.page->whatelse, 4);
    r.page->ptra_validate_grpd = r.request();
    EXPECT_TRUE(r.page->gui_event(r.page->ptra_validate_grpd, 1, row({"i4:0", "u4:77", "s:Welcome"})));
    EXPECT_EQ(yb_gDorv::get_userid(), 77u);
    EXPECT_EQ(yb_gDorv::get_grpd_hostid(), 3007u);
    ASSERT_NE(r.page->ptra_host_validate, nullptr);
    EXPECT_EQ(r.page->ptra_user_getinfo, nullptr);
    EXPECT_TRUE(r.page->gui_event(r.page->ptra_host_validate, 1, row({"i4:0", "s:OK"})));
    ASSERT_NE(r.page->ptra_user_getinfo, nullptr);
    EXPECT_TRUE(r.page->gui_event(r.page->ptra_user_getinfo, 1,
                                  row({"i4:0", "l:LOGIN=Ann", "s:OK"})));
    ASSERT_NE(r.page->backup_window, nullptr);
    settle();
    EXPECT_FALSE(r.win->isVisible());
    EXPECT_TRUE(r.page->backup_window->isVisible());
    EXPECT_EQ(r.page->backup_window->window_pseudo(), QStringLiteral("Ann"));
    auto* main = r.page->backup_window->mainPage;
    ASSERT_NE(main->currentPage, nullptr);
    EXPECT_EQ(main->currentPage->objectName(), QString::fromLatin1(page_path::subscription));

    // A second road in the run reuses the window.
    yb_gBackupWPages* first = r.page->backup_window;
    r.win->show();
    EXPECT_EQ(r.page->open_next_screen(), 1);
    settle();
    EXPECT_EQ(r.page->backup_window, first);
    int windows = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        windows += qobject_cast<yb_gBackupWPages*>(w) != nullptr;
    EXPECT_EQ(windows, 1);
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(r.win->isVisible());
}

// Another account's machine: the wrong-machine page, Connect enabled meanwhile.
TEST(LoginRoad, AnotherAccountsMachine) {
    Road r;
    r.page->update_page(false);
    r.page->ptra_host_validate = r.request();
    EXPECT_FALSE(r.page->gui_event(r.page->ptra_host_validate, 1,
                                   row({"i4:5", "i4:5", "s:This machine belongs to another account"})));
    EXPECT_EQ(r.page->whatelse, 2);
    EXPECT_TRUE(r.page->ppb_connect->isEnabled());
    // Code 5 without its reason is malformed: logged, nothing shown.
    r.page->ptra_host_validate = r.request();
    EXPECT_FALSE(r.page->gui_event(r.page->ptra_host_validate, 1, row({"i4:5", "s:odd"})));
    EXPECT_NE(r.status(), QStringLiteral("odd"));
}
