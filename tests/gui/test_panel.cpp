// Panels: the frame tree and its names, where add_widget puts a widget, remove_all, the close
// report and GUI events passing through to the page.
#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QLineEdit>
#include <QLabel>
#include <QPointer>
#include <QTest>

#include <string>
#include <vector>

#include "widgettest.h"
#include "yb_gFrame.h"
#include "yb_gPanel.h"
#include "yb_gPanelClose.h"
#include "yb_gPushButton.h"
#include "yb_gToolButton.h"
#include "yb_gWidget.h"

namespace {

// Builds panels under a recording host page and checks them from outside, by object names, the
// order of widgets and the events the page receives. column() turns the layout of upframe into a
// list of object names, with "(layout)" for an item that holds no widget, so a whole order
// compares in one step; label() makes the named widgets that feed it. Events land in the page's
// seen list in the order they arrive, so the position of an entry there is part of what is tested.
std::vector<std::string> column(yb_gPanel& p) {
    std::vector<std::string> out;
    QLayout* c = p.upframe->layout();
    for (int i = 0; i < c->count(); ++i) {
        QLayoutItem* item = c->itemAt(i);
        out.push_back(item->widget() ? item->widget()->objectName().toStdString() : "(layout)");
    }
    return out;
}

// The label has no parent yet: add_widget gives it upframe as parent, and from then on the frame
// owns it. The object name has to be set because column() reports names, not texts.
QLabel* label(const char* name) {
    auto* l = new QLabel(QString::fromLatin1(name));
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

using V = std::vector<std::string>;

TEST(Panel, TreeNamesAndLooks) {
    wt::Host page(QStringLiteral("G"));
    yb_gPanel framed(&page, QStringLiteral("P"), true);
    yb_gPanel plain(&page, QStringLiteral("Q"), false);
    EXPECT_EQ("G_P", framed.objectName().toStdString());
    EXPECT_EQ("G_P__int_upframe", framed.upframe->objectName().toStdString());
    // The subframe takes its prefix from the page, G, and not from the panel, unlike the upframe
    // just above; P does not appear in it.
    EXPECT_EQ("G__int_subframe", framed.subframe->objectName().toStdString());
    EXPECT_EQ(framed.subframe, framed.widget());
    // The nesting is panel, subframe, upframe: the scroll area's widget is the subframe, and the
    // column of added widgets sits one level further in.
    EXPECT_EQ(framed.subframe, framed.upframe->parentWidget());
    EXPECT_EQ(framed.upframe, framed.focusProxy());
    EXPECT_TRUE(framed.widgetResizable());
    EXPECT_EQ(QFrame::StyledPanel, framed.frameShape());
    EXPECT_EQ(QFrame::NoFrame, plain.frameShape());
    EXPECT_EQ("yb_gPanel {margin : 0px; background-color: #e4e4e4; background-image: "
              "url(:/images/kelno_panel.png); background-position: bottom right; "
              "background-repeat: repeat;}",
              framed.styleSheet().toStdString());
    // The leading dot limits the rule to yb_gFrame itself, so subclasses and the widgets inside
    // the frame do not take it.
    const std::string frame_style =
        ".yb_gFrame {margin: 0px; border: 0px solid white; background-color: transparent;}";
    EXPECT_EQ(frame_style, framed.upframe->styleSheet().toStdString());
    EXPECT_EQ(frame_style, framed.subframe->styleSheet().toStdString());

    yb_gPanel orphan(nullptr, QStringLiteral("O"), false);
    // Without a page the name loses both the page's name and the joining underscore:
    // G__int_subframe becomes _int_subframe.
    EXPECT_EQ("_int_subframe", orphan.subframe->objectName().toStdString());
    EXPECT_TRUE(orphan.close());  // nobody to tell
}

TEST(Panel, AddWidgetPositionsAndRemoveAll) {
    wt::Host page;
    yb_gPanel panel(&page, QStringLiteral("panel"), false);
    QLabel* a = label("a");
    panel.add_widget(a, 0, nullptr);
    panel.add_widget(label("c"), 0, nullptr);
    // The third argument is the widget to insert after. With a and c in the column, b goes to
    // index 1 and c moves to 2; a null there appends.
    panel.add_widget(label("b"), 0, a);
    EXPECT_EQ(V({"a", "b", "c"}), column(panel));
    panel.add_widget(label("d"), 0, panel.findChild<QLabel*>("c"));  // after the last: appended
    EXPECT_EQ(V({"a", "b", "c", "d"}), column(panel));
    EXPECT_EQ(panel.upframe, a->parentWidget());
    // The alignment belongs to the layout item and not to the label, so it is read through itemAt.
    EXPECT_EQ(Qt::AlignHCenter, panel.upframe->layout()->itemAt(0)->alignment());

    // A widget that a layout of the column arranges is no item of the column: top.
    auto* row = new QHBoxLayout;
    QLabel* inner = label("inner");
    panel.add_layout(row);
    // As row is already part of the column, this makes inner a child of upframe, though the
    // column's own layout holds only row. That is the case the next insertion needs.
    row->addWidget(inner);
    panel.add_widget(label("top"), 0, inner);
    EXPECT_EQ(V({"top", "a", "b", "c", "d", "(layout)"}), column(panel));

    // A QPointer turns null when its object is destroyed. No event loop runs before the checks, so
    // a null here means remove_all deleted the label at once.
    QPointer<QLabel> gone = a;
    QPointer<QLabel> kept = inner;
    panel.remove_all();
    EXPECT_EQ(V(), column(panel));
    EXPECT_TRUE(gone.isNull());
    EXPECT_FALSE(kept.isNull());  // arranged by a layout, not the column's own
    panel.remove_all();           // on an empty column
    EXPECT_TRUE(page.seen.empty());
}

TEST(Panel, CloseReportsAndGuiEventsPassThrough) {
    wt::Host page;
    yb_gPanel panel(&page, QStringLiteral("panel"), false);
    auto* inside = new QWidget;
    inside->setObjectName(QStringLiteral("inside"));
    panel.add_widget(inside, 0, nullptr);
    EXPECT_TRUE(panel.close());
    EXPECT_TRUE(yb_gWidget_send(inside, PUSHBUTTON_CK));
    // Each event names its original sender, the panel or the widget inside it, although both reach
    // the page by way of the panel.
    EXPECT_EQ(page.seen, (std::vector<wt::Seen>{{PANEL_CLOSE, &panel, 2, 1, "false"},
                                                 wt::none(PUSHBUTTON_CK, inside)}));

    // Sent straight to the panel, so the return value is the panel's own answer. That answer and
    // the accepted flag are separate results, and a caller that reads one learns nothing of the
    // other.
    yb_gEvent e(YB_GEVENT_GUI, nullptr, nullptr, USER);
    EXPECT_TRUE(QApplication::sendEvent(&panel, &e));  // answered, not accepted
    EXPECT_FALSE(e.isAccepted());
    EXPECT_FALSE(panel.isHidden() && panel.isVisible());
}

TEST(Panel, CloseButtonReportsPanelCloseThenTravelsOn) {
    wt::Host page(QStringLiteral("G"));
    auto* panel = new yb_gPanelClose(&page, QStringLiteral("P"), true);
    auto* ok = new yb_gPushButton(nullptr, QStringLiteral("ok"), QStringLiteral("OK"));
    panel->add_widget(ok, 0, nullptr);
    // isVisible at the end can hold only if the page itself is on screen.
    page.show();
    EXPECT_EQ("G_P__int_close", panel->closebutton->objectName().toStdString());
    EXPECT_EQ(panel->subframe, panel->closebutton->parentWidget());
    // The close button is an item of sublayout, beside the column's frame, so it is not among the
    // items that column() lists.
    EXPECT_EQ(0, panel->sublayout->indexOf(panel->closebutton));
    EXPECT_EQ(QSize(12, 12), panel->closebutton->iconSize());
    EXPECT_EQ(".yb_gFrame {margin-left:2px; margin-top:0px; margin-right:2px; margin-bottom:2px; }",
              panel->upframe->styleSheet().toStdString());

    QTest::mouseClick(panel->closebutton, Qt::LeftButton);
    QTest::mouseClick(ok, Qt::LeftButton);  // any other button only passes through
    EXPECT_EQ(page.seen, (std::vector<wt::Seen>{{PANEL_CLOSE, panel, 2, 1, "false"},
                                                 wt::none(PUSHBUTTON_CK, panel->closebutton),
                                                 wt::none(PUSHBUTTON_CK, ok)}));
    // The click only reports: taking the panel away is left to the page.
    EXPECT_TRUE(panel->isVisible());
}

TEST(Panel, SizeHintFollowsTheContentWidth) {
    wt::Host page;
    yb_gPanel panel(&page, QStringLiteral("panel"), false);
    auto* wide = new QWidget;
    wide->setMinimumSize(700, 20);
    // Measured while the column is empty, so that the later check against 700 shows the width came
    // from the added widget.
    const int before = panel.sizeHint().width();
    panel.add_widget(new QLineEdit, 0, nullptr);  // the page's focus lands there
    page.show();
    panel.add_widget(wide, 0, nullptr);
    QCoreApplication::processEvents();  // a widget added to a shown panel is shown queued
    EXPECT_GE(panel.sizeHint().width(), 700);
    EXPECT_LT(before, 700);
    EXPECT_EQ(panel.sizeHint(), panel.minimumSizeHint());
}

}  // namespace
