// Frames: the focus handed on, the styled looks (style sheets, disabled colours, what a grab
// shows) and the host lookup.
#include <gtest/gtest.h>

#include <QImage>

#include <string>
#include <vector>

#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include "yb_gApplication.h"
#include "yb_gBlockFrame.h"
#include "yb_gDrawnFrame.h"
#include "yb_gDrawnZone.h"
#include "yb_gFrame.h"
#include "yb_gInfoFrame.h"
#include "yb_gPage.h"
#include "yb_gTLFrame.h"
#include "yb_env.h"

namespace {

// The sheets are compared as exact text, so any edit to a look must be repeated here. In Qt a
// selector with a leading dot matches that very class only, while yb_gDrawnZone, written without
// one, also matches its subclasses.
TEST(Frame, StyleSheetsAreTheLibrarysOwn) {
    QWidget p;
    yb_gInfoFrame info(&p, "i");
    yb_gBlockFrame block(&p, "b");
    yb_gDrawnFrame drawn(&p, "d");
    yb_gDrawnZone zone(&p, "z");
    yb_gTLFrame tl(&p, "t");
    EXPECT_EQ(info.styleSheet(),
              ".yb_gInfoFrame {border-radius: 6px; border: 1px solid palette(dark); "
              "background-color: palette(highlight);} "
              ".yb_gInfoFrame:disabled {background-color: #93dec3;} "
              "QLabel:disabled {color: #2b4f41;}");
    EXPECT_EQ(block.styleSheet(),
              ".yb_gBlockFrame {margin : 0px; border-radius: 6px; border: 1px outset "
              "palette(dark); background-color: palette(mid) ;}");
    EXPECT_EQ(drawn.styleSheet(),
              ".yb_gDrawnFrame {margin : 0px; border: 1px solid palette(dark); "
              "background-color: qlineargradient(x1:0, y1:0, x2:1, y2:1,  stop : 0 #93dec3, "
              "stop: 0.3 palette(highlight), stop: 1 palette(highlight)) ;}");
    EXPECT_EQ(zone.styleSheet(),
              "yb_gDrawnZone {margin: 0px; border: 1px solid palette(dark); "
              "background-color: palette(highlight);}");
    EXPECT_EQ(tl.styleSheet(),
              ".yb_gTLFrame {margin: 0px; border-radius: 4px; border: 1px solid lightgray; "
              "background-color: transparent; background-image: url(:/images/transparent.png)}");
    // The object name is the parent's name, an underscore and the given name; p was never named,
    // so only "_i" remains.
    EXPECT_EQ(info.objectName(), "_i");
    EXPECT_EQ(info.frameShape(), QFrame::NoFrame);
    // The veil: 640 x 400 of white at alpha 41.
    QImage veil(QStringLiteral(":/images/transparent.png"));
    // An image that fails to load has size 0 x 0, so this must stop the test before pixels are
    // read. The two pixels checked are opposite corners, (639, 399) being the last one.
    ASSERT_EQ(veil.size(), QSize(640, 400));
    EXPECT_EQ(veil.pixelColor(0, 0), QColor(255, 255, 255, 41));
    EXPECT_EQ(veil.pixelColor(639, 399), QColor(255, 255, 255, 41));
}

// The text colours are read from the palette, per colour group: both frames use white when active,
// but each has its own disabled colour.
TEST(Frame, DisabledTextColoursAndTheHighlightInside) {
    QWidget p;
    yb_gInfoFrame info(&p, "i");
    yb_gDrawnFrame drawn(&p, "d");
    EXPECT_EQ(info.palette().color(QPalette::Active, QPalette::WindowText), QColor("white"));
    EXPECT_EQ(info.palette().color(QPalette::Disabled, QPalette::WindowText), QColor("#2b4f41"));
    EXPECT_EQ(info.palette().color(QPalette::Disabled, QPalette::Text), QColor("#2b4f41"));
    EXPECT_EQ(drawn.palette().color(QPalette::Active, QPalette::WindowText), QColor("white"));
    EXPECT_EQ(drawn.palette().color(QPalette::Disabled, QPalette::WindowText), QColor("#eaeaea"));

    // At 200 x 100 the point (100, 50) is the centre, well away from the border and the rounded
    // corners, so it shows the plain background.
    info.resize(200, 100);
    const QImage shot = info.grab().toImage();
    EXPECT_EQ(shot.pixelColor(100, 50), yb_gApplication::highlightColor);
    // A plain frame inside does not take the rounded look; its area shows the info frame's.
    yb_gFrame inner(&info, "f");
    // The inner frame covers x 50 to 149 and y 25 to 74, so the same centre pixel now lies inside
    // it. An unchanged colour means it paints nothing of its own over the info frame.
    inner.setGeometry(50, 25, 100, 50);
    const QImage again = info.grab().toImage();
    EXPECT_EQ(again.pixelColor(100, 50), yb_gApplication::highlightColor);
}

TEST(Frame, FocusIsHandedOn) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* before = new QLineEdit(&window);
    auto* frame = new yb_gFrame(&window, "f");
    auto* child = new QLineEdit(frame);
    (new QVBoxLayout(frame))->addWidget(child);
    // Qt's default focus chain follows the order of creation, so the widget after this childless
    // frame is the line edit created next. Swapping these two lines would change where the focus
    // goes.
    auto* empty = new yb_gFrame(&window, "e");
    auto* after = new QLineEdit(&window);
    for (QWidget* w : {(QWidget*)before, (QWidget*)frame, (QWidget*)empty, (QWidget*)after})
        layout->addWidget(w);
    window.show();
    QApplication::setActiveWindow(&window);
    // Without an active window QApplication::focusWidget() does not report the focus being set, so
    // the checks below would have nothing to compare.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    frame->setFocus(Qt::OtherFocusReason);
    EXPECT_EQ(QApplication::focusWidget(), child);
    empty->setFocus(Qt::OtherFocusReason);  // no child: the next widget after it
    EXPECT_EQ(QApplication::focusWidget(), after);
    before->setFocus();
    QTest::keyClick(before, Qt::Key_Tab);  // tabbing onto a frame lands on its child
    EXPECT_EQ(QApplication::focusWidget(), child);
}

