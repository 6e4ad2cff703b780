// The masked frame (the arrow toggling the panel area, GUI events passed on as copies, the
// veil) and the masked panel's own background.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPalette>
#include <QTest>

#include <cstdlib>

#include "widgettest.h"
#include "yb_gImage.h"
#include "yb_gLabelButton.h"
#include "yb_gMaskedFrame.h"
#include "yb_gMaskedPanel.h"
#include "yb_gWidget.h"

namespace {

// The picture the arrow should carry, through the same pixmap conversion.
QImage arrow_picture(const char* path) {
    return QPixmap::fromImage(yb_gImage::reduced_image(QString::fromLatin1(path), 15, 15))
        .toImage()
        .convertToFormat(QImage::Format_ARGB32);
}

QImage shown(yb_gMaskedFrame& f) {
    return f.arrow->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
}

TEST(MaskedFrame, ArrowTogglesThePanelAreaAndReachesNobody) {
    wt::Host host;
    auto* frame = new yb_gMaskedFrame(&host, QStringLiteral("mf"), true);
    auto* panel = new yb_gMaskedPanel(nullptr, QStringLiteral("panel"));
    ASSERT_TRUE(frame->set_panel(panel));
    host.show();
    EXPECT_EQ("p_mf_bt", frame->arrow->objectName().toStdString());
    EXPECT_TRUE(frame->header->isVisible());
    EXPECT_FALSE(frame->panels->isVisible());
    EXPECT_EQ(arrow_picture(":images/toolbar/kelno_show.png"), shown(*frame));

    QTest::mouseClick(frame->arrow, Qt::LeftButton);
    EXPECT_FALSE(frame->masked);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(arrow_picture(":images/toolbar/kelno_hide.png"), shown(*frame));
    QTest::mouseClick(frame->arrow, Qt::LeftButton);
    EXPECT_TRUE(frame->masked);
    EXPECT_FALSE(frame->panels->isVisible());
    EXPECT_EQ(arrow_picture(":images/toolbar/kelno_show.png"), shown(*frame));
    EXPECT_TRUE(host.seen.empty());

    yb_gMaskedFrame open(&host, QStringLiteral("open"), false);
    EXPECT_FALSE(open.masked);
    EXPECT_EQ(arrow_picture(":images/toolbar/kelno_hide.png"), shown(open));
}

TEST(MaskedFrame, OtherGuiEventsGoOnAsCopies) {
    wt::Host host;
    auto* frame = new yb_gMaskedFrame(&host, QStringLiteral("mf"), false);
    auto* panel = new yb_gMaskedPanel(nullptr, QStringLiteral("panel"));
    auto* button = new QWidget(panel);
    frame->set_panel(panel);
    // Accepted by the frame, which has passed a copy on: the host sees it once.
    EXPECT_TRUE(yb_gWidget_send(button, PUSHBUTTON_CK, yb_gWidget_arg(QStringLiteral("x"), true)));
    EXPECT_EQ(host.seen, (std::vector<wt::Seen>{wt::text(PUSHBUTTON_CK, button, "x", 1)}));

    // Nobody above: the original still stops at the frame.
    yb_gMaskedFrame orphan(nullptr, QStringLiteral("o"), false);
    auto* inside = new QWidget(&orphan);
    EXPECT_TRUE(yb_gWidget_send(inside, USER));
}

TEST(MaskedFrame, StacksKeepTheirPagesOnce) {
    wt::Host host;
    yb_gMaskedFrame frame(&host, QStringLiteral("mf"), false);
    QWidget a, b;
    EXPECT_TRUE(frame.clear());
    EXPECT_FALSE(frame.set_panel(nullptr));
    EXPECT_FALSE(frame.unset_toolbar(nullptr));
    EXPECT_TRUE(frame.set_panel(&a));
    EXPECT_TRUE(frame.set_panel(&b));
    EXPECT_TRUE(frame.set_panel(&a));
    EXPECT_EQ(2, frame.panels->count());
    EXPECT_EQ(&a, frame.panels->currentWidget());
    EXPECT_TRUE(frame.unset_panel(new QWidget(&host)));  // never set: nothing changes
    EXPECT_EQ(2, frame.panels->count());
    EXPECT_TRUE(frame.set_toolbar(&b));
    EXPECT_TRUE(frame.clear());
    EXPECT_EQ(0, frame.panels->count());
    EXPECT_EQ(0, frame.toolbars->count());
    a.setParent(nullptr);  // taken out, not destroyed: still the caller's
    b.setParent(nullptr);
}

TEST(MaskedFrame, VeilOverTheParentsBackgroundAndOpaquePanels) {
    QWidget window;
    QPalette white = window.palette();
    white.setColor(QPalette::Window, Qt::white);
    window.setPalette(white);
    window.setAutoFillBackground(true);
    window.resize(300, 200);
    auto* frame = new yb_gMaskedFrame(&window, QStringLiteral("mf"), true);
    frame->setGeometry(0, 0, 300, 200);
    auto* red = new QWidget(&window);
    QPalette rp = red->palette();
    rp.setColor(QPalette::Window, Qt::red);
    red->setPalette(rp);
    red->setAutoFillBackground(true);
    red->setGeometry(0, 150, 300, 50);
    auto* panel = new yb_gMaskedPanel(red, QStringLiteral("panel"));
    panel->setGeometry(10, 10, 40, 30);
    red->raise();
    window.show();
    const QImage g = window.grab().toImage();
    // Where no child covers the frame: white under black at alpha 80.
    const QRect header = frame->header->geometry();
    const QColor veiled = g.pixelColor(150, header.top() > 10 ? 5 : header.bottom() + 10);
    EXPECT_EQ(QColor(QStringLiteral("#539875")), g.pixelColor(150, header.center().y()));
    EXPECT_NEAR(175, veiled.red(), 2);
    EXPECT_EQ(veiled.red(), veiled.green());
    EXPECT_EQ(veiled.red(), veiled.blue());
    // The masked panel fills with the panel colour whatever its surroundings' palette says.
    EXPECT_EQ(QColor(QStringLiteral("#fffdf7")), g.pixelColor(25, 175));
    EXPECT_EQ(QColor(Qt::red), g.pixelColor(200, 175));
}

}  // namespace
