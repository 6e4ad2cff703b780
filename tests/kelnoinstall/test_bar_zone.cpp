// The service bar and the information zone on a page that records its gui_event, in a window
// with its request dispatcher: what the page sees for each click, the group information shown,
// and the group change judged row by row (the rows handed in as the dispatcher hands them).
// The exchanges with real daemons are the real-process test's part.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPixmap>
#include <QTest>
#include <QTranslator>
#include <QVBoxLayout>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "current_group.h"
#include "install_scene.h"
#include "reply_rows.h"
#include "testsupport.h"
#include "yb_conn.h"
#include "yb_gDorv.h"
#include "yb_gEvent.h"
#include "yb_gGenericObject.h"
#include "yb_gImage.h"
#include "yb_gInfoZone.h"
#include "yb_gLabel.h"
#include "yb_gLabelButton.h"
#include "yb_gListButton.h"
#include "yb_gMainPage.h"
#include "yb_gPage.h"
#include "yb_gPushButton.h"
#include "yb_gServiceBar.h"
#include "yb_gStackedWidget.h"
#include "yb_gTra.h"
#include "yb_gVector.h"
#include "yb_gWizardWindow.h"
#include "yb_gvalue.h"
#include "yb_list.h"
#include "yb_mem.h"
#include "yb_netio.h"
#include "qtsupport.h"

using gt::settle;

