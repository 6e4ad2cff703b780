// The text edit (placeholder, one report per edit, caller-freed copies), the date-time field
// and its time2string, the text browser's size and focus, and the tool-tip window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QFontMetrics>
#include <QLabel>
#include <QVBoxLayout>
#include <QPointer>
#include <QScrollBar>
#include <QTest>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "widgettest.h"
#include "yb_gDateTime.h"
#include "yb_gTextBrowser.h"
#include "yb_gTextEdit.h"
#include "yb_gToolTip.h"
#include "yb_mem.h"

namespace {

using Seen = std::vector<wt::Seen>;

// get_text's answer as a string ("(null)" for null), freed as the caller must.
std::string taken(yb_gTextEdit& e) {
    char* t = e.get_text();
    std::string s = t ? t : "(null)";
    if (t) yb_free(t);
    return s;
}

// A shown, active window with an edit and a widget to move the focus to.
struct EditTest : ::testing::Test {
    wt::Host host;
    yb_gTextEdit* edit = new yb_gTextEdit(&host, QStringLiteral("comment"), QStringLiteral("note"));
    QWidget* other = new QWidget(&host);
    void SetUp() override {
        other->setFocusPolicy(Qt::StrongFocus);
        other->move(0, 200);
        host.resize(300, 300);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
        other->setFocus();
        host.seen.clear();
    }
    void type(const QString& text) {
        edit->setFocus();
        for (QChar c : text) wt::key(edit, 0, c);
    }
    void leave() { other->setFocus(); }
};

TEST_F(EditTest, ClearShowsThePlaceholderThatFocusTakesAway) {
    EXPECT_EQ("p_comment", edit->objectName().toStdString());
    EXPECT_TRUE(edit->toPlainText().isEmpty());  // the placeholder only after clear
    edit->clear();
    EXPECT_EQ("<note>", edit->toPlainText().toStdString());
    EXPECT_EQ("(null)", taken(*edit));
    EXPECT_EQ(host.seen, (Seen{wt::empty(LINEEDIT_TC, edit, 0), wt::empty(LINEEDIT_EF, edit, 0)}));
    host.seen.clear();

    // Entering the field takes the placeholder away; that is no edit, and leaving reports none.
    edit->setFocus();
    EXPECT_TRUE(edit->toPlainText().isEmpty());
    leave();
    EXPECT_TRUE(edit->toPlainText().isEmpty());  // not put back
    EXPECT_TRUE(host.seen.empty());

    edit->clear();
    edit->set_text("d\xc3\xa9j\xc3\xa0");
    EXPECT_EQ("d\xc3\xa9j\xc3\xa0", taken(*edit));
    host.seen.clear();
    edit->setFocus();
    EXPECT_EQ("d\xc3\xa9j\xc3\xa0", edit->toPlainText().toStdString());
    leave();
    EXPECT_TRUE(host.seen.empty());
}

TEST_F(EditTest, OneReportPerEditAndACopyOfTheText) {
    type(QStringLiteral("ab"));
    leave();
    EXPECT_EQ(host.seen, (Seen{wt::empty(LINEEDIT_TC, edit, 1), wt::empty(LINEEDIT_EF, edit, 1)}));
    EXPECT_EQ("ab", taken(*edit));

    // Emptied by the user: no text to hand out.
    host.seen.clear();
    edit->setFocus();
    wt::key(edit, Qt::Key_Backspace);
    wt::key(edit, Qt::Key_Backspace);
    leave();
    EXPECT_EQ(host.seen, (Seen{wt::empty(LINEEDIT_TC, edit, 1), wt::empty(LINEEDIT_EF, edit, 1)}));
    EXPECT_EQ("(null)", taken(*edit));

    // Setters report TC then EF with by_user 0 each time and leave the edit state alone.
    host.seen.clear();
    edit->setText(QStringLiteral("x"));
    edit->set_text(QStringLiteral("x"));
    EXPECT_EQ("x", taken(*edit));
    EXPECT_EQ(host.seen, (Seen{wt::empty(LINEEDIT_TC, edit, 0), wt::empty(LINEEDIT_EF, edit, 0),
                              wt::empty(LINEEDIT_TC, edit, 0), wt::empty(LINEEDIT_EF, edit, 0)}));
    host.seen.clear();
    type(QStringLiteral("y"));
    leave();
    EXPECT_EQ(host.seen, (Seen{wt::empty(LINEEDIT_TC, edit, 1), wt::empty(LINEEDIT_EF, edit, 1)}));
}

TEST(TextEdit, SizeAndDocumentOwnership) {
    yb_gTextEdit alone(nullptr, QStringLiteral("alone"), QStringLiteral("t"));
    const int h = QFontMetrics(alone.font()).height();
    EXPECT_EQ(QSize(100, 3 * h), alone.sizeHint());
    EXPECT_EQ(QSize(100, 3 * h), alone.minimumSizeHint());
    EXPECT_EQ(&alone, alone.document()->parent());

    // The editor outlives the parent it was built in: its document goes with it, not before.
    auto* parent = new QWidget;
    auto* edit = new yb_gTextEdit(parent, QStringLiteral("e"), QStringLiteral("t"));
    edit->setParent(nullptr);
    delete parent;
    edit->set_text("kept");
    EXPECT_EQ("kept", edit->toPlainText().toStdString());
    delete edit;
}

TEST(DateTime, ReportsEveryChangeAsTheUsers) {
    wt::Host host;
    auto* dt = new yb_gDateTime(&host, QStringLiteral("when"));
    const QDateTime start(QDate(2020, 5, 17), QTime(10, 30));
    dt->setDateTime(start);
    ASSERT_EQ(1u, host.seen.size());
    EXPECT_EQ(host.seen[0], (wt::Seen{DATETIME_VC, dt, 6, 1, start.toString(Qt::ISODate)}));
    dt->setDateTime(start);  // unchanged: Qt reports nothing
    EXPECT_EQ(1u, host.seen.size());

    host.seen.clear();
    dt->setFocus();
    wt::key(dt, Qt::Key_Up);
    wt::key(dt, Qt::Key_Up);
    ASSERT_EQ(2u, host.seen.size());
    EXPECT_NE(start, dt->dateTime());
    EXPECT_EQ(host.seen[1], (wt::Seen{DATETIME_VC, dt, 6, 1, dt->dateTime().toString(Qt::ISODate)}));
    EXPECT_NE(host.seen[0].value, host.seen[1].value);

    // time2string renders seconds since 1970 in local time.
    const char* tz = getenv("TZ");
    const std::string saved = tz ? tz : "";
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ("1970-01-01 00:00:00",
              yb_gDateTime::time2string(0, QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString());
    EXPECT_EQ("1970-01-02T00:00:00", yb_gDateTime::time2string(86400, Qt::ISODate).toStdString());
    setenv("TZ", "Asia/Tokyo", 1);
    tzset();
    EXPECT_EQ("1970-01-01 09:00",
              yb_gDateTime::time2string(0, QStringLiteral("yyyy-MM-dd HH:mm")).toStdString());
    if (tz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(TextBrowser, HeightFollowsTheLineCount) {
    wt::Host host;
    yb_gTextBrowser three(&host, QStringLiteral("b3"), 3, true);
    yb_gTextBrowser none(&host, QStringLiteral("b0"), 0, false);
    // The application's face, never a serif fallback.
    EXPECT_EQ(QApplication::font().family(), three.font().family());
    EXPECT_EQ(12, three.font().pointSize());
    EXPECT_EQ(0, three.frameWidth());
    QFontMetrics fm(three.font());
    const QMargins m = three.contentsMargins();
    const int line = fm.height() + std::max(0, fm.leading());
    EXPECT_EQ(3 * line + m.top() + m.bottom(), three.sizeHint().height());
    EXPECT_EQ(3 * line + m.top() + m.bottom(), three.minimumSizeHint().height());
    EXPECT_EQ(m.top() + m.bottom(), none.sizeHint().height());

    // Without the bar a layout gives the whole text its room: the height for a width holds
    // every line; with the bar the line count is all.
    EXPECT_TRUE(three.hasHeightForWidth());
    EXPECT_FALSE(none.hasHeightForWidth());
    three.set_html(QStringLiteral("short"));
    EXPECT_EQ(three.sizeHint().height(), three.heightForWidth(200)) << "a short text: the line count";
    QString words;
    for (int i = 0; i < 60; ++i) words += QStringLiteral("word%1 ").arg(i);
    three.set_html(words);
    EXPECT_GT(three.heightForWidth(150), 3 * line + m.top() + m.bottom());
    EXPECT_GT(three.heightForWidth(150), three.heightForWidth(600)) << "narrower, higher";
    auto* column = new QVBoxLayout(&host);
    column->addWidget(&three);
    column->addStretch(1);
    host.resize(150, 600);
    host.show();
    QCoreApplication::processEvents();
    EXPECT_GE(three.height(), three.heightForWidth(three.width())) << "laid out uncut";
    host.hide();
    delete column;

    // A long text: cut off without the bar, scrollable with it.
    QString lines;
    for (int i = 0; i < 30; ++i) lines += QStringLiteral("line %1<br>").arg(i);
    three.set_html(lines);
    none.set_html(lines);
    none.resize(200, 60);
    three.resize(200, 60);
    host.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(Qt::ScrollBarAlwaysOff, three.verticalScrollBarPolicy());
    EXPECT_FALSE(three.verticalScrollBar()->isVisible());
    EXPECT_TRUE(none.verticalScrollBar()->isVisible());
}

TEST(TextBrowser, FocusMovesToTheNextLinkThenOn) {
    wt::Host host;
    auto* before = new QWidget(&host);
    before->setFocusPolicy(Qt::StrongFocus);
    auto* b = new yb_gTextBrowser(&host, QStringLiteral("b"), 2, false);
    b->set_html(QStringLiteral("<a href=\"one\">first</a> and <a href=\"two\">second</a>"));
    auto* after = new QWidget(&host);
    after->setFocusPolicy(Qt::StrongFocus);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    before->setFocus();
    wt::key(before, Qt::Key_Tab);
    EXPECT_EQ("first", b->textCursor().selectedText().toStdString());
    after->setFocus();
    b->setFocus(Qt::TabFocusReason);
    EXPECT_EQ("second", b->textCursor().selectedText().toStdString());
    after->setFocus();
    b->setFocus(Qt::TabFocusReason);  // no further link: the focus passes on
    EXPECT_NE(b, QApplication::focusWidget());
    EXPECT_TRUE(host.seen.empty());

    // Browsers without links that are the only focusable widgets: one of them keeps the focus.
    wt::Host only;
    auto* x = new yb_gTextBrowser(&only, QStringLiteral("x"), 1, false);
    auto* y = new yb_gTextBrowser(&only, QStringLiteral("y"), 1, false);
    only.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&only));
    x->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(QApplication::focusWidget() == x || QApplication::focusWidget() == y);
}

TEST(ToolTip, TinyParentlessAndHiddenByLeaveOrPress) {
    QPointer<yb_gToolTip> tip;
    {
        QWidget page;
        tip = new yb_gToolTip(QStringLiteral("tip"));
        EXPECT_EQ("tip", tip->objectName().toStdString());
        EXPECT_EQ(nullptr, tip->parent());
        EXPECT_TRUE(tip->windowFlags() & Qt::ToolTip);
        auto* content = new QLabel(QStringLiteral("a long text inside the tip"), tip);
        content->adjustSize();
        tip->show();
        EXPECT_EQ(QSize(1, 1), tip->maximumSize());
        EXPECT_LE(tip->width(), 1);
        EXPECT_LE(tip->height(), 1);

        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(tip, &leave);
        EXPECT_FALSE(tip->isVisible());
        tip->setMaximumSize(200, 50);  // as a subclass with content does
        tip->show();
        QTest::mouseClick(tip, Qt::RightButton, Qt::NoModifier, QPoint(1, 1));
        EXPECT_FALSE(tip->isVisible());
    }
    ASSERT_FALSE(tip.isNull());  // the page that showed it does not own it
    EXPECT_TRUE(tip->styleSheet().startsWith(QStringLiteral("yb_gToolTip {background-color: qlineargradient(x1:0, y1:0, x2:1, y2:1,  stop : 0 #f3c853")));
    delete tip;
}

}  // namespace
