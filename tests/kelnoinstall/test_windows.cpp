// The installation and backup windows in-process: their page tables, links and sizes; the
// introduction page's reply handling (rows handed to it as the dispatcher hands them), its
// frames and choices, the record it hands on; the reply check the pages share.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <tuple>
#include <utility>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "page_paths.h"
#include "AccountPage.h"
#include "BWBrowsePage.h"
#include "BWMainPage.h"
#include "InstIntro.h"
#include "RNewPage.h"
#include "page_reply.h"
#include "reply_rows.h"
#include "yb_gBackupWPages.h"
#include "yb_gCheckBox.h"
#include "yb_gDorv.h"
#include "yb_gEvent.h"
#include "yb_gFrame.h"
#include "yb_gGenericObject.h"
#include "yb_env.h"
#include "yb_gInfoFrame.h"
#include "yb_gInfoZone.h"
#include "yb_gInstPages.h"
#include "yb_gLabel.h"
#include "yb_gLabelButton.h"
#include "yb_gMainPage.h"
#include "yb_gPanel.h"
#include "yb_gPushButton.h"
#include "yb_gListButton.h"
#include "yb_gRadioButton.h"
#include "yb_gSelBox.h"
#include "yb_gServiceBar.h"
#include "yb_gStackedWidget.h"
#include "yb_gStatusBar.h"
#include "yb_gTextBrowser.h"
#include "yb_gToolButton.h"
#include "yb_gTra.h"
#include "yb_gVector.h"
#include "yb_gViewList.h"
#include "yb_list.h"
#include "yb_netio.h"
#include "qtsupport.h"

using gt::settle;

namespace {

// The label is looked up by the status bar's own object name plus a suffix. A missing label gives
// a text of its own, so it cannot pass for an empty status in the tests that expect one.
QString status_of(yb_gWizardWindow* w) {
    auto* zone = w->statusBar->findChild<QLabel*>(w->statusBar->objectName() +
                                                  QStringLiteral("_dispzone"));
    return zone ? zone->text() : QStringLiteral("(no zone)");
}

// Reads the stack from index 0 up, so comparing the result with a list of paths checks the pages'
// order as well as their presence.
QStringList stacked(yb_gMainPage* main) {
    QStringList names;
    for (int i = 0; i < main->pages->count(); ++i) names << main->pages->widget(i)->objectName();
    return names;
}

// Null gives "-", the mark the page tables below use for no link, so one comparison covers both a
// linked page and none.
QString name_of(const QWidget* w) {
    return w ? w->objectName() : QStringLiteral("-");
}

// The contrast ratio (1 to 21) between a panel's ground, its commonest colour in a grab, and
// the colour of its grab that stands out most from it: its text's.
double text_contrast(QWidget* w) {
    const QImage shot = w->grab().toImage();
    // Relative luminance: each channel is turned from its sRGB value into linear light, then
    // weighted, green most. Black gives 0 and white gives 1.
    auto luminance = [](QColor c) {
        auto lin = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
    };
    // Counts the pixels by colour. The mask used for the key sets alpha to opaque, so pixels that
    // differ in alpha alone fall under one entry.
    std::map<QRgb, int> count;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) ++count[shot.pixel(x, y) | 0xff000000u];
    // An empty grab gives 0, below the smallest real ratio of 1, so a minimum asked by a test
    // fails.
    if (count.empty()) return 0;
    QRgb ground = count.begin()->first;
    // ground is a key of the map from the start, so count[ground] does not insert while the loop
    // runs. On a tie the colour met first stays.
    for (const auto& [rgb, n] : count)
        if (n > count[ground]) ground = rgb;
    const double g = luminance(QColor(ground));
    double best = 1;
    for (const auto& [rgb, n] : count) {
        const double l = luminance(QColor(rgb));
        // Taking the lighter of the two as numerator makes this work for dark text on light and
        // light on dark. White against black is 1.05 / 0.05 = 21; a colour against itself is 1,
        // the starting value.
        best = std::max(best, (std::max(l, g) + 0.05) / (std::min(l, g) + 0.05));
    }
    return best;
}

// A host list: one element per "HOSTNAME|DECLARETIME|HOSTID".
yb_list* hosts(const std::vector<std::vector<std::string>>& rows) {
    // The caller is handed the list: the tests below either pass it straight into reply_row or
    // delete it with yb_list_del.
    yb_list* list = yb_list_newlist();
    for (const auto& r : rows) {
        yb_elem* e = yb_list_addelem(list, nullptr);
        yb_list_addprop(e, "HOSTNAME", r[0].c_str());
        yb_list_addprop(e, "OSID_STR", "Linux");
        yb_list_addprop(e, "IPADDRESS", ("10.0.0." + r[2].substr(2)).c_str());
        yb_list_addprop(e, "DECLARETIME", r[1].c_str());
        yb_list_addprop(e, "HOSTID", r[2].c_str());
    }
    return list;
}

