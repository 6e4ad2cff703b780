// Labels: focus by class, link reports, label-button presses, UTF-8 texts and the host lookup.
#include <gtest/gtest.h>

#include <QTest>

#include "widgettest.h"
#include "yb_gBold.h"
#include "yb_gItalic.h"
#include "yb_gLabel.h"
#include "yb_gLabelButton.h"
#include "yb_gMultiLabel.h"
#include "yb_gPage.h"

namespace {

class yb_gDockWidget : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
};

TEST(Label, ClassesFixFocusFontAndLooks) {
    wt::Host host;
    // Red is set on the host alone, so finding it on the plain label at the end proves that the
    // label inherits its parent's palette.
    QPalette pal = host.palette();
    pal.setColor(QPalette::WindowText, Qt::red);
    host.setPalette(pal);
    yb_gLabel plain(&host, "l", "t");
    yb_gBold bold(&host, "b", "t");
    yb_gItalic italic(&host, "i", "t");
    yb_gMultiLabel multi(&host, "m", "t");
    yb_gLabelButton button(&host, "lb", "t");
    // A child's object name is its parent's, an underscore and its own: "p" and "l" give "p_l".
    EXPECT_EQ(plain.objectName(), "p_l");
    EXPECT_EQ(button.objectName(), "p_lb");
    for (QWidget* w : {(QWidget*)&plain, (QWidget*)&bold, (QWidget*)&italic})
        EXPECT_EQ(w->focusPolicy(), Qt::NoFocus) << w->objectName().toStdString();
    EXPECT_EQ(multi.focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(button.focusPolicy(), Qt::StrongFocus);
    EXPECT_TRUE(multi.wordWrap());
    EXPECT_EQ(bold.font().weight(), QFont::Bold);
    EXPECT_EQ(bold.font().family(), plain.font().family());
    EXPECT_TRUE(italic.font().italic());
    EXPECT_FALSE(plain.font().italic());
    EXPECT_EQ(button.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(button.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(button.alignment(), Qt::AlignCenter);
    EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(plain.palette().color(QPalette::WindowText), QColor(Qt::red));
}

TEST(Label, LinksAndPressesAreReported) {
    wt::Host host;
    yb_gLabel label(&host, "l", "<a href=\"page:2\">two</a>");
    yb_gLabelButton button(&host, "lb", "go");
    // Emitting the signal directly avoids having to hit the link's rendered position with the
    // mouse.
    Q_EMIT label.linkActivated(QStringLiteral("page:2"));
    // Presses without releases: the report must come from the press itself, and from all three
    // buttons.
    for (Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton})
        QTest::mousePress(&button, b);
    EXPECT_EQ(host.seen, (std::vector<wt::Seen>{
                             wt::text(LABEL_LCK, &label, "page:2", 0),
                             wt::none(PUSHBUTTON_CK, &button),
                             wt::none(PUSHBUTTON_CK, &button),
                             wt::none(PUSHBUTTON_CK, &button),
                         }));
}

TEST(Label, TextsAreUtf8AndNullIsEmpty) {
    yb_gLabel label(nullptr, "l", "x");
    EXPECT_EQ(label.objectName(), "l");
    EXPECT_TRUE(label.set_text_pchar("\xc3\xa9t\xc3\xa9"));
    EXPECT_EQ(label.text(), QString::fromUtf8("\xc3\xa9t\xc3\xa9"));
    // Five bytes, three characters: each é takes two bytes in UTF-8.
    EXPECT_EQ(label.text().size(), 3);
    EXPECT_TRUE(label.set_text_pchar(nullptr));
    EXPECT_EQ(label.text(), "");
}

TEST(Label, HostIsTheNearestOfItsList) {
    yb_gPage page;
    yb_gDockWidget dock(&page);
    yb_gLabel in_dock(&dock, "a", "");
    yb_gLabel in_page(&page, "b", "");
    yb_gLabel alone(nullptr, "c", "");
    EXPECT_EQ(in_dock.getParentPage(), &dock);
    EXPECT_EQ(in_page.getParentPage(), &page);
    EXPECT_EQ(alone.getParentPage(), nullptr);
}

}  // namespace

#include "test_label.moc"
