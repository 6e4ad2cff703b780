// Buttons: clicks by mouse, Space and Return (on the press, each auto-repeat too), keys left to
// the parent, disabled buttons, sizes, the hover image, UTF-8 texts and host lookups.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QTest>
#include <QVBoxLayout>

#include "widgettest.h"
#include "yb_gAction.h"
#include "yb_gIconButton.h"
#include "yb_gPage.h"
#include "yb_gPushButton.h"
#include "yb_gToolBar.h"
#include "yb_gToolButton.h"

namespace {

// A host that also counts the key presses that reach it.
class KeyHost : public wt::Host {
public:
    // Qt offers a key event to the button first and passes it to the parent only if the button
    // ignores it, so a code recorded here is a key the button left alone. The order is that of
    // arrival.
    std::vector<int> keys;
    void keyPressEvent(QKeyEvent* e) override { keys.push_back(e->key()); }
};

// A tool button whose click handler a subclass replaced.
class Quiet : public yb_gToolButton {
public:
    using yb_gToolButton::yb_gToolButton;
    int clicks = 0;
    // Does not call the base handler, so a click ends in this counter and nothing is posted to the
    // host.
    void bclicked() override { ++clicks; }
};

// The 100 by 100 source is larger than the 32 by 32 asked for in the icon test: QIcon scales down
// but not up, and a smaller pixmap could leave the sampled pixel outside the image.
QIcon solid(Qt::GlobalColor c) {
    QPixmap p(100, 100);
    p.fill(c);
    return QIcon(p);
}

TEST(Button, ClicksByMouseSpaceAndReturnKeysGoOn) {
    KeyHost host;
    auto* layout = new QVBoxLayout(&host);
    auto* push = new yb_gPushButton(&host, "ok", "OK");
    auto* icon = new yb_gIconButton(&host, "icon", "I", solid(Qt::red), QIcon());
    auto* tool = new yb_gToolButton(&host, "tool", ":/images/kelno_close.png", "T");
    for (QWidget* w : {(QWidget*)push, (QWidget*)icon, (QWidget*)tool}) layout->addWidget(w);
    host.show();
    for (QAbstractButton* b :
         {(QAbstractButton*)push, (QAbstractButton*)icon, (QAbstractButton*)tool}) {
        // The three buttons share one host, so both records are emptied to count for this button
        // alone.
        host.seen.clear();
        host.keys.clear();
        QTest::mouseClick(b, Qt::LeftButton);
        QTest::keyClick(b, Qt::Key_Space);
        QTest::keyClick(b, Qt::Key_Return);
        wt::key(b, Qt::Key_Space, " ", true);  // two auto-repeats of a held Space
        wt::key(b, Qt::Key_Space, " ", true);
        // The keypad's Enter is a different key code from Return, and it goes on to the host
        // instead of clicking.
        QTest::keyClick(b, Qt::Key_Enter, Qt::KeypadModifier);
        QTest::keyClick(b, Qt::Key_Escape);
        QTest::keyClick(b, Qt::Key_Down);
        // Five reports: one from the mouse, one from Space, one from Return and two from the
        // repeats. The release that ends each keyClick adds none.
        EXPECT_EQ(host.seen, std::vector<wt::Seen>(5, wt::none(PUSHBUTTON_CK, b)))
            << b->objectName().toStdString();
        EXPECT_EQ(host.keys, (std::vector<int>{Qt::Key_Enter, Qt::Key_Escape, Qt::Key_Down}));
        // Clicking on the press must not leave the button drawn as held.
        EXPECT_FALSE(b->isDown());
        // Disabled: neither clicks nor keys.
        b->setEnabled(false);
        host.seen.clear();
        QTest::mouseClick(b, Qt::LeftButton);
        QTest::keyClick(b, Qt::Key_Space);
        EXPECT_TRUE(host.seen.empty());
    }
    // A subclass's click handler replaces the report.
    Quiet quiet(&host, "q", "", "Q");
    host.seen.clear();
    QTest::mouseClick(&quiet, Qt::LeftButton);
    EXPECT_EQ(quiet.clicks, 1);
    EXPECT_TRUE(host.seen.empty());
}

// A button with a slot of its own runs it on each click, by mouse or key, and posts nothing to
// the page's chain; a button without one still posts its clicks there.
TEST(Button, AButtonWithASlotOfItsOwnIsNotPostedToThePage) {
    wt::Host host;
    auto* layout = new QVBoxLayout(&host);
    auto* tool = new yb_gToolButton(&host, "tool", ":/images/kelno_close.png", "T");
    auto* push = new yb_gPushButton(&host, "push", "P");
    auto* icon = new yb_gIconButton(&host, "icon", "I", solid(Qt::red), QIcon());
    auto* posted = new yb_gToolButton(&host, "posted", ":/images/kelno_close.png", "X");
    auto* posted_icon = new yb_gIconButton(&host, "posted_icon", "J", solid(Qt::red), QIcon());
    for (QWidget* w : {(QWidget*)tool, (QWidget*)push, (QWidget*)icon, (QWidget*)posted,
                       (QWidget*)posted_icon})
        layout->addWidget(w);
    // The slots capture these by reference, so no click may come after this scope ends.
    int tool_clicks = 0, push_clicks = 0, icon_clicks = 0;
    tool->on_click(&host, [&tool_clicks] { ++tool_clicks; });
    push->on_click(&host, [&push_clicks] { ++push_clicks; });
    icon->on_click(&host, [&icon_clicks] { ++icon_clicks; });
    host.show();
    for (QAbstractButton* b : {(QAbstractButton*)tool, (QAbstractButton*)push,
                               (QAbstractButton*)icon, (QAbstractButton*)posted,
                               (QAbstractButton*)posted_icon}) {
        QTest::mouseClick(b, Qt::LeftButton);
        QTest::keyClick(b, Qt::Key_Space);
    }
    // One mouse click and one Space make two runs.
    EXPECT_EQ(tool_clicks, 2);
    EXPECT_EQ(push_clicks, 2);
    EXPECT_EQ(icon_clicks, 2);
    // Comparing the whole list also proves that the three buttons with slots posted nothing. The
    // order is that of the loop, two entries for each button.
    EXPECT_EQ(host.seen, (std::vector<wt::Seen>{wt::none(PUSHBUTTON_CK, posted),
                                                wt::none(PUSHBUTTON_CK, posted),
                                                wt::none(PUSHBUTTON_CK, posted_icon),
                                                wt::none(PUSHBUTTON_CK, posted_icon)}));

    // An action follows the same rule: its trigger runs its own slot, or is posted.
    host.seen.clear();
    auto* action = new yb_gAction(&host, "action", "A", QIcon());
    auto* posted_action = new yb_gAction(&host, "posted_action", "B", QIcon());
    int action_runs = 0;
    action->on_click(&host, [&action_runs] { ++action_runs; });
    action->trigger();
    posted_action->trigger();
    EXPECT_EQ(action_runs, 1);
    // A single entry for two triggers: the action with a slot left no report.
    EXPECT_EQ(host.seen, (std::vector<wt::Seen>{wt::none(ACTION_CK, posted_action)}));
}

TEST(Button, SizesTextsAndIcons) {
    wt::Host host;
    // Declared after the host, so destroyed before it; a parent destroyed first would delete this
    // stack object itself.
    yb_gPushButton push(&host, "ok", "");
    // With an empty text nothing but the minimum keeps the width up to 80.
    push.adjustSize();
    EXPECT_GE(push.width(), 80);
    EXPECT_EQ(push.minimumWidth(), 80);
    EXPECT_EQ(push.sizePolicy().horizontalPolicy(), QSizePolicy::MinimumExpanding);
    EXPECT_EQ(push.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    yb_gToolButton tool(&host, "tool", "", "");
    EXPECT_TRUE(tool.icon().isNull());
    // A plain QToolButton takes focus by Tab only; StrongFocus lets a click give it focus too.
    EXPECT_EQ(tool.focusPolicy(), Qt::StrongFocus);
    // UTF-8 everywhere: one character from two bytes.
    push.set_text_pchar("\xc3\xa9");
    tool.set_text_pchar("\xc3\xa9");
    // The two bytes decode to U+00E9; read as Latin-1 they would show as two characters.
    EXPECT_EQ(push.text(), QString::fromUtf8("\xc3\xa9"));
    EXPECT_EQ(tool.text(), QString::fromUtf8("\xc3\xa9"));
    // A null text clears the character set above.
    push.set_text_pchar(nullptr);
    EXPECT_EQ(push.text(), "");

    yb_gIconButton both(&host, "both", "B", solid(Qt::red), solid(Qt::blue));
    EXPECT_EQ(both.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(both.toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    // Qt styles draw the Active pixmap under the mouse only for auto-raise buttons, so the hover
    // image depends on this.
    EXPECT_TRUE(both.autoRaise());
    const QSize s(32, 32);
    EXPECT_EQ(both.icon().pixmap(s, QIcon::Normal).toImage().pixelColor(16, 16), QColor(Qt::red));
    // Without a pixmap of its own for Active, QIcon would fall back on the normal one and this
    // pixel would not be blue.
    EXPECT_EQ(both.icon().pixmap(s, QIcon::Active).toImage().pixelColor(16, 16), QColor(Qt::blue));
    // A hover image alone gives no icon: the blue one is dropped when the normal one is null.
    yb_gIconButton none(&host, "none", "N", QIcon(), solid(Qt::blue));
    EXPECT_TRUE(none.icon().isNull());
}

TEST(Button, HostLookups) {
    yb_gPage page;
    yb_gToolBar bar(&page, "bar");
    yb_gPushButton push(&bar, "p", "P");
    yb_gIconButton icon(&bar, "i", "I", QIcon(), QIcon());
    yb_gToolButton tool(&bar, "t", "", "T");
    // The name joins the parent's and the button's own, each after an underscore.
    EXPECT_EQ(push.objectName(), "_bar_p");
    // The push button answers with its direct parent, the bar, while the other two look past the
    // bar to the page.
    EXPECT_EQ(push.getParentPage(), &bar);
    EXPECT_EQ(icon.getParentPage(), &page);
    EXPECT_EQ(tool.getParentPage(), &page);
    // Having no parent is allowed, and the lookup then gives null.
    yb_gPushButton alone(nullptr, "a", "A");
    EXPECT_EQ(alone.getParentPage(), nullptr);
}

}  // namespace