// Records the arguments of the life-cycle events a page receives.
class Recorder : public QObject {
public:
    bool eventFilter(QObject*, QEvent* e) override {
        // The cast below is valid for this event type only, so the type is tested first.
        if (e->type() == YB_GEVENT_TYPE) {
            auto* ev = static_cast<yb_gEvent*>(e);
            if (ev->code == PAGE_OPENED) {
                auto* v = qobject_cast<yb_gGenericObject*>(ev->argument);
                // An argument of another class, a null one or another kind records a null element;
                // hostid then becomes empty instead of keeping the value of an earlier opening.
                opened_elem = v && v->kind == 9 ? v->elem : nullptr;
                hostid = opened_elem && yb_list_getprop(opened_elem, "HOSTID")
                             ? yb_list_getprop(opened_elem, "HOSTID")
                             : "";
            }
        }
        // False lets the event go on to the page, which still opens as usual; the filter only
        // watches.
        return false;
    }
    // Borrowed from the event, not freed here. It is kept after the event so that a test can read
    // the record later, whereas hostid is a copy made at once.
    yb_elem* opened_elem = nullptr;
    std::string hostid;
};

// The installation window opened on its introduction; the page posts nothing (no main daemon
// id), so every row it gets comes from the test through its request.
struct Install {
    Install() {
        // The machine times are compared as text, so the zone is fixed before the window exists.
        // It stays set for the rest of the process; the destructor does not put it back.
        setenv("TZ", "UTC", 1);
        tzset();
        saved_daemon = yb_gDorv::get_daemon_hostid();
        // Cleared before the window is built and its page opened, since opening is when the page
        // would post its own request.
        yb_gDorv::set_daemon_hostid(0);
        win = std::make_unique<yb_gInstPages>(nullptr, QStringLiteral("install"), true);
        main = win->findChild<yb_gMainPage*>(QStringLiteral("install_instmain"));
        intro = win->findChild<InstIntro*>(QString::fromLatin1(page_path::inst_intro));
        intro->open_page(page_path::inst_intro, nullptr, 1);
        settle();
        // Set after the opening has settled, so nothing the opening does can replace it. The page
        // accepts a row only from the request held in ptra_hosts, which is why answer() passes
        // this same pointer.
        intro->ptra_hosts = request();
    }
    // Runs before the members are destroyed, so the id is already restored when the window is
    // taken down.
    ~Install() { yb_gDorv::set_daemon_hostid(saved_daemon); }
    yb_gTra* request() {
        // Each call makes another object. The page tells requests apart by this pointer, so two
        // calls with the same arguments still count as two requests.
        return new yb_gTra(intro, 900, "127.0.0.1", 1, "u", "p", "serv_transcore",
                           "HOST_LIST_PER_USER", 1, 0, nullptr, nullptr, 1, 25);
    }
    void answer(yb_gVector* row) {
        // Calls the page directly in place of the dispatcher, then lets the queued work finish
        // before the test looks at the result. The row may be null.
        intro->gui_event(intro->ptra_hosts, 1, row);
        settle();
    }
    bool waiting() {
        // Both conditions belong to the state: the waiting panel is on top and Next cannot be
        // pressed.
        return intro->psw_stack->currentWidget() == intro->pp_wait && !intro->nextButton->isEnabled();
    }
    uint32_t saved_daemon = 0;
    // Owns the window. main and intro were found among its children, so they are valid only as
    // long as it is.
    std::unique_ptr<yb_gInstPages> win;
    yb_gMainPage* main = nullptr;
    InstIntro* intro = nullptr;
};

}  // namespace

