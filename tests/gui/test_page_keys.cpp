// Return and Escape on a page, as a focused line edit leaves them: the in-page panel in view
// (its "_cancel" button shown) takes Escape on its cancel button and Return on its one action
// button; two panels in view, or a disabled action, take nothing; the page's default button
// takes Return when no panel does.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "yb_gLineEdit.h"
#include "yb_gPage.h"
#include "yb_gPushButton.h"
#include "yb_gToolButton.h"

namespace {

struct KeyPage {
    KeyPage() {
        page.resize(300, 200);
        edit = new yb_gLineEdit(&page, QStringLiteral("ple_name"), 1);
        save = new yb_gToolButton(&page, QStringLiteral("ptb_cn_save"), QString(), QStringLiteral("Save"));
        back = new yb_gToolButton(&page, QStringLiteral("ptb_cn_back"), QString(), QStringLiteral("Back"));
        cancel = new yb_gToolButton(&page, QStringLiteral("ptb_cn_cancel"), QString(),
                                    QStringLiteral("Cancel"));
        other_cancel = new yb_gToolButton(&page, QStringLiteral("ptb_r_cancel"), QString(),
                                          QStringLiteral("Cancel"));
        other_cancel->hide();
        int x = 0;
        for (QWidget* w : {static_cast<QWidget*>(edit), static_cast<QWidget*>(save),
                           static_cast<QWidget*>(back), static_cast<QWidget*>(cancel),
                           static_cast<QWidget*>(other_cancel)}) {
            w->setGeometry(x, 10, 55, 25);
            x += 58;
        }
        page.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&page));
        page.activateWindow();
        edit->setFocus();
    }
    yb_gPage page{nullptr, QStringLiteral("keys"), 0};
    yb_gLineEdit* edit;
    yb_gToolButton* save;
    yb_gToolButton* back;
    yb_gToolButton* cancel;
    yb_gToolButton* other_cancel;
};

TEST(PageKeys, PanelInViewTakesReturnAndEscape) {
    KeyPage k;
    QSignalSpy saved(k.save, &QAbstractButton::clicked);
    QSignalSpy cancelled(k.cancel, &QAbstractButton::clicked);
    QSignalSpy went_back(k.back, &QAbstractButton::clicked);
    QTest::keyClick(k.edit, Qt::Key_Return);
    EXPECT_EQ(1, saved.count());
    QTest::keyClick(k.edit, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(2, saved.count());
    QTest::keyClick(k.edit, Qt::Key_Escape);
    EXPECT_EQ(1, cancelled.count());
    EXPECT_EQ(0, went_back.count());
    // A modified Return is not the panel's.
    QTest::keyClick(k.edit, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(2, saved.count());
}

TEST(PageKeys, NothingWhenThePanelIsUnclear) {
    KeyPage k;
    QSignalSpy saved(k.save, &QAbstractButton::clicked);
    QSignalSpy cancelled(k.cancel, &QAbstractButton::clicked);
    // Two panels in view: neither takes the keys.
    k.other_cancel->show();
    QTest::keyClick(k.edit, Qt::Key_Return);
    QTest::keyClick(k.edit, Qt::Key_Escape);
    EXPECT_EQ(0, saved.count() + cancelled.count());
    k.other_cancel->hide();
    // A disabled action is not clicked; Escape still leaves.
    k.save->setEnabled(false);
    QTest::keyClick(k.edit, Qt::Key_Return);
    EXPECT_EQ(0, saved.count());
    QTest::keyClick(k.edit, Qt::Key_Escape);
    EXPECT_EQ(1, cancelled.count());
}

TEST(PageKeys, DefaultButtonTakesReturn) {
    KeyPage k;
    k.cancel->hide();  // no panel in view
    auto* connect = new yb_gPushButton(&k.page, QStringLiteral("ppb_connect"), QStringLiteral("Connect"));
    connect->setGeometry(0, 60, 90, 25);
    connect->show();
    k.page.default_button = connect;
    QSignalSpy connected(connect, &QAbstractButton::clicked);
    QSignalSpy saved(k.save, &QAbstractButton::clicked);
    QTest::keyClick(k.edit, Qt::Key_Return);
    EXPECT_EQ(1, connected.count());
    EXPECT_EQ(0, saved.count());
    EXPECT_FALSE(k.page.press_panel_key(Qt::Key_Escape)) << "no panel and no Close button";
}

// A wizard page without a default button of its own: Return takes its Next, else its Ok; a
// panel in view keeps Return for its action.
TEST(PageKeys, NextOrOkTakesReturnWithoutADefaultButton) {
    for (int mask : {YB_PAGE_NEXT | YB_PAGE_CLOSE, YB_PAGE_OK | YB_PAGE_CANCEL}) {
        SCOPED_TRACE(mask);
        yb_gPage page(nullptr, QStringLiteral("wizard"), mask);
        auto* edit = new yb_gLineEdit(&page, QStringLiteral("ple_name"), 1);
        edit->setGeometry(0, 10, 80, 25);
        QAbstractButton* forward = page.nextButton ? page.nextButton : page.okButton;
        ASSERT_NE(forward, nullptr);
        forward->setGeometry(0, 60, 80, 25);
        page.resize(300, 200);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        page.activateWindow();
        edit->setFocus();
        QSignalSpy went_on(forward, &QAbstractButton::clicked);
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_EQ(1, went_on.count());
        forward->setEnabled(false);
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_EQ(1, went_on.count()) << "a disabled way forward is not taken";
    }
}

}  // namespace