namespace {

// One gui_event call: the sender, the code and the argument's int (-1 without a typed int).
struct Got {
    // Senders are compared by address, so the bar and one of its buttons stay distinct whatever
    // their object names are.
    QObject* from;
    int code;
    int value;
    bool operator==(const Got& o) const {
        return from == o.from && code == o.code && value == o.value;
    }
};

// Lets gtest print a readable record when a comparison fails. A null sender prints as "-", since
// its object name can't be asked.
std::ostream& operator<<(std::ostream& os, const Got& g) {
    return os << "(" << (g.from ? g.from->objectName().toStdString() : "-") << ", " << g.code
              << ", " << g.value << ")";
}

// Stands in for a real page: it answers true to each event and keeps a record of it, so a test can
// compare senders, codes and order.
class HostPage : public yb_gPage {
public:
    // The tab number goes straight to the zone as its last argument. TabsSendTheSisterEvent varies
    // it, the other tests keep the default of Window.
    HostPage(QWidget* parent, const QString& name, int tab) : yb_gPage(parent, name, 0x40) {
        bar = new yb_gServiceBar(this, QStringLiteral("psb_info"));
        zone = new yb_gInfoZone(this, QStringLiteral("piz_info"), QStringLiteral("One"),
                                QStringLiteral("Two"), tab);
        auto* box = new QVBoxLayout(this);
        box->addWidget(bar);
        box->addWidget(zone);
    }
    bool gui_event(QObject* from, int code, QObject* arg) override {
        // These three codes are answered but not recorded, so expected vectors need not list them.
        // PAGE_BEFORE_OPENED is recorded, because SuccessfulChange uses it to see the page being
        // opened again.
        if (code == PAGE_INIT || code == PAGE_OPENED || code == PAGE_CLOSED) return true;
        auto* v = qobject_cast<yb_gGenericObject*>(arg);
        // The argument is folded into one int: the value itself for an object of kind 1, -2 for an
        // argument of another sort, -1 for none. The bar's 10003 for sharing becomes 2, and the
        // zone's 10002 becomes -2.
        got.push_back({from, code, v && v->kind == 1 ? v->intValue : arg ? -2 : -1});
        // Recorded first, reset second, so whatever the reset sends to the page comes after the
        // opening in got. Without this reset a reopened page would not bring the zone up to date.
        if (code == PAGE_BEFORE_OPENED) zone->reset();
        return true;
    }
    yb_gServiceBar* bar;
    yb_gInfoZone* zone;
    std::vector<Got> got;
};

// Replaces the group information held in the static pgroupinfo, which every zone of the process
// reads. Null props leave none, the state in which a zone's reset has to ask for it.
void set_groupinfo(const char* props) {
    if (yb_gInfoZone::pgroupinfo) yb_list_del(yb_gInfoZone::pgroupinfo);
    yb_gInfoZone::pgroupinfo = nullptr;
    if (!props) return;
    // The list is built by the same row helper that makes the replies, with the "l:" prefix
    // marking a list value.
    yb_gVector* r = row({std::string("l:") + props});
    yb_gInfoZone::pgroupinfo = static_cast<PLIST>(r->values[0]);
    // The list now belongs to pgroupinfo and is freed by the next call. Emptying the slot before
    // the delete keeps the vector from holding it as well.
    r->values[0] = nullptr;
    delete r;
}

// Gives an empty string when the selector has no current entry, so a comparison with "7" or "9"
// fails instead of reading a null element.
QString current_groupid(yb_gInfoZone* zone) {
    PELEM e = zone->combobox_get_current();
    return e ? QString::fromUtf8(yb_list_getprop(e, "GROUPID")) : QString();
}

// The start of most tests: group 9 is current, its daemon has host id 3007, and a shown window
// holds one HostPage. The group state is process-wide, so building a new Window also puts back
// what the previous test or table row changed.
struct Window {
    explicit Window(int tab = 1) {
        // Group 7's daemon at a closed loopback port: the posted requests end without an answer.
        kt::write_file(install_scene_dir() + "/security/groupid.7",
                       "GRPDAEMON_HOSTNAME=127.0.0.1\nGRPDAEMON_PORT=1\nGRPDAEMON_HOSTID=3008\n");
        // The current group and its daemon are set before any widget exists, since the zone takes
        // them up when it is reset. They differ from group 7's cached 3008 and port 1, so a check
        // can tell which daemon is in use.
        current_group_set(9);
        yb_gDorv::set_grpd_hostid(3007);
        yb_gDorv::set_grpd_hostname("127.0.0.1");
        yb_gDorv::set_grpd_port(4439);
        set_groupinfo("NBUSERS=2,PRIVACY=1");
        win = std::make_unique<yb_gWizardWindow>(nullptr, QStringLiteral("w"), false);
        main = new yb_gMainPage(win.get(), QStringLiteral("main"));
        page = new HostPage(main, QStringLiteral("p"), tab);
        main->pages->addWidget(page);
        win->initWindow(main, nullptr);
        win->show();
        settle();
        // This reset shows group 9 and its two users. Clearing got afterwards, and connecting the
        // signals only below, keeps the events and texts of the setup out of what the tests
        // compare.
        zone()->reset();
        page->got.clear();
        // Three signals feed the one vector, so texts keeps the order in which the messages
        // appeared, whichever signal carried them. The int that comes with two of them is dropped.
        QObject::connect(zone(), &yb_gInfoZone::display_running_start,
                         [this](const QString& m) { texts.push_back(m); });
        QObject::connect(zone(), &yb_gInfoZone::display_running_stop,
                         [this](const QString& m, int) { texts.push_back(m); });
        QObject::connect(zone(), qOverload<const QString&, int>(&yb_gInfoZone::message),
                         [this](const QString& m, int) { texts.push_back(m); });
    }
    yb_gInfoZone* zone() { return page->zone; }
    yb_gServiceBar* bar() { return page->bar; }
    // The user picks entry index of the selector (0 Family = group 7, 1 Work = group 9).
    void pick(int index) {
        // A failed ASSERT leaves pick only, not the calling test. That is why the callers look at
        // ptra_change themselves before they use it.
        ASSERT_TRUE(
            zone()->pco_default->set_default_action(zone()->pco_default->get_action(index)));
    }
    // Hands the row to the zone as the reply to request tra.
    bool reply(yb_gTra* tra, yb_gVector* r) {
        // sendEvent delivers at once and returns the zone's own answer, so a test can check the
        // effects on the next line. What the zone defers needs a settle() first.
        yb_gEvent ev(YB_GEVENT_TRA, tra, r, 0);
        return QCoreApplication::sendEvent(zone(), &ev);
    }
    // Owns the window and, through Qt's parent chain, the main page and the host page. The two raw
    // pointers below are valid only as long as this one is.
    std::unique_ptr<yb_gWizardWindow> win;
    yb_gMainPage* main;
    HostPage* page;
    std::vector<QString> texts;
};

void press(QWidget* w) {
    // A press without a release: the quit labels and the tabs have to react to the press alone.
    QTest::mousePress(w, Qt::LeftButton);
}

}  // namespace