TEST(InstallWindow, PageTableLinksAndSize) {
    Install in;
    EXPECT_EQ(in.win->windowTitle(), QStringLiteral("Install"));
    EXPECT_EQ(in.win->size(), QSize(400, 500));
    const char* const order[] = {page_path::inst_wrong,   page_path::inst_intro,
                                 page_path::inst_group,   page_path::inst_new,
                                 page_path::inst_done,    page_path::inst_reconst,
                                 page_path::inst_key,     page_path::inst_storage,
                                 page_path::inst_reconstdone};
    QStringList paths;
    for (const char* n : order) paths << QString::fromLatin1(n);
    EXPECT_EQ(stacked(in.main), paths);
    // The links as they stand after construction. Two paths leave the introduction: new then
    // group, and reconst, key, storage, reconstdone; both lead back to it. Its own next link names
    // the new-machine page, yet with mode 2 Next opens the reconstruction page, as the test of the
    // two machines shows.
    const struct {
        const char* page;
        int mask;
        const char* next;
        const char* back;
    } kTable[] = {
        {page_path::inst_wrong, 0x44, "-", "-"},
        {page_path::inst_intro, 0x45, page_path::inst_new, "-"},
        {page_path::inst_group, 0x45, "-", "-"},
        {page_path::inst_new, 0x43, page_path::inst_group, page_path::inst_intro},
        {page_path::inst_done, 0x44, "-", "-"},
        {page_path::inst_reconst, 0x43, page_path::inst_key, page_path::inst_intro},
        {page_path::inst_key, 0x41, page_path::inst_storage, page_path::inst_reconst},
        {page_path::inst_storage, 0x41, page_path::inst_reconstdone, page_path::inst_key},
        {page_path::inst_reconstdone, 0x44, "-", "-"},
    };
    for (const auto& row : kTable) {
        SCOPED_TRACE(row.page);
        auto* page = in.win->findChild<yb_gPage*>(QString::fromLatin1(row.page));
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->buttons, row.mask);
        EXPECT_EQ(name_of(page->nextPage), QString::fromLatin1(row.next));
        EXPECT_EQ(name_of(page->backPage), QString::fromLatin1(row.back));
    }
}

TEST(InstallWindow, UserWithoutMachinesWelcomeThenNewAndBack) {
    Install in;
    EXPECT_TRUE(in.waiting());
    EXPECT_EQ(in.intro->ptb_wait->toPlainText(), QStringLiteral("Waiting..."));
    // The shape of a good reply: code 0, a list, a text. The list may be empty, which selects the
    // welcome panel instead of the choice between machines. The status bar then shows the page's
    // own message, not the "OK" of the reply.
    in.answer(reply_row({"i4:0", "L", "s:OK"}, yb_list_newlist()));
    EXPECT_EQ(in.intro->psw_stack->currentWidget(), in.intro->pf_install);
    EXPECT_TRUE(in.intro->nextButton->isEnabled());
    EXPECT_EQ(in.intro->nextButton->text(), QStringLiteral("Install"));
    EXPECT_EQ(in.intro->closeButton->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(status_of(in.win.get()), QStringLiteral("Group list available"));
    // The values of mode these tests rely on: 0 until a reply is accepted, 1 for a new machine, 2
    // for rebuilding an earlier one.
    EXPECT_EQ(in.intro->mode, 1);

    // The expert face of the new-machine page (the one-shot face would start installing and
    // its Back would end the program).
    in.intro->pcb_install_expert->setChecked(true);
    QTest::mouseClick(in.intro->nextButton, Qt::LeftButton);
    settle();
    EXPECT_EQ(name_of(in.main->currentPage), QString::fromLatin1(page_path::inst_new));
    // oneshot is static: it belongs to no window and keeps its value into the next test, so it is
    // checked here after the Next that set it.
    EXPECT_FALSE(InstIntro::oneshot) << "the expert box read at Next";
    auto* next_page = in.win->findChild<yb_gPage*>(QString::fromLatin1(page_path::inst_new));
    EXPECT_NE(next_page->backButton->text(), QStringLiteral("Close"));
    QTest::mouseClick(next_page->backButton, Qt::LeftButton);
    settle();
    EXPECT_EQ(name_of(in.main->currentPage), QString::fromLatin1(page_path::inst_intro));
    // Coming back needs no second reply: the panel chosen by the first one is still shown, not the
    // waiting one.
    EXPECT_EQ(in.intro->psw_stack->currentWidget(), in.intro->pf_install);
    EXPECT_EQ(in.intro->nextButton->text(), QStringLiteral("Install"));
}

// The introduction with real keys: the keyboard starts on the choice (its focus drawn) or on
// Install, and Return takes the way forward from there.
TEST(InstallWindow, TheKeyboardStartsOnTheIntroductionAndReturnGoesOn) {
    for (bool machines : {false, true}) {
        SCOPED_TRACE(machines ? "earlier machines" : "a first machine");
        // A window of its own for each round, since the first reply already takes the introduction
        // out of its waiting state.
        Install in;
        in.win->show();
        QApplication::setActiveWindow(in.win.get());
        // focusWidget() is null while no window of the program is active, so the activation has to
        // be complete before the reply places the focus.
        ASSERT_TRUE(QTest::qWaitForWindowActive(in.win.get()));
        yb_list* list = machines ? hosts({{"alpha", "1300000000", "0x11"}}) : yb_list_newlist();
        in.answer(reply_row({"i4:0", "L", "s:OK"}, list));
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr) << "no widget has the focus";
        if (machines) {
            EXPECT_EQ(focused, in.intro->prb_new);
            // Taken while the button has the focus and compared with a second grab after Tab. Its
            // checked state is the same in both, so a difference between the pictures comes from
            // the focus mark.
            const QImage with_focus = in.intro->prb_new->grab().toImage();
            // Tab leaves the choice for the list: the focus mark goes with it.
            QTest::keyClick(in.intro->prb_new, Qt::Key_Tab);
            settle();
            EXPECT_NE(QApplication::focusWidget(), in.intro->prb_new);
            EXPECT_NE(with_focus, in.intro->prb_new->grab().toImage()) << "the focus is not seen";
            // A new machine is the choice here and the host list is disabled with it, so Tab
            // passes over the list and lands on Next.
            EXPECT_EQ(QApplication::focusWidget(), in.intro->nextButton);
            // Puts the focus back on the choice, so that Return below is tried from there and not
            // from Next itself.
            in.intro->prb_new->setFocus(Qt::TabFocusReason);
            settle();
        } else {
            EXPECT_EQ(focused, in.intro->nextButton);
        }
        // Return pressed on the radio button reaches Next only because Next is the default button.
        EXPECT_TRUE(in.intro->nextButton->isDefault());
        // Both boxes are checked so that the same lines serve both rounds; without the expert face
        // the new-machine page would start installing as soon as it opened.
        in.intro->pcb_install_expert->setChecked(true);
        in.intro->pcb_reconst_expert->setChecked(true);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        settle();
        EXPECT_EQ(name_of(in.main->currentPage), QString::fromLatin1(page_path::inst_new));
    }
}

