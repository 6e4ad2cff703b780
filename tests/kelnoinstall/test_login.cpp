// The login window on a machine with groups: the form and its layout, the login target of each
// group, and the saved login in gui.inf (read at the first opening, written by save_user_info),
// with the GUI lock held by another process.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <sys/stat.h>

#include <memory>
#include <set>
#include <string>

#include "LoginPage.h"
#include "dated_cert.h"
#include "install_scene.h"
#include "testsupport.h"
#include "yb_conn.h"
#include "yb_gCheckBox.h"
#include "yb_gComboBox.h"
#include "yb_gDorv.h"
#include "yb_gLineEdit.h"
#include "yb_gLogin.h"
#include "yb_gMultiLabel.h"
#include "yb_gPushButton.h"
#include "yb_gStatusBar.h"
#include "yb_list.h"

namespace {

std::string gui_inf() {
    return install_scene_dir() + "/conf/gui.inf";
}

// Writes gui.inf with the elements given, each a list of NAME=VALUE.
void write_gui_inf(std::initializer_list<std::initializer_list<const char*>> elems) {
    PLIST list = yb_list_newlist();
    for (const auto& props : elems) {
        PELEM e = yb_list_addelem(list, nullptr);
        for (const char* p : props) {
            const std::string s(p);
            const size_t eq = s.find('=');
            yb_list_addprop(e, s.substr(0, eq).c_str(), s.substr(eq + 1).c_str());
        }
    }
    ASSERT_EQ(yb_list_write(gui_inf().c_str(), list), 1);
    yb_list_del(list);
}

// The element of gui.inf that has the property, as NAME=VALUE;... sorted by name.
std::string saved_elem(const char* marker) {
    PLIST list = yb_list_newlist();
    yb_list_read(gui_inf().c_str(), list);
    std::string out = "none";
    if (PELEM e = yb_list_finditem(list, nullptr, marker, nullptr)) {
        std::set<std::string> props;
        for (yb_prop* p = e->pprop; p; p = p->pnext)
            props.insert(std::string(p->propnom) + "=" + p->propval);
        out.clear();
        for (const std::string& p : props) out += (out.empty() ? "" : ";") + p;
    }
    yb_list_del(list);
    return out;
}

// The login window, shown and active, its form opened.
struct Login {
    Login() {
        win = std::make_unique<yb_gLogin>(nullptr, QStringLiteral("login"));
        page = win->findChild<LoginPage*>(QStringLiteral("login_loginmain_login"));
        win->show();
        QApplication::setActiveWindow(win.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(win.get()));
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }
    std::unique_ptr<yb_gLogin> win;
    LoginPage* page = nullptr;
};

}  // namespace