TEST(ServiceBar, ClicksReachThePageInOrder) {
    Window w;
    yb_gServiceBar* bar = w.bar();
    bar->ppb_sharing->click();
    // Comparing the whole vector also proves that nothing else was sent: first the bar's 10003
    // with service number 2, then the button's own click.
    EXPECT_EQ(w.page->got,
              (std::vector<Got>{{bar, 10003, 2}, {bar->ppb_sharing, PUSHBUTTON_CK, -1}}));
    // Any number but 1 to 3 clicks nothing.
    w.page->got.clear();
    EXPECT_FALSE(bar->select_service(0));
    EXPECT_FALSE(bar->select_service(4));
    EXPECT_TRUE(w.page->got.empty());
    EXPECT_TRUE(bar->ppb_sharing->isChecked());
    // select_service is a click: checked again, 10003 again, the page stays.
    EXPECT_TRUE(bar->select_service(3));
    EXPECT_TRUE(bar->select_service(2));
    ASSERT_FALSE(w.page->got.empty());
    // A click leaves two records, 10003 and then the button's own, so the last but one is the
    // 10003 of select_service(2).
    EXPECT_EQ(w.page->got[w.page->got.size() - 2], (Got{bar, 10003, 2}));
    EXPECT_EQ(w.main->currentPage, w.page);
    // Exactly one service checked after any click.
    for (yb_gPushButton* b :
         {bar->ppb_profil, bar->ppb_protect, bar->ppb_protect, bar->ppb_sharing}) {
        // ppb_protect stands twice in the list, because a click on the button already checked must
        // not uncheck it.
        b->click();
        int checked = 0;
        for (yb_gPushButton* c : {bar->ppb_protect, bar->ppb_sharing, bar->ppb_profil})
            checked += c->isChecked();
        EXPECT_EQ(checked, 1);
        EXPECT_TRUE(b->isChecked());
    }
}

TEST(ServiceBar, BothQuitLabelsClose) {
    Window w;
    yb_gServiceBar* bar = w.bar();
    for (yb_gLabelButton* label : {bar->plb_quit_icon, bar->plb_quit}) {
        w.page->got.clear();
        press(label);
        ASSERT_FALSE(w.page->got.empty());
        // The sender is the bar and not the label, so the page can't tell which of the two was
        // pressed. Only the first record is judged.
        EXPECT_EQ(w.page->got.front(), (Got{bar, PAGE_BT_CLOSE, -1}));
    }
    // The picture is fitted into 15 x 15.
    const QPixmap pic = bar->plb_quit_icon->pixmap();
    // A null pixmap has width and height 0 and would pass both size checks below.
    EXPECT_FALSE(pic.isNull());
    EXPECT_LE(pic.width(), 15);
    EXPECT_LE(pic.height(), 15);
    // Any other GUI event goes on to the page as the bar's.
    w.page->got.clear();
    // Sent as coming from ppb_profil, yet expected on the page with the bar as sender. The null
    // argument gives the -1.
    yb_gEvent other(YB_GEVENT_GUI, bar->ppb_profil, nullptr, 10042);
    QCoreApplication::sendEvent(bar, &other);
    EXPECT_EQ(w.page->got, (std::vector<Got>{{bar, 10042, -1}}));
    // HostPage answered true, and still the bar leaves the event unaccepted.
    EXPECT_FALSE(other.isAccepted());
}

TEST(ServiceBar, FrenchTexts) {
    QTranslator fr;
    ASSERT_TRUE(fr.load(QStringLiteral(":/translations/ginstall_fr.qm")));
    // The bar takes its texts while it is constructed, so the translator has to be installed
    // before that. It is removed before the checks, so a failing one can't leave French behind for
    // later tests, which compare English texts.
    QCoreApplication::installTranslator(&fr);
    yb_gServiceBar bar(nullptr, QStringLiteral("bar"));
    QCoreApplication::removeTranslator(&fr);
    EXPECT_EQ(bar.ppb_protect->text(), QStringLiteral("Sauvegarde"));
    EXPECT_EQ(bar.ppb_sharing->text(), QStringLiteral("Partage"));
    EXPECT_EQ(bar.ppb_profil->text(), QStringLiteral("Votre compte"));
    EXPECT_EQ(bar.plb_quit->text(), QStringLiteral("Quitter"));
}