// Two empty frames are each other's "next" widget: focusing one must settle, not pass the
// focus round between them until the stack runs out.
TEST(Frame, EmptyFramesAloneDoNotPassTheFocusRound) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* a = new yb_gFrame(&window, "a");
    auto* b = new yb_gFrame(&window, "b");
    layout->addWidget(a);
    layout->addWidget(b);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    a->setFocus(Qt::OtherFocusReason);
    QWidget* settled = QApplication::focusWidget();
    // Which of the two keeps the focus is left open. The point is that setFocus returns and that
    // one of them holds the focus, not neither.
    EXPECT_TRUE(settled == a || settled == b);
}

// Kept outside the test because a Qt message handler is a plain function pointer and cannot
// capture a local list.
std::vector<std::string> debug_lines;

// Other message types are dropped, so a stray warning cannot upset the comparison of the lines.
void keep_debug(QtMsgType type, const QMessageLogContext&, const QString& msg) {
    if (type == QtDebugMsg) debug_lines.push_back(msg.toStdString());
}

// The same focus change is made twice, first with the preference unset and then set to an empty
// value. Only the second logs, so it is the presence of the preference that counts and not its
// content.
TEST(Frame, DebugLinesFollowThePreferenceEvenEmpty) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* frame = new yb_gFrame(&window, "f");
    auto* after = new QLineEdit(&window);
    layout->addWidget(frame);
    layout->addWidget(after);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QtMessageHandler previous = qInstallMessageHandler(keep_debug);
    debug_lines.clear();
    frame->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), after);
    EXPECT_TRUE(debug_lines.empty());
    ASSERT_TRUE(setpref("YB_GUI_TRACE", ""));
    // The focus moved on to the line edit after the first call, so this is a real change and the
    // frame gets a new focus-in event. It hands the focus on again, which explains the focus-out
    // line that follows.
    frame->setFocus();
    unsetpref("YB_GUI_TRACE");
    qInstallMessageHandler(previous);
    yb_env_thread_close();
    EXPECT_EQ(debug_lines, (std::vector<std::string>{"yb_gFrame::focusInEvent for (_f)",
                                                     "yb_gFrame::focusOutEvent for (_f)"}));
}

// The lookup climbs past the plain widget between frame and page, and gives null when no ancestor
// is a page.
TEST(Frame, HostIsOnlyAPage) {
    // Parents are declared before their children, so the children are destroyed first and detach
    // themselves. In the reverse order a parent would delete an object that lives on the stack.
    yb_gPage page;
    QWidget mid(&page);
    yb_gFrame frame(&mid, "f");
    EXPECT_EQ(frame.getParentPage(), &page);
    QWidget other;
    yb_gFrame lone(&other, "g");
    EXPECT_EQ(lone.getParentPage(), nullptr);
}

}  // namespace
