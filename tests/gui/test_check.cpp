// Check box, radio buttons and group box: user and programmatic reports, exclusivity order,
// enable meaning the check state, and the group box handing its focus on.
#include <gtest/gtest.h>

#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTest>
#include <QVBoxLayout>

#include "widgettest.h"
#include "yb_gCheckBox.h"
#include "yb_gGroupBox.h"
#include "yb_gLineEdit.h"
#include "yb_gPage.h"
#include "yb_gRadioButton.h"

namespace {

using wt::flag;

class yb_gDockWidget : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
};

// Clicks the indicator of a check or radio button (a click elsewhere on it is no click).
void click_indicator(QAbstractButton* b) {
    QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, QPoint(8, b->height() / 2));
}

class Checks : public ::testing::Test {
public:
    void SetUp() override {
        auto* layout = new QVBoxLayout(&host);
        for (QWidget* w : {(QWidget*)cb, (QWidget*)a, (QWidget*)b}) layout->addWidget(w);
        host.show();
    }
    wt::Host host;
    yb_gCheckBox* cb = new yb_gCheckBox(&host, "cb", "Check");
    yb_gRadioButton* a = new yb_gRadioButton(&host, "a", "A");
    yb_gRadioButton* b = new yb_gRadioButton(&host, "b", "B");
};

TEST_F(Checks, CheckBoxUserAndProgram) {
    int foreign = 0;
    QObject::connect(cb, &QCheckBox::stateChanged, &host, [&] { ++foreign; });
    click_indicator(cb);
    cb->enable(true);  // already checked: reported all the same
    cb->enable(false);
    cb->setTristate(true);
    cb->setCheckState(Qt::PartiallyChecked);  // not through a setter: the user path
    click_indicator(cb);
    EXPECT_EQ(foreign, 1);
    EXPECT_EQ(host.seen, (std::vector<wt::Seen>{
                             flag(CHECKBOX_CS, cb, true, 1),
                             flag(CHECKBOX_CS, cb, true, 0),
                             flag(CHECKBOX_CS, cb, false, 0),
                             flag(CHECKBOX_CS, cb, true, 1),  // partially checked counts
                             flag(CHECKBOX_CS, cb, true, 1),
                         }));
    EXPECT_TRUE(cb->is_enabled());
    EXPECT_TRUE(cb->isEnabled());
}

TEST_F(Checks, RadiosReportInExclusivityOrder) {
    click_indicator(a);
    host.seen.clear();
    click_indicator(b);  // the user: A loses, then B gains
    EXPECT_EQ(host.seen,
              (std::vector<wt::Seen>{flag(RADIO_CS, a, false, 1), flag(RADIO_CS, b, true, 1)}));
    host.seen.clear();
    a->enable(true);  // the program: B's own signal reports the loss as the user path does
    EXPECT_EQ(host.seen,
              (std::vector<wt::Seen>{flag(RADIO_CS, b, false, 1), flag(RADIO_CS, a, true, 0)}));
    host.seen.clear();
    a->enable(false);  // Qt keeps the checked radio of the group checked, and so does the report
    EXPECT_TRUE(a->isChecked());
    EXPECT_TRUE(a->is_enabled());
    EXPECT_EQ(host.seen, (std::vector<wt::Seen>{flag(RADIO_CS, a, true, 0)}));
}

TEST_F(Checks, GroupBoxEnableMeansTheCheckOnlyOnceCheckable) {
    yb_gGroupBox flat(&host, "flat");
    yb_gGroupBox titled(&host, "titled", "Title");
    EXPECT_TRUE(flat.isFlat());
    EXPECT_FALSE(titled.isFlat());
    EXPECT_FALSE(titled.isCheckable());
    titled.enable(false);  // not checkable: the widget's enabled state, no report
    EXPECT_FALSE(titled.isEnabled());
    EXPECT_FALSE(titled.is_enabled());
    titled.enable(true);
    EXPECT_TRUE(host.seen.empty());

    titled.setCheckable(true);
    titled.show();
    titled.enable(false);
    EXPECT_FALSE(titled.isChecked());
    EXPECT_TRUE(titled.isEnabled());
    // A click on the title's check box.
    QStyleOptionGroupBox opt;
    opt.initFrom(&titled);
    opt.text = titled.title();
    opt.subControls = QStyle::SC_GroupBoxCheckBox | QStyle::SC_GroupBoxLabel;
    opt.features = QStyleOptionFrame::None;
    const QRect box = titled.style()->subControlRect(QStyle::CC_GroupBox, &opt,
                                                     QStyle::SC_GroupBoxCheckBox, &titled);
    QTest::mouseClick(&titled, Qt::LeftButton, Qt::NoModifier, box.center());
    EXPECT_EQ(host.seen, (std::vector<wt::Seen>{flag(GROUPBOX_CK, &titled, false, 0),
                                                flag(GROUPBOX_CK, &titled, true, 1)}));
}

TEST(CheckFocus, GroupBoxHandsItsFocusOnAndHostsAreNearest) {
    yb_gPage page;
    auto* layout = new QVBoxLayout(&page);
    auto* gb = new yb_gGroupBox(&page, "gb", "G");
    auto* inside = new yb_gLineEdit(gb, "in", 1);
    (new QVBoxLayout(gb))->addWidget(inside);
    layout->addWidget(gb);
    page.show();
    QApplication::setActiveWindow(&page);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    gb->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(QApplication::focusWidget(), inside);

    yb_gDockWidget dock(&page);
    yb_gCheckBox in_dock(&dock, "c", "C");
    yb_gRadioButton on_page(&page, "r", "R");
    EXPECT_EQ(in_dock.getParentPage(), &dock);
    EXPECT_EQ(on_page.getParentPage(), &page);
    EXPECT_EQ(gb->getParentPage(), &page);
}

}  // namespace

#include "test_check.moc"