TEST(InfoZone, TabsSendTheSisterEvent) {
    // With tab 1 only the second label sends 10001. With 3 neither label is the page's own, so
    // both send it.
    for (int tab : {1, 3}) {
        SCOPED_TRACE(tab);
        Window w(tab);
        yb_gInfoZone* zone = w.zone();
        press(zone->plb_bt1);
        press(zone->plb_bt2);
        std::vector<Got> sister;
        for (const Got& g : w.page->got)
            if (g.code == 10001) sister.push_back(g);
        // Tab 1 is the page's own only when current_tab is 1.
        EXPECT_EQ(sister.size(), tab == 1 ? 1u : 2u);
        for (const Got& g : sister) EXPECT_EQ(g.from, zone);
    }
}

TEST(InfoZone, GroupInformationShown) {
    Window w;
    yb_gInfoZone* zone = w.zone();
    EXPECT_EQ(current_groupid(zone), QStringLiteral("9"));
    // No entry of the selector has the id 0, so the reset falls back to the first one, Family with
    // group 7.
    yb_gDorv::set_groupid(0);
    ASSERT_TRUE(zone->reset());
    EXPECT_EQ(current_groupid(zone), QStringLiteral("7"));

    // The pictures as a label's pixmap holds them.
    auto shown_as = [](const char* path) {
        // Going through QPixmap gives the expected image the same conversion as the label's
        // picture. An image straight from reduced_image could differ in format and compare
        // unequal.
        return QPixmap::fromImage(yb_gImage::reduced_image(QString::fromLatin1(path), 20, 20))
            .toImage();
    };
    const QImage lock = shown_as(":/images/kelno_lock.png");
    const QImage unlock = shown_as(":/images/kelno_unlock.png");
    // If the two pictures were equal, or both null, the comparisons below would pass whichever one
    // the zone showed.
    ASSERT_NE(lock, unlock);
    ASSERT_FALSE(lock.isNull());
    const struct {
        const char* props;
        const char* users;
        int count;
        const QImage* picture;
        const char* word;
    } kCases[] = {
        {"NBUSERS=3,PRIVACY=1", "3", 3, &lock, "users"},
        {"NBUSERS=1,PRIVACY=2", "1", 1, &unlock, "user"},
        {"NBUSERS=4,PRIVACY=2", "4", 4, &unlock, "users"},
        // An unknown privacy keeps the picture; a count that is no number keeps the count.
        {"NBUSERS=<b>many</b>,PRIVACY=3", "<b>many</b>", 4, &unlock, "users"},
    };
    // The cases run on one zone and build on each other: the last one expects the count 4 and the
    // open lock left by the case before it, so their order matters.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.props);
        set_groupinfo(c.props);
        EXPECT_TRUE(zone->update_group_info());
        EXPECT_EQ(zone->pl_nbusers->text(), QString::fromUtf8(c.users));
        // Plain text makes "<b>many</b>" appear with its tags instead of being rendered as markup.
        EXPECT_EQ(zone->pl_nbusers->textFormat(), Qt::PlainText);
        EXPECT_EQ(zone->pl_users_word->text(), QString::fromUtf8(c.word));
        EXPECT_EQ(yb_gDorv::get_nbusers(), c.count);
        const QImage shown = zone->pl_privacy->pixmap().toImage();
        EXPECT_LE(shown.width(), 20);
        EXPECT_TRUE(shown == *c.picture);
    }
}