TEST(Login, WindowAndFormOnAMachineWithGroups) {
    unlink(gui_inf().c_str());
    Login l;
    ASSERT_NE(l.page, nullptr);
    // 281 x 479 asked; the group box may make the form's minimum a pixel or two taller.
    EXPECT_EQ(l.win->width(), 281);
    EXPECT_GE(l.win->height(), 479);
    EXPECT_LE(l.win->height(), 490);
    EXPECT_EQ(l.win->windowTitle(), QStringLiteral("Kelno (1.2-4)"));
    EXPECT_EQ(l.win->window_pseudo(), QStringLiteral("Kelno"));
    EXPECT_EQ(l.page->whatelse, 4);
    EXPECT_EQ(l.page->login_mode, 2);
    // The DEFAULT group is current; its cached daemon is the login target.
    EXPECT_TRUE(l.page->pco_group->isVisible());
    EXPECT_EQ(l.page->pco_group->count(), 2);
    EXPECT_EQ(l.page->pco_group->currentText(), QStringLiteral("Work"));
    EXPECT_EQ(l.page->pco_group->width(), 200);
    EXPECT_EQ(l.page->ple_server->text(), QStringLiteral("127.0.0.1:4439"));
    EXPECT_EQ(l.page->grpd_hostid, 3007u);
    EXPECT_FALSE(l.page->ple_server->isVisible());
    EXPECT_FALSE(l.page->pl_server->isVisible());
    EXPECT_EQ(l.page->daemon_hostid, 900u);
    EXPECT_STREQ(l.page->daemon_hostname, "127.0.0.1");
    EXPECT_EQ(l.page->daemon_port, 4438u);
    EXPECT_EQ(l.page->ple_password->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(l.page->ppb_connect->isEnabled());
    EXPECT_TRUE(l.page->ple_login->hasFocus());
    // Connect is the default button, taken by Return in the fields once it is enabled.
    EXPECT_TRUE(l.page->ppb_connect->isDefault());
    EXPECT_EQ(l.page->default_button, l.page->ppb_connect);
    QSignalSpy connects(l.page->ppb_connect, &QAbstractButton::clicked);
    QTest::keyClick(l.page->ple_login, Qt::Key_Return);
    EXPECT_EQ(connects.count(), 0) << "a disabled Connect is not clicked";
    // The fifteen widgets, named ones by their full names.
    for (const char* name : {"ppb_connect", "pl_server", "ple_server", "pl_message", "ptb_login",
                             "ptb_password", "ple_login", "ple_password", "pco_group", "pcb_info"})
        EXPECT_NE(l.win->findChild<QWidget*>(QStringLiteral("login_loginmain_login_") +
                                             QString::fromLatin1(name)),
                  nullptr)
            << name;
    EXPECT_EQ(l.page->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(), 15);
}

// The host's certificate as the first window reads it: ended, its status bar says so and what
// to do, in the service log's words; valid (or the scene's unreadable one), nothing.
TEST(Login, TheStatusBarTellsAnEndedHostCertificate) {
    const std::string pem = install_scene_dir() + "/security/client.pem";
    const std::string kept = kt::read_file(pem);
    const long day = 86400;
    const struct {
        const char* what;
        long begin, end;
        bool told;
    } cases[] = {
        {"ended a day ago", -3 * day, -day, true},
        {"valid", -day, 30 * day, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string end = kt::write_dated_host_key(pem, c.begin, c.end);
        Login l;
        auto* zone = l.win->statusBar->findChild<QLabel*>(l.win->statusBar->objectName() +
                                                          QStringLiteral("_dispzone"));
        ASSERT_NE(zone, nullptr);
        EXPECT_EQ(zone->text().toStdString(),
                  c.told ? "The host's certificate ended on " + end +
                               ": the servers refuse it; run the Kelno installation again on "
                               "this host to get a new one"
                         : "");
    }
    kt::write_file(pem, kept);
}

// A daemon named by DNS keeps its letters: the server field has no input mask.
TEST(Login, ServerFieldOfEachGroup) {
    Login l;
    EXPECT_EQ(l.page->update_server_field(7), 1);
    EXPECT_EQ(l.page->ple_server->text(), QStringLiteral("gd7.example:4440"));
    EXPECT_TRUE(l.page->ple_server->inputMask().isEmpty());
    EXPECT_EQ(yb_gDorv::get_groupid(), 7u);
    EXPECT_EQ(l.page->grpd_hostid, 3008u);
    // The session's group daemon is not changed here.
    EXPECT_EQ(yb_gDorv::get_grpd_hostid(), 3007u);
    // A group without a cache: ":0".
    EXPECT_EQ(l.page->update_server_field(12), 1);
    EXPECT_EQ(l.page->ple_server->text(), QStringLiteral(":0"));
    EXPECT_EQ(l.page->grpd_hostname, nullptr);
    // Mode 1: the main daemon.
    l.page->login_mode = 1;
    l.page->update_server_field(0);
    EXPECT_EQ(l.page->ple_server->text(), QStringLiteral("127.0.0.1:4438"));
}

TEST(Login, SavedLoginFillsTheFormButNeverThePassword) {
    const struct {
        const char* what;
        std::initializer_list<const char*> elem;
        const char* login;
        bool ticked;
    } kCases[] = {
        {"keep, login and an old password",
         {"USERINFO=1", "KEEPINFO=1", "LOGIN=ann@example.org", "PASSWORD=old-secret"},
         "ann@example.org", true},
        {"a password without login", {"USERINFO=1", "PASSWORD=old-secret"}, "", false},
        {"login without keep", {"USERINFO=1", "LOGIN=bob@example.org"}, "bob@example.org", false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        write_gui_inf({{"OTHERPAGE=1", "X=y"}, c.elem});
        Login l;
        EXPECT_EQ(l.page->ple_login->text(), QString::fromUtf8(c.login));
        EXPECT_TRUE(l.page->ple_password->text().isEmpty());
        EXPECT_EQ(l.page->pcb_info->isChecked(), c.ticked);
        const bool filled = *c.login != 0;
        EXPECT_EQ(l.page->ppb_connect->isEnabled(), filled);
        EXPECT_EQ(l.page->connect_enabled, filled);
        EXPECT_TRUE((filled ? l.page->ple_password : l.page->ple_login)->hasFocus());
    }
}

TEST(Login, SaveWritesLoginAndKeepButNeverThePassword) {
    write_gui_inf({{"OTHERPAGE=1", "X=y"},
                   {"USERINFO=1", "PASSWORD=old-secret", "LOGIN=old@example.org"}});
    Login l;
    l.page->ple_login->set_text("ann@example.org");
    l.page->ple_password->set_text("typed-secret");
    l.page->pcb_info->enable(true);
    ASSERT_EQ(l.page->save_user_info(), 1);
    const std::string bytes = kt::read_file(gui_inf());
    EXPECT_EQ(bytes.find("typed-secret"), std::string::npos);
    EXPECT_EQ(bytes.find("old-secret"), std::string::npos);
    EXPECT_EQ(saved_elem("USERINFO"), "KEEPINFO=1;LOGIN=ann@example.org;USERINFO=1");
    EXPECT_EQ(saved_elem("OTHERPAGE"), "OTHERPAGE=1;X=y");
    struct stat st;
    ASSERT_EQ(stat(gui_inf().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Unticked: only the marker stays; the other elements too.
    l.page->pcb_info->enable(false);
    ASSERT_EQ(l.page->save_user_info(), 1);
    EXPECT_EQ(saved_elem("USERINFO"), "USERINFO=1");
    EXPECT_EQ(saved_elem("OTHERPAGE"), "OTHERPAGE=1;X=y");

    // No file yet: the element alone.
    unlink(gui_inf().c_str());
    l.page->pcb_info->enable(true);
    ASSERT_EQ(l.page->save_user_info(), 1);
    EXPECT_EQ(saved_elem("USERINFO"), "KEEPINFO=1;LOGIN=ann@example.org;USERINFO=1");
}

TEST(Login, GuiLockHeldByAnotherProcess) {
    write_gui_inf({{"USERINFO=1", "KEEPINFO=1", "LOGIN=ann@example.org"}});
    const std::string before = kt::read_file(gui_inf());
    kt::Child holder({kt::program("yb_probe"), "lock", install_scene_dir() + "/temp/gui", "0", "60"});
    ASSERT_EQ(holder.read_line(), "locked");
    Login l;
    EXPECT_TRUE(l.page->ple_login->text().isEmpty());
    EXPECT_FALSE(l.page->pcb_info->isChecked());
    EXPECT_NE(install_scene_log().find("Can't open configuration file"), std::string::npos);
    // The pseudonym is left out after that failure.
    EXPECT_NE(l.win->window_pseudo(), QStringLiteral("Kelno"));
    l.page->pcb_info->enable(true);
    l.page->ple_login->set_text("bob@example.org");
    EXPECT_EQ(l.page->save_user_info(), 0);
    EXPECT_EQ(kt::read_file(gui_inf()), before);
}

// Tabbing from the e-mail field walks the form in the order it is read (field, its link, the
// next field, its link, the group, the check box, Connect), and every stop is drawn otherwise
// while it has the focus than while another widget has it: the user sees where the keys go.
TEST(Login, TabbingWalksTheFormAndShowsWhereTheFocusIs) {
    unlink(gui_inf().c_str());
    Login l;
    LoginPage* p = l.page;
    auto settle = [] {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    };
    QTest::keyClicks(p->ple_login, "ann@example.org");
    settle();
    ASSERT_TRUE(p->ppb_connect->isEnabled());
    p->ple_login->setFocus(Qt::TabFocusReason);
    settle();
    QStringList chain;
    std::vector<QWidget*> stops;
    for (int i = 0; i < 12; ++i) {
        QWidget* now = QApplication::focusWidget();
        ASSERT_NE(now, nullptr);
        if (!stops.empty() && now == stops.front()) break;
        stops.push_back(now);
        chain << now->objectName().remove(QStringLiteral("login_loginmain_login_"));
        QTest::keyClick(now, Qt::Key_Tab);
        settle();
    }
    // Email, password, (the group shown on this machine), Connect; the option and the links
    // after it, never between a field and the next.
    EXPECT_EQ(chain.join(QLatin1Char(' ')).toStdString(),
              "ple_login ple_password pco_group ppb_connect pcb_info ptb_login ptb_password");
    // What is typed after Tab from the email lands in the password field.
    p->ple_login->setFocus(Qt::TabFocusReason);
    settle();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    settle();
    QTest::keyClicks(QApplication::focusWidget(), "secret words");
    settle();
    EXPECT_EQ(p->ple_password->text(), QStringLiteral("secret words"));
    EXPECT_EQ(p->ple_login->text(), QStringLiteral("ann@example.org"));
    for (QWidget* w : stops) {
        SCOPED_TRACE(w->objectName().toStdString());
        w->setFocus(Qt::TabFocusReason);
        settle();
        ASSERT_TRUE(w->hasFocus());
        const QImage focused = w->grab().toImage();
        (w == stops.front() ? stops.back() : stops.front())->setFocus(Qt::TabFocusReason);
        settle();
        ASSERT_FALSE(w->hasFocus());
        EXPECT_NE(focused, w->grab().toImage()) << "the focus is not seen";
    }
}
