// The list button (entries from a record list, the pick reported with the button's copy
// before the face changes, refills from inside a receiver) and the button bar's spacer.
#include <gtest/gtest.h>

#include <QMenu>
#include <QPointer>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "widgettest.h"
#include "yb_gAction.h"
#include "yb_gButtonBar.h"
#include "yb_gGenericObject.h"
#include "yb_gLabel.h"
#include "yb_gListButton.h"
#include "yb_gToolButton.h"
#include "yb_gWidget.h"
#include "yb_handles.h"
#include "yb_list.h"

namespace {

using List = yb_list_ptr;

// Elements with CPNT_NAME (when not null) and CPNT_ICON (when not null).
List make(const std::vector<std::pair<const char*, const char*>>& rows) {
    List l(yb_list_newlist());
    for (const auto& [name, icon] : rows) {
        yb_elem* e = yb_list_addelem(l.get(), nullptr);
        // The tip goes on each element, even one with neither name nor icon, so a nameless row
        // still makes a real element whose only fault is the missing CPNT_NAME.
        yb_list_addprop(e, "CPNT_STATUSTIP", "tip");
        if (name) yb_list_addprop(e, "CPNT_NAME", name);
        if (icon) yb_list_addprop(e, "CPNT_ICON", icon);
    }
    return l;
}

const char* name_of(yb_elem* e) {
    // A null element and an element without CPNT_NAME both end as "(none)", so callers may build a
    // std::string from the result, which a null pointer would not allow.
    const char* n = e ? yb_list_getprop(e, "CPNT_NAME") : nullptr;
    return n ? n : "(none)";
}

// The members are built in the order written, and button's initializer uses both host and abc, so
// it has to stay last. On the way down abc is freed before host, so a button that lives as long as
// its parent outlasts the caller's list.
struct ListButtonTest : ::testing::Test {
    wt::Host host;
    List abc = make({{"a", ":/images/kelno_user.png"},
                     {"b", ":/images/kelno_file.png"},
                     {"c", ":/images/missing.png"}});
    yb_gListButton* button =
        new yb_gListButton(&host, QStringLiteral("lb"), abc.get(), QStringLiteral("CPNT_NAME"));
};

TEST_F(ListButtonTest, EntriesAndFirstShown) {
    ASSERT_NE(nullptr, button->menu());
    EXPECT_EQ(3, button->menu()->actions().size());
    EXPECT_EQ("p_lb_action", button->get_action(0)->objectName().toStdString());
    EXPECT_EQ("b", button->get_action(1)->text().toStdString());
    EXPECT_EQ("tip", button->get_action(1)->statusTip().toStdString());
    EXPECT_FALSE(button->get_action(0)->icon().isNull());
    EXPECT_TRUE(button->get_action(2)->icon().pixmap(16).isNull());  // a missing picture: none
    // The button's own copy of the first element: the caller may free its list.
    ASSERT_NE(nullptr, button->get_current_elem());
    // A different address with the same name, "a", shows that the element was copied and not
    // merely pointed to.
    EXPECT_NE(abc->phead, button->get_current_elem());
    EXPECT_STREQ("a", yb_list_getprop(button->get_current_elem(), "CPNT_NAME"));
    EXPECT_EQ("a", button->text().toStdString());
    // With three entries the valid indexes are 0 to 2; one past the end and a negative index both
    // give null.
    EXPECT_EQ(nullptr, button->get_action(3));
    EXPECT_EQ(nullptr, button->get_action(-1));
    yb_gListButton empty(&host, QStringLiteral("e"), nullptr, QStringLiteral("CPNT_NAME"));
    EXPECT_EQ(nullptr, empty.get_action(0));
    // A null list leaves the button with no menu at all, not with an empty one, so code using
    // menu() has to allow for null.
    EXPECT_EQ(nullptr, empty.menu());
    EXPECT_TRUE(host.seen.empty());
}

TEST_F(ListButtonTest, PickReportsTheCopyBeforeTheFaceChanges) {
    std::vector<std::string> during;
    yb_elem* reported = nullptr;
    host.on_event = [&](const yb_gEvent& e) {
        // The cast holds only for an argument that carries an element, the kind checked as 9
        // below. The element pointer is kept and read after the event is over, so it must belong
        // to the button and not to the event.
        reported = static_cast<yb_gGenericObject*>(e.argument)->elem;
        during.push_back(name_of(button->get_current_elem()));
        during.push_back(button->text().toStdString());
    };
    button->get_action(1)->trigger();  // the menu's click
    ASSERT_EQ(1u, host.seen.size());
    EXPECT_EQ(PUSHBUTTON_CK, host.seen[0].code);
    EXPECT_EQ(button, host.seen[0].sender);
    EXPECT_EQ(9, host.seen[0].arg_kind);
    EXPECT_EQ(1, host.seen[0].by_user);
    // The receiver runs inside trigger(), so this is the state at the moment of the report: still
    // element "a" and text "a". Both are "b" once trigger() has returned.
    EXPECT_EQ((std::vector<std::string>{"a", "a"}), during);
    EXPECT_NE(abc->phead->pnext, reported);  // the button's copy, not the caller's element
    EXPECT_STREQ("b", name_of(reported));
    EXPECT_EQ(reported, button->get_current_elem());
    EXPECT_EQ("b", button->text().toStdString());
    // QIcon has no equality operator, so the two icons are compared as images rendered at the same
    // size.
    EXPECT_EQ(button->get_action(1)->icon().pixmap(16).toImage(), button->icon().pixmap(16).toImage());

    // The same through set_default_action; another button's action is refused.
    host.seen.clear();
    // The receiver holds references to locals of this test, while host belongs to the fixture and
    // outlives them. It also must not run for the picks that follow.
    host.on_event = nullptr;
    // A default set from code is reported just like a click, with by_user 1.
    EXPECT_TRUE(button->set_default_action(button->get_action(2)));
    ASSERT_EQ(1u, host.seen.size());
    EXPECT_EQ(1, host.seen[0].by_user);
    EXPECT_EQ("c", button->text().toStdString());
    yb_gAction foreign(&host, QStringLiteral("x"), QStringLiteral("x"), QIcon());
    EXPECT_FALSE(button->set_default_action(&foreign));
    EXPECT_FALSE(button->set_default_action(nullptr));
    EXPECT_EQ(1u, host.seen.size());
    // A foreign action's report is passed on like any other event.
    foreign.setParent(button);
    // The action now sits below the button, so its event passes through the button to the host,
    // with the action still named as the sender. Being a local, it is destroyed first and leaves
    // the button's children before the button goes.
    foreign.trigger();
    EXPECT_EQ(host.seen.back(), wt::none(ACTION_CK, &foreign));
}

TEST_F(ListButtonTest, RefillFromInsideTheReceiver) {
    List xy = make({{"x", nullptr}, {"y", nullptr}});
    // This replaces the entries while the trigger() of one of them is still running. The second
    // argument names the element to show, here the tail "y" and not the "a" that was picked.
    host.on_event = [&](const yb_gEvent&) { button->myupdate(xy.get(), xy->ptail); };
    button->get_action(0)->trigger();
    host.on_event = nullptr;
    // Objects given to deleteLater stay alive until this event is delivered. Forcing it here makes
    // the checks below run with such leftovers really gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The picked copy went with the refill: the face shows the new current element.
    ASSERT_NE(nullptr, button->get_current_elem());
    EXPECT_STREQ("y", yb_list_getprop(button->get_current_elem(), "CPNT_NAME"));
    EXPECT_EQ("y", button->text().toStdString());
    EXPECT_EQ(2, button->menu()->actions().size());

    // A refill that shows nothing never leaves a freed copy as the current element.
    button->get_action(0)->trigger();
    List empty(yb_list_newlist());
    // An empty list counts as a successful refill and clears everything, whereas a null list is
    // refused.
    EXPECT_TRUE(button->myupdate(empty.get(), nullptr));
    EXPECT_EQ(nullptr, button->get_current_elem());
    EXPECT_EQ(nullptr, button->get_action(0));
}

TEST_F(ListButtonTest, AnElementWithoutTextStopsTheRefill) {
    List l = make({{"p", nullptr}, {nullptr, nullptr}, {"q", nullptr}});
    // The refill goes in list order and gives up at the second element: "p" is already in, "q" is
    // never reached, and the three old entries are gone.
    EXPECT_FALSE(button->myupdate(l.get(), nullptr));
    EXPECT_EQ(1, button->menu()->actions().size());
    EXPECT_EQ("p", button->get_action(0)->text().toStdString());
    EXPECT_FALSE(button->add(nullptr));
    EXPECT_FALSE(button->myupdate(nullptr, nullptr));
    // Still one entry: a null element or a null list is turned down before the present entries are
    // touched.
    EXPECT_EQ(1, button->menu()->actions().size());
    // Files outside the compiled-in images are not read.
    List file = make({{"f", "/etc/hostname"}});
    EXPECT_TRUE(button->add(file->phead));
    EXPECT_TRUE(button->get_action(1)->icon().isNull());
}

TEST_F(ListButtonTest, KeysAndFaceClicksReportNothing) {
    host.show();
    button->setFocus();
    wt::key(button, Qt::Key_Space);
    wt::key(button, Qt::Key_Return);
    EXPECT_FALSE(button->menu()->isVisible());
    EXPECT_TRUE(host.seen.empty());
    // Other GUI events from inside go on as copies.
    auto* inside = new QObject(button);
    // The event starts at a child of the button and has to pass the button to reach the host,
    // which sees the child as the sender and the false flag as 0.
    EXPECT_TRUE(yb_gWidget_send(inside, USER, yb_gWidget_arg(QStringLiteral("v"), false)));
    EXPECT_EQ(host.seen, (std::vector<wt::Seen>{wt::text(USER, inside, "v", 0)}));
}

TEST(ButtonBar, NamesAndSpacerPushesButtonsRight) {
    wt::Host page(QStringLiteral("P"));
    page.resize(400, 60);
    auto* right = new yb_gButtonBar(&page, QStringLiteral("N"));
    right->setGeometry(0, 0, 400, 30);
    EXPECT_EQ("P_N", right->objectName().toStdString());
    EXPECT_EQ(QSizePolicy::MinimumExpanding, right->sizePolicy().horizontalPolicy());
    EXPECT_EQ(QSize(14, 14), right->iconSize());
    // The spacer goes in before the buttons and takes up the free width, so whatever is added
    // after it ends up at the right edge.
    EXPECT_TRUE(right->add_spacer());
    auto* b1 = new yb_gToolButton(nullptr, QStringLiteral("b1"), QString(), QStringLiteral("one"));
    auto* b2 = new yb_gToolButton(nullptr, QStringLiteral("b2"), QString(), QStringLiteral("two"));
    EXPECT_TRUE(right->add_widget(b1));
    EXPECT_TRUE(right->add_widget(b2));
    EXPECT_EQ("P_N_spacer", right->findChild<yb_gLabel*>()->objectName().toStdString());

    auto* split = new yb_gButtonBar(&page, QStringLiteral("S"));
    split->setGeometry(0, 30, 400, 30);
    auto* left = new yb_gToolButton(nullptr, QStringLiteral("l"), QString(), QStringLiteral("l"));
    auto* far = new yb_gToolButton(nullptr, QStringLiteral("r"), QString(), QStringLiteral("r"));
    split->add_widget(left);
    split->add_spacer();
    split->add_widget(far);
    page.show();
    // The bars place their buttons when the pending layout events run; positions read before this
    // would not be the final ones.
    QCoreApplication::processEvents();

    // The bar is 400 wide, so x above 200 means the right half, and a right edge above 360 means
    // within 40 pixels of the end.
    EXPECT_GT(b1->x(), 200);
    EXPECT_LT(b1->x(), b2->x());
    EXPECT_GT(b2->geometry().right(), 360);
    EXPECT_LT(left->x(), 20);
    EXPECT_GT(far->geometry().right(), 360);
    EXPECT_EQ(nullptr, right->getParentPage());
}

}  // namespace