TEST(InfoZone, InformationAskedOnceForAllZones) {
    Window w;
    // With no information stored, the next reset has to send a request, which then shows up in
    // ptra_info.
    set_groupinfo(nullptr);
    HostPage second(nullptr, QStringLiteral("second"), 1);
    ASSERT_TRUE(w.zone()->reset());
    yb_gTra* asked = w.zone()->ptra_info;
    ASSERT_NE(asked, nullptr);
    EXPECT_STREQ(asked->trans_name, "GROUP_GETINFO");
    EXPECT_STREQ(asked->service, "serv_transmaster");
    EXPECT_EQ(asked->hostid, 3007u);
    ASSERT_EQ(asked->argc, 1);
    EXPECT_EQ(*static_cast<uint32_t*>(asked->values[0]), 9u);
    // Refusals to the information request show nothing and keep asking possible.
    for (const std::vector<std::string>& r :
         {std::vector<std::string>{"i4:4"}, {"i4:5", "s:no"}, {"i4:0", "u4:1", "s:x", "s:y"}}) {
        // A code other than 0 is refused, and so is a code 0 with four values. Each refused row
        // returns false and leaves pgroupinfo null, and the same request can still take the good
        // row below.
        EXPECT_FALSE(w.reply(asked, row(r)));
        EXPECT_EQ(yb_gInfoZone::pgroupinfo, nullptr);
    }
    // Unlike a failed group change, a failed information request puts no message before the user.
    EXPECT_TRUE(w.texts.empty());
    EXPECT_TRUE(w.reply(asked, row({"i4:0", "l:NBUSERS=5,PRIVACY=2", "s:OK"})));
    EXPECT_EQ(w.zone()->pl_nbusers->text(), QStringLiteral("5"));
    // Nothing reached the page: the zone consumed its rows.
    for (const Got& g : w.page->got) EXPECT_NE(g.code, 1);
    // A second zone shows the same numbers without asking.
    ASSERT_TRUE(second.zone->reset());
    // pgroupinfo was filled by the first zone's reply, so this reset finds it and creates no
    // request.
    EXPECT_EQ(second.zone->ptra_info, nullptr);
    EXPECT_EQ(second.zone->pl_nbusers->text(), QStringLiteral("5"));
}

TEST(InfoZone, SuccessfulChange) {
    Window w;
    yb_gInfoZone* zone = w.zone();
    w.pick(0);
    yb_gTra* change = zone->ptra_change;
    ASSERT_NE(change, nullptr);
    // The request goes to the daemon of the chosen group, with the address from the cached
    // groupid.7, and not to the current 3007.
    EXPECT_STREQ(change->host, "127.0.0.1");
    EXPECT_EQ(change->hostid, 3008u);
    EXPECT_EQ(*static_cast<uint32_t*>(change->values[0]), 7u);
    // The group id is switched as soon as the choice is made, before any reply. A failure
    // therefore has something to undo, as the next test shows.
    EXPECT_EQ(yb_gDorv::get_groupid(), 7u);
    EXPECT_EQ(yb_conn_get_local_groupid(), 7u);
    w.page->got.clear();
    EXPECT_TRUE(w.reply(change, row({"i4:0", "l:NBUSERS=8,PRIVACY=2,GROUPID=7", "s:OK"})));
    // The first text dates from the pick, the second from the reply.
    EXPECT_EQ(w.texts,
              (std::vector<QString>{QStringLiteral("Connecting to the group"),
                                    QStringLiteral("You have successfully changed group")}));
    // Only now does the daemon's address follow the group: host id 3008 and port 1 replace 3007
    // and 4439.
    EXPECT_EQ(yb_gDorv::get_grpd_hostid(), 3008u);
    EXPECT_EQ(yb_gDorv::get_grpd_port(), 1u);
    EXPECT_EQ(yb_gDorv::get_nbusers(), 8);
    // The page is opened again from the event loop, so its records and the zone's new content are
    // there only after this.
    settle();
    // 10002 first, then the page is opened again and its reset shows the new group.
    ASSERT_GE(w.page->got.size(), 2u);
    EXPECT_EQ(w.page->got[0], (Got{zone, 10002, -2}));
    EXPECT_EQ(w.page->got[1].code, PAGE_BEFORE_OPENED);
    EXPECT_EQ(current_groupid(zone), QStringLiteral("7"));
    EXPECT_EQ(zone->pl_nbusers->text(), QStringLiteral("8"));
    // The cached address was used: the cache file is left as it was.
    EXPECT_NE(kt::read_file(install_scene_dir() + "/security/groupid.7").find("PORT=1\n"),
              std::string::npos);
}