TEST(InstallWindow, RepliesThatLeaveTheIntroductionWaiting) {
    const std::string long_text(600, 'x');
    // An empty shown means the status bar stays blank. A refusal is a non-zero code with the text
    // last, in two values or three: {5, "no"} shows "no" and {5, 1, "three"} shows "three". With
    // four values the text is not shown, although the code is an error.
    const struct {
        std::vector<std::string> row;
        bool null_row;
        QString shown;
    } kCases[] = {
        {{}, true, QString()},
        {{"i4:5", "s:no"}, false, QStringLiteral("no")},
        {{"i4:5", "i4:1", "s:three"}, false, QStringLiteral("three")},
        // A success whose second value is no list, four values, a text first: malformed.
        {{"i4:0", "s:x"}, false, QString()},
        {{"i4:0", "i4:3", "s:x"}, false, QString()},
        {{"i4:5", "i4:1", "i4:2", "s:four"}, false, QString()},
        {{"s:first", "i4:0"}, false, QString()},
    };
    for (const auto& c : kCases) {
        // The null row and the malformed ones share an empty shown, so the suffix tells them apart
        // in a failure message.
        SCOPED_TRACE(c.shown.toStdString() + (c.null_row ? "null" : ""));
        // Built anew for each case: a status text left by the one before would hide a reply that
        // wrongly shows nothing.
        Install in;
        in.answer(c.null_row ? nullptr : reply_row(c.row));
        EXPECT_TRUE(in.waiting());
        EXPECT_EQ(status_of(in.win.get()), c.shown);
        EXPECT_EQ(in.intro->mode, 0);
    }
}

TEST(InstallWindow, ARowOfAnOlderRequestChangesNothing) {
    Install in;
    yb_gTra* older = in.intro->ptra_hosts;
    in.intro->ptra_hosts = in.request();
    // Passes the older request itself, because answer() would send the current one. The row is a
    // good reply, so only its sender can be the reason to ignore it; the same content under the
    // current request is accepted below.
    in.intro->gui_event(older, 1, reply_row({"i4:0", "L", "s:OK"}, yb_list_newlist()));
    settle();
    EXPECT_TRUE(in.waiting());
    in.answer(reply_row({"i4:0", "L", "s:OK"}, yb_list_newlist()));
    EXPECT_FALSE(in.waiting());
}

