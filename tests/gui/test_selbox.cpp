// The selection box: its tree and names, the four-level history (widget, button bar, tool-bar
// state, bar area as really visible), levels whose widget is gone, and the bar additions.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QToolButton>

#include <memory>
#include <vector>

#include "widgettest.h"
#include "yb_gButtonBar.h"
#include "yb_gScrollArea.h"
#include "yb_gSelBox.h"
#include "yb_gToolBar.h"
#include "yb_gToolButton.h"

namespace {

// Puts labels into a selection box one after another and steps back, checking which label, button
// bar and bar states return. set_central_widget saves the level on show and brings in another
// button bar; set_previous_widget takes the latest saved level whose widget still exists, and
// answers false when there is none. Every test gets its own box under a host page and six labels,
// A to F, in w. A label the box has taken has a parent and is left to it; TearDown deletes the
// rest, so a test that deletes a label itself must also erase it from w.
struct SelBoxTest : ::testing::Test {
    wt::Host page{QStringLiteral("page")};
    // The box is a child of page, which therefore has to be declared, and so constructed, first.
    yb_gSelBox* box = new yb_gSelBox(&page, QStringLiteral("B"));
    std::vector<QLabel*> w;  // A, B, C, ...
    void SetUp() override {
        for (char c = 'A'; c <= 'F'; ++c) {
            auto* l = new QLabel(QString(QChar(c)));
            l->setObjectName(QString(QChar(c)));
            w.push_back(l);
        }
    }
    void TearDown() override {
        for (QLabel* l : w)
            if (!l->parent()) delete l;
    }
    QString shown() const { return box->central ? box->central->objectName() : QStringLiteral("-"); }
};

TEST_F(SelBoxTest, TreeNamesAndStyles) {
    EXPECT_EQ("page_B", box->objectName().toStdString());
    EXPECT_EQ("_widget_base_internal_toolbar", box->toolbar->objectName().toStdString());
    EXPECT_EQ("_widget_base_internal_scrollarea", box->scrollarea->objectName().toStdString());
    EXPECT_EQ("_widget_base_internal_buttonbar", box->buttonbar->objectName().toStdString());
    EXPECT_EQ(box->inner, box->scrollarea->widget());
    EXPECT_TRUE(box->barstack->isHidden());
    EXPECT_EQ(".yb_gScrollArea { background-color: palette(Base); border-left: 1px outset "
              "palette(higlight);border-right: 1px outset palette(higlight);}",
              box->scrollarea->styleSheet().toStdString());
    EXPECT_EQ(".QWidget { background-color: transparent; border: 0x solid paletter(window)}",
              box->inner->styleSheet().toStdString());
    EXPECT_EQ(QSize(0, 0), box->used_size());

    box->set_central_widget(w[0]);
    box->set_central_widget(w[1]);
    // The bar in use is no longer the one the box was built with: later bars are named after the
    // box, the first one is not.
    EXPECT_EQ("page_B_internal_buttonbar", box->buttonbar->objectName().toStdString());
    // The replaced label stays a child of inner, hidden, ready for the way back.
    EXPECT_EQ(box->inner, w[0]->parentWidget());
}

TEST_F(SelBoxTest, FourLevelsBack) {
    // Six labels mean five saves, A to E, but only four levels are kept, so the oldest, A, falls
    // out and the way back ends at B.
    for (QLabel* l : w) ASSERT_TRUE(box->set_central_widget(l));
    EXPECT_EQ("F", shown());
    for (const char* expected : {"E", "D", "C", "B"}) {
        ASSERT_TRUE(box->set_previous_widget());
        EXPECT_EQ(expected, shown());
        // The page is never shown in this test, so isVisible would be false throughout;
        // isVisibleTo asks whether the label would show if the box did.
        EXPECT_TRUE(box->central->isVisibleTo(box));
    }
    EXPECT_FALSE(box->set_previous_widget());  // A was dropped
    EXPECT_EQ("B", shown());
    EXPECT_TRUE(w[0]->isHidden());

    // The widget already shown: no level saved, no new bar.
    yb_gButtonBar* bar = box->buttonbar;
    EXPECT_TRUE(box->set_central_widget(w[1]));
    EXPECT_EQ(bar, box->buttonbar);
    EXPECT_FALSE(box->set_previous_widget());
    EXPECT_TRUE(box->set_central_widget(nullptr));
}

TEST_F(SelBoxTest, BackRestoresBarsAndStates) {
    // The bar area is saved as really visible, so the page must be on screen before the first
    // level is saved.
    page.show();
    box->set_central_widget(w[0]);
    auto* ok = new yb_gToolButton(nullptr, QStringLiteral("ok"), QString(), QStringLiteral("OK"));
    auto* hidden = new yb_gToolButton(nullptr, QStringLiteral("h"), QString(), QStringLiteral("H"));
    auto* plain = new QToolButton;
    box->buttonbar_clear();
    box->buttonbar_add_spacer();
    // The second argument decides whether the button is shown: ok appears, while hidden is added
    // to the bar but stays out of sight.
    EXPECT_TRUE(box->buttonbar_add_widget(ok, true));
    EXPECT_TRUE(box->buttonbar_add_widget(hidden, false));
    EXPECT_TRUE(box->buttonbar_add_widget(plain, true));
    EXPECT_FALSE(box->buttonbar_add_widget(nullptr, true));
    box->buttonbar_show(true);
    // A's level now has a disabled tool bar and a visible bar area. B gets the opposite of both
    // below, so that a state not restored would show.
    box->toolbar_enable(false);
    yb_gButtonBar* first = box->buttonbar;
    EXPECT_EQ(Qt::ToolButtonTextBesideIcon, ok->toolButtonStyle());
    EXPECT_EQ(Qt::ToolButtonTextBesideIcon, plain->toolButtonStyle());
    EXPECT_FALSE(ok->autoRaise());
    EXPECT_TRUE(ok->isVisible());
    EXPECT_FALSE(hidden->isVisible());

    // A, then B, then A again: two levels.
    box->set_central_widget(w[1]);
    EXPECT_NE(first, box->buttonbar);
    EXPECT_TRUE(box->buttonbar->actions().isEmpty());  // an empty bar until the page fills it
    box->toolbar_enable(true);
    box->buttonbar_show(false);
    // A returns as a new level on top of B; the earlier A, with its own bar, stays saved
    // underneath.
    box->set_central_widget(w[0]);
    ASSERT_TRUE(box->set_previous_widget());
    EXPECT_EQ("B", shown());
    EXPECT_TRUE(box->toolbar->isEnabled());
    EXPECT_TRUE(box->barstack->isHidden());
    ASSERT_TRUE(box->set_previous_widget());
    EXPECT_EQ("A", shown());
    // The very same bar object comes back, with its buttons still in it, and the stack must show
    // it too.
    EXPECT_EQ(first, box->buttonbar);
    EXPECT_EQ(first, box->barstack->currentWidget());
    EXPECT_FALSE(box->toolbar->isEnabled());
    EXPECT_TRUE(box->barstack->isVisible());
    EXPECT_TRUE(ok->isVisible());
    EXPECT_FALSE(box->set_previous_widget());
}

TEST_F(SelBoxTest, LevelSavedOffScreenHidesTheBarAreaOnReturn) {
    box->set_central_widget(w[0]);
    box->buttonbar_show(true);  // asked for, but the box is not on screen yet
    // Saves A's level with the bar area not visible, because the page is not on screen, whatever
    // buttonbar_show asked for.
    box->set_central_widget(w[1]);
    page.show();
    // Shows the area for B, so that its disappearance on the way back can only come from A's saved
    // state.
    box->buttonbar_show(true);
    EXPECT_TRUE(box->barstack->isVisible());
    ASSERT_TRUE(box->set_previous_widget());
    EXPECT_EQ("A", shown());
    EXPECT_FALSE(box->barstack->isVisible());
}

TEST_F(SelBoxTest, DestroyedWidgetsAreSkipped) {
    box->set_central_widget(w[0]);
    box->set_central_widget(w[1]);
    box->set_central_widget(w[2]);
    QPointer<QLabel> b = w[1];
    delete w[1];
    ASSERT_TRUE(b.isNull());
    // A and B are saved and C is shown. B is gone, so one step back passes over it and lands on A.
    ASSERT_TRUE(box->set_previous_widget());
    EXPECT_EQ("A", shown());
    EXPECT_FALSE(box->set_previous_widget());
    // Keeps TearDown away from the deleted label. The later ones move down by one, so w[2] is D
    // from here on.
    w.erase(w.begin() + 1);

    // Only dead levels left: nothing changes.
    box->set_central_widget(w[2]);
    delete w[0];
    w.erase(w.begin());
    // The only saved level was A, deleted just above. The call fails and D stays.
    EXPECT_FALSE(box->set_previous_widget());
    EXPECT_EQ("D", shown());
}

TEST_F(SelBoxTest, ToolBarAdditions) {
    auto* tb = new yb_gToolButton(nullptr, QStringLiteral("t"), QString(), QStringLiteral("T"));
    auto* plain = new QToolButton;
    EXPECT_NE(nullptr, box->toolbar_add_widget(tb));
    EXPECT_NE(nullptr, box->toolbar_add_widget(plain));
    EXPECT_EQ(nullptr, box->toolbar_add_widget(nullptr));
    EXPECT_EQ(Qt::ToolButtonTextBesideIcon, tb->toolButtonStyle());
    // Unlike the button bar, which puts text beside the icon on both kinds of button, the tool bar
    // leaves a plain QToolButton with its icon only. The font size is set on both.
    EXPECT_EQ(Qt::ToolButtonIconOnly, plain->toolButtonStyle());
    EXPECT_EQ(9, tb->font().pointSize());
    EXPECT_EQ(9, plain->font().pointSize());
    EXPECT_TRUE(box->toolbar_add_separator());
    // Two widgets and the separator: the refused null left no action behind.
    EXPECT_EQ(3, box->toolbar->actions().size());
    page.show();
    box->toolbar_show(false);
    EXPECT_FALSE(box->toolbar->isVisible());
    box->set_central_widget(w[0]);
    // used_size follows the central widget; with none it is 0 by 0.
    EXPECT_EQ(w[0]->size(), box->used_size());
}

}  // namespace