TEST(InfoZone, FailedChangeRestoresThePreviousGroup) {
    // A closing text from the daemon is shown as it came, also after an extra number, as in
    // "Closed". Code 4 without a text gives "Bad login". Rows of any other shape here give
    // "Internal error".
    const struct {
        std::vector<std::string> row;
        const char* shown;
    } kCases[] = {
        {{"i4:4"}, "Bad login"},
        {{"i4:5"}, "Internal error"},
        {{"i4:0", "u4:1", "s:a", "s:b"}, "Internal error"},
        {{"i4:5", "s:<i>Not a member</i>"}, "<i>Not a member</i>"},
        {{"i4:5", "u4:3", "s:Closed"}, "Closed"},
        {{"i4:5", "u4:3", "u4:4"}, "Internal error"},
        // A success needs the list.
        {{"i4:0", "s:OK"}, "Internal error"},
        {{"i4:0", "u4:1", "s:OK"}, "Internal error"},
        {{"s:first"}, "Internal error"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.shown);
        Window w;
        w.pick(0);
        ASSERT_NE(w.zone()->ptra_change, nullptr);
        w.page->got.clear();
        EXPECT_FALSE(w.reply(w.zone()->ptra_change, row(c.row)));
        EXPECT_EQ(w.texts.back(), QString::fromUtf8(c.shown));
        // The change is undone in four places: the group id, the connection's local group id, the
        // daemon's host id and the selector's entry.
        EXPECT_EQ(yb_gDorv::get_groupid(), 9u);
        EXPECT_EQ(yb_conn_get_local_groupid(), 9u);
        EXPECT_EQ(yb_gDorv::get_grpd_hostid(), 3007u);
        EXPECT_EQ(current_groupid(w.zone()), QStringLiteral("9"));
        // Deferred events are let through first. Otherwise a 10002 still on its way would go
        // unnoticed by the loop below.
        settle();
        for (const Got& g : w.page->got) EXPECT_NE(g.code, 10002);
    }
}

TEST(InfoZone, OnlyTheLastChoiceDecides) {
    Window w;
    yb_gInfoZone* zone = w.zone();
    w.pick(0);
    yb_gTra* first = zone->ptra_change;
    w.pick(1);
    yb_gTra* second = zone->ptra_change;
    ASSERT_NE(first, second);
    w.texts.clear();
    // The reply to the replaced request is consumed, hence true, but its code 4 brings no "Bad
    // login" and doesn't touch the group.
    EXPECT_TRUE(w.reply(first, row({"i4:4"})));
    EXPECT_TRUE(w.texts.empty());
    EXPECT_EQ(yb_gDorv::get_groupid(), 9u);
    // A failure of the second choice goes back to the group before both.
    yb_gDorv::set_groupid(9);
    EXPECT_FALSE(w.reply(second, row({"i4:4"})));
    EXPECT_EQ(yb_gDorv::get_groupid(), 9u);
}

TEST(InfoZone, SelectorEventsWithoutAChoice) {
    Window w;
    yb_gInfoZone* zone = w.zone();
    PELEM elem = yb_list_newelem();
    yb_list_addprop(elem, "GROUPID", "7");
    // by_user is left unset here, so the zone takes the event as a change made by the program: it
    // answers true and sends no request, although group 7 differs from the current 9.
    yb_gGenericObject by_program(elem);
    yb_gEvent ev(YB_GEVENT_GUI, zone->pco_default, &by_program, PUSHBUTTON_CK);
    EXPECT_EQ(zone->ptra_change, nullptr);
    EXPECT_EQ(yb_gDorv::get_groupid(), 9u);
    EXPECT_TRUE(zone->event(&ev));
    yb_list_delprop(elem, "GROUPID", nullptr);
    yb_gGenericObject no_id(elem);
    // Now it counts as the user's choice, but the entry has lost its GROUPID. The zone answers
    // false, and the check after it covers both events: neither made a request.
    no_id.by_user = 1;
    yb_gEvent ev2(YB_GEVENT_GUI, zone->pco_default, &no_id, PUSHBUTTON_CK);
    EXPECT_FALSE(zone->event(&ev2));
    EXPECT_EQ(zone->ptra_change, nullptr);
    yb_list_free_elem(elem);
}