TEST(InstallWindow, TwoMachinesChoiceDetailsAndTheRecordHandedOn) {
    Install in;
    in.answer(reply_row({"i4:0", "L", "s:OK"},
                        hosts({{"alpha", "0", "501"}, {"<b>beta</b>", "1234567890", "502"}})));
    InstIntro* p = in.intro;
    EXPECT_EQ(p->psw_stack->currentWidget(), p->pf_reconst);
    // Nothing that would replace a machine is chosen for the user: a new machine is offered.
    EXPECT_FALSE(p->prb_old->isChecked());
    EXPECT_TRUE(p->prb_new->isChecked());
    EXPECT_EQ(p->mode, 1);
    EXPECT_FALSE(p->pvl_hosts->isEnabled());
    EXPECT_TRUE(p->nextButton->isEnabled());
    // The view has a current machine before any click, and the details beside the list describe
    // it. Being current is not being picked: Next is still refused further down until a row is
    // selected.
    ASSERT_NE(p->pvl_hosts->get_current_elem(), nullptr);
    EXPECT_STREQ(yb_list_getprop(p->pvl_hosts->get_current_elem(), "HOSTID"), "501");
    EXPECT_EQ(p->pl_name->text(), QStringLiteral("alpha"));
    EXPECT_EQ(p->pl_ip->text(), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(p->pl_time->text(), QStringLiteral("1970/1/1 00:00 "));

    // Server texts stay plain; month and day carry no leading zero.
    yb_list* second = hosts({{"<b>beta</b>", "1234567890", "502"}});
    // Called directly with an element of a separate list, which is deleted before the labels are
    // read. The zone therefore has to hold the texts themselves, not pointers into the list.
    p->update_info_zone(second->phead);
    yb_list_del(second);
    EXPECT_EQ(p->pl_name->text(), QStringLiteral("<b>beta</b>"));
    EXPECT_EQ(p->pl_name->textFormat(), Qt::PlainText);
    // 1234567890 seconds after the epoch is 13 February 2009, 23:31:30 in UTC; the seconds are
    // dropped, and the text ends in a blank.
    EXPECT_EQ(p->pl_time->text(), QStringLiteral("2009/2/13 23:31 "));

    // Rebuilding chosen: the list and its details on; back to a new machine: off; rebuilding.
    QTest::mouseClick(p->prb_old, Qt::LeftButton, Qt::NoModifier, QPoint(8, p->prb_old->height() / 2));
    settle();
    EXPECT_EQ(p->mode, 2);
    EXPECT_TRUE(p->pvl_hosts->isEnabled());
    QTest::mouseClick(p->prb_new, Qt::LeftButton, Qt::NoModifier, QPoint(8, p->prb_new->height() / 2));
    settle();
    EXPECT_EQ(p->mode, 1);
    EXPECT_FALSE(p->pvl_hosts->isEnabled());
    EXPECT_FALSE(p->pdf_info->isEnabled());
    // The disabled machine panel is read without effort: its text against its ground at 4.5:1
    // at least (gray on the highlight green was 1.2:1).
    EXPECT_GE(text_contrast(p->pdf_info), 4.5);
    QTest::mouseClick(p->prb_old, Qt::LeftButton, Qt::NoModifier, QPoint(8, p->prb_old->height() / 2));
    settle();
    EXPECT_EQ(p->mode, 2);

    // Next before a machine is picked: none is taken over.
    EXPECT_FALSE(p->gui_event(p->nextButton, PAGE_BT_NEXT, nullptr));
    settle();
    EXPECT_EQ(name_of(in.main->currentPage), QString::fromLatin1(page_path::inst_intro));
    EXPECT_EQ(status_of(in.win.get()), QStringLiteral("Choose the machine to rebuild in the list"));
    // The user picks the first machine.
    p->pvl_hosts->selectionModel()->select(p->pvl_hosts->model()->index(0, 0),
                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);

    // Next: the reconstruction page gets a copy of the picked record, owned by the intro.
    Recorder rec;
    auto* reconst = in.win->findChild<yb_gPage*>(QString::fromLatin1(page_path::inst_reconst));
    // Installed before Next is sent, since the page is told of its opening only once and the
    // record comes with that event.
    reconst->installEventFilter(&rec);
    EXPECT_FALSE(p->gui_event(p->nextButton, PAGE_BT_NEXT, nullptr));
    settle();
    EXPECT_EQ(name_of(in.main->currentPage), QString::fromLatin1(page_path::inst_reconst));
    EXPECT_EQ(rec.hostid, "501");
    // Same HOSTID but another address: the page was given a copy and not the view's own element,
    // which the update below may replace.
    EXPECT_NE(rec.opened_elem, p->pvl_hosts->get_current_elem());
    // The view reloaded meanwhile: the record handed on stays readable (ASan run).
    yb_list* reloaded = hosts({{"gamma", "5", "503"}});
    p->pvl_hosts->update(reloaded, nullptr, nullptr);  // the view keeps a copy
    yb_list_del(reloaded);
    EXPECT_STREQ(yb_list_getprop(rec.opened_elem, "HOSTNAME"), "alpha");
    reconst->removeEventFilter(&rec);
}

TEST(InstallWindow, NoCurrentMachineSaysSo) {
    Install in;
    in.answer(reply_row({"i4:0", "L", "s:OK"}, hosts({{"alpha", "0", "501"}})));
    in.intro->pvl_hosts->clear();
    // The mode is set by hand to reach the rebuilding path without a click. The cleared view then
    // has no current machine at all, and the result is the same as for one not picked: 0, a
    // message, and no change of page.
    in.intro->mode = 2;
    EXPECT_EQ(in.intro->open_next_screen(), 0);
    settle();
    EXPECT_EQ(status_of(in.win.get()), QStringLiteral("Choose the machine to rebuild in the list"));
    EXPECT_EQ(name_of(in.main->currentPage), QString::fromLatin1(page_path::inst_intro));
}

TEST(BackupWindow, PageTableBackLinksAndSize) {
    yb_gBackupWPages win(nullptr, QStringLiteral("backup"), false);
    EXPECT_FALSE(win.isVisible());
    EXPECT_EQ(win.size(), QSize(600, 660));
    EXPECT_TRUE(win.windowTitle().isEmpty());
    auto* main = win.findChild<BWMainPage*>(QStringLiteral("backup_backupmain"));
    ASSERT_NE(main, nullptr);
    // Building the window opens no page; currentPage stays null until one is opened.
    EXPECT_EQ(main->currentPage, nullptr);
    // The rows are in stack order as well: the loop collects their paths and compares them with
    // the stack afterwards, so moving a row breaks that check.
    const struct {
        const char* page;
        int mask;
        const char* back;
    } kTable[] = {
        {page_path::browse, 0x40, "-"},
        {page_path::done, 0x44, "-"},
        {page_path::restore, 0x40, "-"},
        {page_path::newrst, 0x40, page_path::restore},
        {page_path::subscription, 0x40, "-"},
        {page_path::creation, 0x40, "-"},
        {page_path::modification, 0x46, page_path::creation},
        {page_path::device, 0x40, "-"},
        {page_path::account, 0x40, "-"},
    };
    QStringList paths;
    for (const auto& row : kTable) {
        SCOPED_TRACE(row.page);
        const QString path = QString::fromLatin1(row.page);
        paths << path;
        auto* page = qobject_cast<yb_gPage*>(main->nameToObject(path));
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->buttons, row.mask);
        EXPECT_EQ(name_of(page->backPage), QString::fromLatin1(row.back));
        EXPECT_EQ(page->nextPage, nullptr);
    }
    EXPECT_EQ(stacked(main), paths);

    // The new-restore wizard shows one row of buttons, its panel's: none of the page's own
    // (a dimmed "< Back / Close" row under the mask); Escape and the list panel's Cancel lead
    // to "restore". The done page's text links to the web site.
    auto* newrst = win.findChild<RNewPage*>(QString::fromLatin1(page_path::newrst));
    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(way == 0 ? "Escape" : "Cancel");
        // Opened again in each round, because the way out tried in the round before ended on the
        // restore page.
        newrst->open_page(page_path::newrst, nullptr, 1);
        settle();
        EXPECT_EQ(name_of(main->currentPage), QString::fromLatin1(page_path::newrst));
        // Null, not merely hidden: the page has no such buttons to show by mistake later.
        EXPECT_EQ(newrst->backButton, nullptr);
        EXPECT_EQ(newrst->closeButton, nullptr);
        // Collects the visible push buttons outside the selection box, the service bar and the
        // info zone, which have buttons of their own. Whatever is left would be a button row of
        // the page itself, so the list has to be empty.
        QStringList shown;
        for (QAbstractButton* b : newrst->findChildren<QAbstractButton*>())
            if (b->isVisible() && qobject_cast<QPushButton*>(b) &&
                !newrst->psb_selbox->isAncestorOf(b) && !newrst->psb_info->isAncestorOf(b) &&
                !newrst->piz_info->isAncestorOf(b))
                shown << b->text();
        EXPECT_EQ(shown, QStringList());
        // Also shows that the window is really visible at this point; with a hidden window the
        // list above would be empty for that reason alone.
        EXPECT_TRUE(newrst->ptb_cancel->isVisible());
        if (way == 0)
            QTest::keyClick(newrst, Qt::Key_Escape);
        else
            QTest::mouseClick(newrst->ptb_cancel, Qt::LeftButton);
        settle();
        EXPECT_EQ(name_of(main->currentPage), QString::fromLatin1(page_path::restore));
    }
    auto* text = win.findChild<QTextBrowser*>(QString::fromLatin1(page_path::done) + QStringLiteral("_pp_main_ptb_crypt"));
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->toHtml().contains(QStringLiteral("https://kelno.example/en/Kelno/account/host")));
}

