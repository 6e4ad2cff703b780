// Actions and tool bars: every trigger reported, and a bar emptied without deleting anything.
#include <gtest/gtest.h>

#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include "widgettest.h"
#include "yb_gAction.h"
#include "yb_gPage.h"
#include "yb_gToolBar.h"
#include "yb_gToolButton.h"

namespace {

// Exercises an action and a tool bar on live widgets. The action test compares the reports
// recorded by its host with an expected list; the bar test nests page, dock and bar, shows them,
// empties the bar and then checks what survived. The page has to be on screen before the clear,
// since the visibility checks mean nothing on a hidden window.
class yb_gDockWidget : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
};

TEST(Action, EveryTriggerIsReported) {
    wt::Host host;
    yb_gAction act(&host, "act", "Act", QIcon(":/images/kelno_file.png"));
    EXPECT_EQ(act.objectName(), "p_act");
    EXPECT_TRUE(act.isIconVisibleInMenu());
    QMenu menu(&host);
    menu.addAction(&act);
    act.trigger();
    act.activate(QAction::Trigger);
    act.enable(false);
    act.trigger();  // disabled: nothing
    // trigger() and activate() give one report each and the disabled trigger none, so the list
    // holds exactly two equal entries.
    EXPECT_EQ(host.seen, std::vector<wt::Seen>(2, wt::none(ACTION_CK, &act)));
    yb_gAction alone(nullptr, "a", "A", QIcon());
    EXPECT_EQ(alone.objectName(), "a");
    alone.trigger();
}

TEST(ToolBar, ClearHidesKeepsChildrenAndSparesItsOwn) {
    yb_gPage page;
    yb_gDockWidget dock(&page);
    auto* bar = new yb_gToolBar(&dock, "tb");
    EXPECT_EQ(bar->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
    EXPECT_EQ(bar->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(bar->getParentPage(), &page);
    // A QPointer turns null when its widget is deleted, so the checks after clear() can detect
    // that without touching freed memory.
    QPointer<QWidget> b1 = new yb_gToolButton(bar, "b1", "", "One");
    QPointer<QWidget> b2 = new yb_gToolButton(bar, "b2", "", "Two");
    QPointer<QWidget> spacer = new QWidget(bar);
    spacer->setObjectName("spacer");
    bar->addWidget(b1);
    bar->addWidget(spacer);
    bar->addWidget(b2);
    yb_gAction act(&page, "act", "Act", QIcon());
    bar->addAction(&act);
    (new QVBoxLayout(&page))->addWidget(&dock);
    (new QVBoxLayout(&dock))->addWidget(bar);
    page.resize(400, 200);  // the bar takes the width it is given, none by itself
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    // Qt's own extension button is also a child of the bar; its state is noted first because
    // clear() must leave it alone.
    QWidget* own = bar->findChild<QWidget*>("qt_toolbar_ext_button");
    ASSERT_NE(own, nullptr);
    const bool own_visible = own->isVisible();
    ASSERT_TRUE(b1->isVisible() && spacer->isVisible());

    bar->clear();
    QTest::qWait(0);
    for (const QPointer<QWidget>& w : {b1, b2, spacer}) {
        ASSERT_FALSE(w.isNull());
        EXPECT_EQ(w->parent(), bar) << w->objectName().toStdString();
        EXPECT_FALSE(w->isVisible());
    }
    EXPECT_TRUE(bar->actions().isEmpty());
    EXPECT_EQ(act.parent(), &page);
    EXPECT_EQ(own->isVisible(), own_visible);
    yb_gToolBar lone(nullptr, "x");
    EXPECT_EQ(lone.objectName(), "x");
}

}  // namespace

#include "test_toolbar.moc"
