// The dock widget in a main window: hidden until something is lent, the modes, a second
// caller replacing the first, the default widget after unset_widget, a floating dock docked
// back, a widget lent twice, the close button, and the events of a lent widget relayed to the
// caller (or, without one, left to the window).
#include <gtest/gtest.h>

#include <QLayout>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>

#include <vector>

#include "guitest.h"
#include "yb_gDockWidget.h"
#include "yb_gEvent.h"
#include "yb_gWidget.h"

namespace {

// A button that reports its clicks as a wrapper does and remembers whether one was accepted.
class ReportingButton : public QPushButton {
public:
    explicit ReportingButton(QWidget* parent) : QPushButton(QStringLiteral("b"), parent) {
        connect(this, &QPushButton::clicked, this,
                [this] { accepted.push_back(yb_gWidget_send(this, PUSHBUTTON_CK)); });
    }
    std::vector<bool> accepted;
};

// The window: records the GUI events that reach it.
class Window : public QMainWindow {
public:
    gt::Recorder seen;
    bool event(QEvent* e) override {
        if (e->type() == YB_GEVENT_TYPE) return seen.event(e);
        return QMainWindow::event(e);
    }
};

class Dock : public testing::Test {
protected:
    Dock() {
        window.setObjectName(QStringLiteral("win"));
        window.setCentralWidget(new QWidget(&window));
        dock = new yb_gDockWidget(&window, QStringLiteral("dock"), QString());
        window.addDockWidget(Qt::RightDockWidgetArea, dock);
        for (QWidget** w : {&w1, &w2, &fallback}) *w = new QWidget(&window);
        b1 = new ReportingButton(w1);
        b2 = new ReportingButton(w2);
        window.resize(600, 400);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    int in_layout(QWidget* w) const {
        QLayout* l = dock->widget()->layout();
        int n = 0;
        for (int i = 0; i < l->count(); ++i) n += l->itemAt(i)->widget() == w;
        return n;
    }

    Window window;
    yb_gDockWidget* dock;
    QWidget* w1;
    QWidget* w2;
    QWidget* fallback;
    ReportingButton* b1;
    ReportingButton* b2;
    gt::Recorder c1, c2;
};

TEST_F(Dock, HiddenUntilSomethingIsLent) {
    EXPECT_EQ("win_dock", dock->objectName().toStdString());
    EXPECT_TRUE(dock->isHidden());
    dock->show();
    EXPECT_TRUE(dock->isHidden());
    EXPECT_EQ(QSize(200, 0), dock->minimumSizeHint());
    w1->setMinimumWidth(320);
    ASSERT_TRUE(dock->set_widget(&c1, w1, 2));
    EXPECT_TRUE(dock->isVisible());
    EXPECT_GE(dock->minimumSizeHint().width(), 320);
    EXPECT_EQ(dock->sizeHint().width(), dock->minimumSizeHint().width());
    EXPECT_EQ(0, dock->minimumSizeHint().height());
    EXPECT_FALSE(dock->set_widget(nullptr, w2, 2));
    EXPECT_FALSE(dock->set_widget(&c2, nullptr, 2));
    EXPECT_FALSE(dock->set_widget_default(nullptr));
    EXPECT_EQ(nullptr, dock->getParentPage());  // a caller that is no page
}

TEST_F(Dock, Modes) {
    struct Mode {
        int mode;
        QSizePolicy::Policy horizontal;
        QDockWidget::DockWidgetFeatures features;
    } modes[] = {
        {1, QSizePolicy::Fixed, QDockWidget::NoDockWidgetFeatures},
        {2, QSizePolicy::MinimumExpanding, QDockWidget::DockWidgetClosable},
        {3, QSizePolicy::MinimumExpanding,
         QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
             QDockWidget::DockWidgetFloatable},
    };
    for (const Mode& m : modes) {
        ASSERT_TRUE(dock->set_widget(&c1, w1, m.mode)) << m.mode;
        EXPECT_EQ(m.horizontal, dock->sizePolicy().horizontalPolicy()) << m.mode;
        EXPECT_EQ(QSizePolicy::MinimumExpanding, dock->sizePolicy().verticalPolicy()) << m.mode;
        EXPECT_EQ(m.features, dock->features()) << m.mode;
        EXPECT_EQ(w1, dock->focusProxy());
    }
    // Mode 0: refused, yet the widget is current and shown and the caller set.
    EXPECT_FALSE(dock->set_mode(0));
    EXPECT_FALSE(dock->set_widget(&c2, w2, 0));
    EXPECT_EQ(modes[2].features, dock->features());
    EXPECT_FALSE(w2->isHidden());
    EXPECT_TRUE(w1->isHidden());
    b2->click();
    EXPECT_EQ(1u, c2.events.size());
    EXPECT_TRUE(c1.events.empty());
}

TEST_F(Dock, ASecondCallerReplacesTheFirst) {
    ASSERT_TRUE(dock->set_widget(&c1, w1, 2));
    b1->click();
    ASSERT_TRUE(dock->set_widget(&c2, w2, 2));
    EXPECT_TRUE(w1->isHidden());
    EXPECT_TRUE(w2->isVisible());
    b2->click();
    b1->click();  // a hidden widget's control still reports, to the dock's caller
    ASSERT_EQ(1u, c1.events.size());
    ASSERT_EQ(2u, c2.events.size());
    EXPECT_EQ(b2, c2.events[0].sender);
    EXPECT_EQ(PUSHBUTTON_CK, c2.events[0].code);
    EXPECT_EQ((std::vector<bool>{true, true}), b1->accepted);
    EXPECT_TRUE(window.seen.events.empty());
}

TEST_F(Dock, EmptiedDockShowsTheDefaultInModeOne) {
    ASSERT_TRUE(dock->set_widget_default(fallback));
    EXPECT_TRUE(fallback->isHidden());
    ASSERT_TRUE(dock->use_widget_default(true));
    ASSERT_TRUE(dock->set_widget(&c1, w1, 3));
    EXPECT_TRUE(fallback->isHidden());
    dock->setFloating(true);
    ASSERT_TRUE(dock->unset_widget());
    EXPECT_FALSE(dock->isFloating());
    EXPECT_TRUE(dock->isVisible());
    EXPECT_TRUE(fallback->isVisible());
    EXPECT_TRUE(w1->isHidden());
    EXPECT_EQ(QDockWidget::NoDockWidgetFeatures, dock->features());
    EXPECT_EQ(QSizePolicy::Fixed, dock->sizePolicy().horizontalPolicy());
    EXPECT_EQ(Qt::NoFocus, dock->focusPolicy());
    // The caller is forgotten: events go on to the window.
    b1->click();
    EXPECT_TRUE(c1.events.empty());
    ASSERT_EQ(1u, window.seen.events.size());
    EXPECT_EQ(b1, window.seen.events[0].sender);
    // Hidden and shown again, it comes back with its default widget.
    dock->hide();
    dock->show();
    EXPECT_TRUE(dock->isVisible());
    EXPECT_TRUE(fallback->isVisible());
    // Without the default in use, emptying hides it.
    dock->use_widget_default(false);
    dock->hide_dockwidget();
    EXPECT_TRUE(dock->isHidden());
}

TEST_F(Dock, CloseButtonEmptiesTheDock) {
    ASSERT_TRUE(dock->set_widget(&c1, w1, 3));
    dock->close();
    EXPECT_TRUE(dock->isHidden());
    EXPECT_TRUE(w1->isHidden());
    b1->click();
    EXPECT_TRUE(c1.events.empty());
    EXPECT_EQ(1u, window.seen.events.size());
    EXPECT_EQ((std::vector<bool>{true}), b1->accepted);  // the window accepted it
}

TEST_F(Dock, AWidgetLentTwiceIsInTheLayoutOnce) {
    ASSERT_TRUE(dock->set_widget(&c1, w1, 2));
    ASSERT_TRUE(dock->set_widget(&c2, w2, 2));
    ASSERT_TRUE(dock->set_widget(&c1, w1, 2));
    ASSERT_TRUE(dock->set_widget_default(w1));
    EXPECT_EQ(1, in_layout(w1));
    EXPECT_EQ(1, in_layout(w2));
    EXPECT_EQ(dock->widget(), w1->parentWidget());
}

TEST_F(Dock, OnlyGuiEventsOfKindTwoAreRelayed) {
    ASSERT_TRUE(dock->set_widget(&c1, w1, 2));
    yb_gEvent reply(YB_GEVENT_TRA, nullptr, nullptr, 0);
    EXPECT_FALSE(QCoreApplication::sendEvent(dock, &reply));
    EXPECT_FALSE(reply.isAccepted());
    yb_gEvent own(YB_GEVENT_GUI, &window, nullptr, 10001);
    EXPECT_TRUE(QCoreApplication::sendEvent(dock, &own));
    EXPECT_TRUE(own.isAccepted());
    ASSERT_EQ(1u, c1.events.size());
    EXPECT_EQ(10001, c1.events[0].code);
    dock->unset_widget();
    yb_gEvent orphan(YB_GEVENT_GUI, &window, nullptr, 10002);
    EXPECT_FALSE(QCoreApplication::sendEvent(dock, &orphan));
    EXPECT_FALSE(orphan.isAccepted());
}

TEST_F(Dock, ACallerDestroyedWhileLending) {
    auto* page = new gt::Recorder;
    ASSERT_TRUE(dock->set_widget(page, w1, 2));
    delete page;
    b1->click();
    EXPECT_EQ(1u, window.seen.events.size());
    delete w1;
    w1 = nullptr;
    EXPECT_TRUE(dock->unset_widget());
    EXPECT_TRUE(dock->isHidden());
}

}  // namespace