TEST(PageReply, ServerTextsAreCutAtACharacterBoundary) {
    // 511 two-byte characters and one more: 1024 bytes, cut before the last one.
    std::string text;
    // Each character is two bytes in UTF-8, so the 512th takes bytes 1023 and 1024. A cut between
    // them would leave half a character; the whole of it is dropped instead, and 511 * 2 = 1022
    // bytes remain.
    for (int i = 0; i < 512; ++i) text += "\xc3\xa9";
    const QString shown = page_server_text(text.c_str());
    EXPECT_EQ(shown.size(), 511);
    EXPECT_EQ(shown.toUtf8().size(), 1022);
    EXPECT_EQ(page_server_text("court"), QStringLiteral("court"));
    EXPECT_TRUE(page_server_text(nullptr).isEmpty());
    // The test owns this row and frees it through the unique_ptr, as page_reply_check only reads
    // it here.
    std::unique_ptr<yb_gVector> row(reply_row({"i4:5", "s:" + text}));
    QString refusal;
    EXPECT_EQ(page_reply_check(row.get(), "T", "test", YB_LIST, &refusal), PAGE_REPLY_REFUSED);
    // The refusal text goes through the same cut as a direct call, so an overlong server message
    // cannot reach a page by this path.
    EXPECT_EQ(refusal, shown);
}

TEST(AccountPage, TabByPreferencePageSwitchesAndFadedPicture) {
    const struct {
        const char* value;  // null: no preference
        const char* tab;
        const char* after_tab;
    } kCases[] = {
        {nullptr, "Coming soon ...", page_path::account},
        {"", "My devices", page_path::device},
        {"1", "My devices", page_path::device},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.tab);
        // The preference outlives the window, so it is removed before each case and once more
        // after the loop. It has to be in place before the window is built. An empty value counts
        // as set: it gives the same tab as "1".
        unsetpref("USE_DEVICES");
        if (c.value) setpref("USE_DEVICES", c.value);
        yb_gBackupWPages win(nullptr, QStringLiteral("backup"), false);
        auto* page = win.findChild<AccountPage*>(QString::fromLatin1(page_path::account));
        ASSERT_NE(page, nullptr);
        auto* main = win.findChild<BWMainPage*>();
        page->open_page(page_path::account, nullptr, 1);
        settle();
        EXPECT_EQ(page->piz_info->plb_bt2->text(), QString::fromUtf8(c.tab));
        EXPECT_EQ(win.windowTitle(), QStringLiteral("Manage my account"));
        EXPECT_FALSE(page->piz_info->pco_default->isEnabled());
        // The tab sends the same event in all three cases, but only with the preference set does
        // it lead to the device page; otherwise the account page stays.
        page->gui_event(page->piz_info, YB_GINFOZONE_SISTER, nullptr);
        settle();
        EXPECT_EQ(name_of(main->currentPage), QString::fromLatin1(c.after_tab));
        // The services: Backup, Sharing; this page's own and any other number stay.
        for (const auto& [service, path] : std::vector<std::pair<int, const char*>>{
                 {3, page_path::account}, {7, page_path::account},
                 {1, page_path::browse}, {2, page_path::subscription}}) {
            // Opened again for each service, since the one before may have led to another page.
            page->open_page(page_path::account, nullptr, 1);
            settle();
            // Lives on the stack until the end of the round, so it is still there while settle()
            // runs what the event has queued.
            yb_gGenericObject value(service);
            page->gui_event(page->psb_info, YB_GSERVICEBAR_SERVICE, &value);
            settle();
            EXPECT_EQ(name_of(main->currentPage), QString::fromLatin1(path)) << service;
        }
    }
    unsetpref("USE_DEVICES");

    // The picture: web.jpg within 200 x 200, faded into the frame's background colour.
    yb_gBackupWPages win(nullptr, QStringLiteral("backup"), false);
    auto* picture = win.findChild<QLabel*>(QString::fromLatin1(page_path::account) + QStringLiteral("_pf_account_pl_image"));
    ASSERT_NE(picture, nullptr);
    const QImage shown = picture->pixmap().toImage();
    EXPECT_EQ(shown.size(), QSize(200, 150));
    // Scaled to the size just checked, so that the same coordinates fall on the same spot of both
    // pictures.
    const QImage original = QImage(QStringLiteral(":images/pictures/web.jpg")).scaled(200, 150);
    const QColor window = win.findChild<yb_gFrame*>(QString::fromLatin1(page_path::account) + QStringLiteral("_pf_account"))
                              ->palette().color(QPalette::Window);
    // At alpha 180 each channel lies within 30 % of the way from the background to the picture.
    for (const QPoint at : {QPoint(10, 10), QPoint(100, 140), QPoint(160, 40)}) {
        // The bound leaves some room for rounding and scaling. With a background of 240 and a
        // picture channel of 40, the faded value is near 181, 59 away from the background; the
        // limit is 200 * 35 / 100 + 3 = 73. A picture drawn at full strength would be 200 away and
        // fail.
        const QColor s = shown.pixelColor(at), o = original.pixelColor(at);
        for (auto [got, bg, orig] : {std::tuple{s.red(), window.red(), o.red()},
                                     std::tuple{s.green(), window.green(), o.green()},
                                     std::tuple{s.blue(), window.blue(), o.blue()}})
            EXPECT_LE(std::abs(got - bg), std::abs(orig - bg) * 35 / 100 + 3) << at.x() << "," << at.y();
    }
}

// The backup's schedule as the page says it: the days, then the time, one blank after each
// comma, the minutes in two digits; in French too.
TEST(BackupWindow, ScheduleText) {
    // Days count from 1 for Monday to 7 for Sunday, so D3,5 reads Wednesday, Friday. The hour
    // loses its leading zero and the minutes keep theirs: 09:05 becomes 9h05. Without a D part
    // only the time is left, with no comma before it.
    const struct {
        const char* periodicity;
        const char* text;
    } kCases[] = {
        {"H15:53D3,5", "Wednesday, Friday, 15h53"},
        {"H09:05D1,7", "Monday, Sunday, 9h05"},
        {"H21:00", "21h00"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.periodicity);
        EXPECT_EQ(bwbrowse_schedule_text(c.periodicity).toStdString(), c.text);
    }
    EXPECT_EQ(bwbrowse_schedule_text(nullptr).toStdString(), "n/a");
}

// The "Last backup" row through the states of two backups: a backup that stored nothing says
// why; while the next one waits or runs with nothing counted, the last figures stay; its own
// replace them once it has some.
TEST(BackupWindow, LastBackupRowKeepsItsFiguresAndSaysWhyNothingWasStored) {
    yb_gBackupWPages win(nullptr, QStringLiteral("backup"), false);
    auto* page = win.findChild<BWBrowsePage*>(QString::fromLatin1(page_path::browse));
    ASSERT_NE(page, nullptr);
    // The values are set as properties of the list itself, not of an element in it; the list stays
    // empty.
    auto info = [](std::initializer_list<std::pair<const char*, const char*>> props) {
        yb_list* l = yb_list_newlist();
        for (const auto& p : props) yb_list_addlprop(l, p.first, p.second);
        return l;
    };
    // Feeds one state to the page and returns the state text and the file count it then shows. The
    // page is the same for all calls and remembers earlier figures, so the expectations below
    // depend on their order.
    auto show = [&](yb_list* l) {
        page->update_backup_info(l);
        yb_list_del(l);
        return std::make_pair(page->pl_mf_g_state->text().toStdString(),
                              page->pl_mf_g_files_done->text().toStdString());
    };
    using Row = std::pair<std::string, std::string>;
    // TOTALFILE 0 means that nothing matched, and the reason names the size limit: 102400 / 1024 =
    // 100 KB.
    EXPECT_EQ(show(info({{"LASTSTATE", "done"}, {"TOTALFILE", "0"}, {"DONEFILE", "0"},
                         {"MINSIZE", "102400"}})),
              Row("Done: no file matched the backup criteria (minimum size 100 KB)", "0  files"));
    // The 3 files shown here are what the queued and the first running state below have to keep.
    EXPECT_EQ(show(info({{"LASTSTATE", "done"}, {"TOTALFILE", "3"}, {"DONEFILE", "3"}})),
              Row("Done", "3  files"));
    EXPECT_EQ(show(info({{"LASTSTATE", "queued"}, {"TOTALFILE", "0"}, {"DONEFILE", "0"}})),
              Row("Waiting to start", "3  files"));
    // Five files are expected but none is done yet, so the 3 of the finished backup stay; the next
    // call, with 2 done, replaces them.
    EXPECT_EQ(show(info({{"LASTSTATE", "running"}, {"TOTALFILE", "5"}, {"DONEFILE", "0"}})),
              Row("Running", "3  files"));
    EXPECT_EQ(show(info({{"LASTSTATE", "running"}, {"TOTALFILE", "5"}, {"DONEFILE", "2"}})),
              Row("Running", "2  files"));
    // Once the backup is done its own count is shown even if it is 0, unlike while it runs. As 5
    // files had matched, the reason is that none was saved, not that the criteria found nothing.
    EXPECT_EQ(show(info({{"LASTSTATE", "done"}, {"TOTALFILE", "5"}, {"DONEFILE", "0"}})),
              Row("Done: no file was saved", "0  files"));
}
