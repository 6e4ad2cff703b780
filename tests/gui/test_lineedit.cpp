// The line edit: one LINEEDIT_TC per edit, LINEEDIT_EF at its end (focus loss included, also
// when Qt itself stays silent), LINEEDIT_RP on Return, setters reported as the program's,
// get_text's own copies, the three modes and UTF-8 both ways.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

#include <cstring>

#include "testsupport.h"
#include "widgettest.h"
#include "yb_gLineEdit.h"
#include "yb_gPage.h"

namespace {

class yb_gGenericBrowser : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
};

using wt::empty;
using wt::text;

// Members are public because the case table's lambdas reach them through a LineEdit pointer, which
// C++ forbids for protected members when the code sits in a derived test class.
class LineEdit : public ::testing::Test {
public:
    void SetUp() override {
        layout_ = new QVBoxLayout(&host);
        for (auto* w : {(QWidget*)name, (QWidget*)other}) layout_->addWidget(w);
        host.show();
        // Keyboard focus exists only in an active window, so activation must be complete before
        // setFocus can be checked; the focus-loss reports depend on it.
        QApplication::setActiveWindow(&host);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
        name->setFocus();
        ASSERT_TRUE(name->hasFocus());
    }
    // Tab out of the field and back, as a user leaving and coming back.
    void leave() {
        QTest::keyClick(name, Qt::Key_Tab);
        ASSERT_TRUE(other->hasFocus());
    }
    // Clears the record after taking the focus, so that neither the previous case nor the focus
    // change counts in the next one.
    void back() {
        name->setFocus();
        host.seen.clear();
    }
    // Declared before the fields, since their initialisers take its address; as their parent, it
    // also deletes them.
    wt::Host host;
    QVBoxLayout* layout_ = nullptr;
    yb_gLineEdit* name = new yb_gLineEdit(&host, "name", 1);
    yb_gLineEdit* other = new yb_gLineEdit(&host, "other", 1);
};

// The cases run in order on one field and its text carries over: "abc" from the first becomes
// "abcd" in the second. Reordering them breaks the expected texts.
TEST_F(LineEdit, UserEditsAreReportedOncePerEdit) {
    const struct {
        const char* what;
        std::function<void(LineEdit*)> act;
        std::vector<wt::Seen> expected;
    } cases[] = {
        {"type then Tab",
         [](LineEdit* t) {
             QTest::keyClicks(t->name, "abc");
             t->leave();
         },
         {empty(LINEEDIT_TC, name, 1), text(LINEEDIT_EF, name, "abc", 1)}},
        {"Return twice",
         [](LineEdit* t) {
             // A plain setFocus doesn't select the text as tabbing in would, so "d" is appended
             // instead of replacing "abc".
             QTest::keyClicks(t->name, "d");
             QTest::keyClick(t->name, Qt::Key_Return);
             // The edit already ended with the first Return, so this one adds a LINEEDIT_RP but no
             // second LINEEDIT_EF.
             QTest::keyClick(t->name, Qt::Key_Return);
         },
         {empty(LINEEDIT_TC, name, 1), text(LINEEDIT_RP, name, "abcd", 1),
          text(LINEEDIT_EF, name, "abcd", 1), text(LINEEDIT_RP, name, "abcd", 1)}},
        {"Tab through", [](LineEdit* t) { t->leave(); }, {}},
        // Typed, then the old text restored: Qt 6 stays silent at the focus loss, we do not.
        {"type, restore, leave",
         [](LineEdit* t) {
             QTest::keyClick(t->name, Qt::Key_X);
             QTest::keyClick(t->name, Qt::Key_Backspace);
             t->leave();
         },
         {empty(LINEEDIT_TC, name, 1), text(LINEEDIT_EF, name, "abcd", 1)}},
    };
    for (const auto& c : cases) {
        back();
        c.act(this);
        EXPECT_EQ(host.seen, c.expected) << c.what;
    }
}

TEST_F(LineEdit, SettersReportAsTheProgramBeforeReturning) {
    int foreign = 0;
    // Counts Qt's own textChanged signal, which must stay at zero while the setters run: they
    // report through the host's events only.
    QObject::connect(name, &QLineEdit::textChanged, &host, [&] { ++foreign; });
    std::vector<wt::Seen> inside;
    // The nested pair must land right after the "w" that triggers it, before the next setter's
    // events, which shows that delivery is synchronous. The sender test keeps the nested events
    // from triggering the handler again.
    host.on_event = [&](const yb_gEvent& e) {
        // A setter inside the handler nests.
        if (e.code == LINEEDIT_EF && e.sender == name && name->text() == "w")
            other->set_text("nested");
    };
    name->set_text("w");
    // Removed before "w" is set again, otherwise the second "w" would nest too. That repeat must
    // still report a full pair although the text is unchanged.
    host.on_event = nullptr;
    name->set_text("w");
    name->clear();
    name->set_text("\xc3\xa9t\xc3\xa9");
    EXPECT_EQ(foreign, 0);
    EXPECT_EQ(host.seen, (std::vector<wt::Seen>{
                             empty(LINEEDIT_TC, name, 0),
                             text(LINEEDIT_EF, name, "w", 0),
                             empty(LINEEDIT_TC, other, 0),
                             text(LINEEDIT_EF, other, "nested", 0),
                             empty(LINEEDIT_TC, name, 0),
                             text(LINEEDIT_EF, name, "w", 0),
                             empty(LINEEDIT_TC, name, 0),
                             text(LINEEDIT_EF, name, "", 0),
                             empty(LINEEDIT_TC, name, 0),
                             text(LINEEDIT_EF, name, QString::fromUtf8("\xc3\xa9t\xc3\xa9"), 0),
                         }));
    EXPECT_STREQ(name->get_text(), "\xc3\xa9t\xc3\xa9");
    // The user is heard again afterwards, a new edit begun.
    host.seen.clear();
    QTest::keyClicks(name, "!");
    leave();
    EXPECT_EQ(host.seen, (std::vector<wt::Seen>{
                             empty(LINEEDIT_TC, name, 1),
                             text(LINEEDIT_EF, name, QString::fromUtf8("\xc3\xa9t\xc3\xa9!"), 1),
                         }));
}

TEST_F(LineEdit, GetTextOwnsOneCopyAndAnEmptyFieldIsNull) {
    name->set_text("one");
    char* first = name->get_text();
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first, "one");
    name->clear();
    // An empty field gives a null pointer, not "", so callers must test it before reading. The
    // earlier copy survives this call.
    EXPECT_EQ(name->get_text(), nullptr);
    EXPECT_STREQ(first, "one");  // still the widget's and valid
    name->set_text("two");
    EXPECT_STREQ(name->get_text(), "two");
}

TEST_F(LineEdit, IntegerAndPasswordModes) {
    // Both fields live on the stack and die before the fixture's host, so they leave their parent
    // in time and aren't deleted twice.
    yb_gLineEdit num(&host, "num", 2);
    yb_gLineEdit pass(&host, "pass", 3);
    layout_->addWidget(&num);
    layout_->addWidget(&pass);
    EXPECT_EQ(num.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_EQ(num.echoMode(), QLineEdit::Normal);
    EXPECT_EQ(num.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    num.setFocus();
    // The letter and the minus sign are refused, which leaves "12".
    QTest::keyClicks(&num, "1a2-");
    EXPECT_EQ(num.text(), "12");
    EXPECT_EQ(pass.echoMode(), QLineEdit::Password);
    pass.setFocus();
    // Cleared after the focus has moved, so anything reported on leaving the number field is
    // dropped.
    host.seen.clear();
    QTest::keyClick(&pass, Qt::Key_S);
    wt::key(&pass, 0, QString::fromUtf8("\xc3\xa9"));
    QTest::keyClick(&pass, Qt::Key_Return);
    // Only the display is masked; get_text and the events carry the real text.
    EXPECT_NE(pass.displayText(), pass.text());
    EXPECT_STREQ(pass.get_text(), "s\xc3\xa9");
    EXPECT_EQ(host.seen, (std::vector<wt::Seen>{
                             empty(LINEEDIT_TC, &pass, 1),
                             text(LINEEDIT_RP, &pass, QString::fromUtf8("s\xc3\xa9"), 1),
                             text(LINEEDIT_EF, &pass, QString::fromUtf8("s\xc3\xa9"), 1),
                         }));
}

TEST(LineEditHost, NearestOfBrowserDockAndPage) {
    yb_gPage page;
    yb_gGenericBrowser browser(&page);
    QWidget inner(&browser);
    // The direct parent is a plain QWidget, so the lookup has to climb past it, and must stop at
    // the browser before reaching the page.
    yb_gLineEdit in_browser(&inner, "b", 1);
    yb_gLineEdit on_page(&page, "p", 1);
    yb_gLineEdit alone(nullptr, "a", 1);
    EXPECT_EQ(in_browser.getParentPage(), &browser);
    EXPECT_EQ(on_page.getParentPage(), &page);
    EXPECT_EQ(alone.getParentPage(), nullptr);
    EXPECT_EQ(alone.objectName(), "a");
}

TEST(LineEditProbe, TypeThenTabReportsTheEdit) {
    kt::RunResult r = kt::run(
        {kt::program("gui_probe"), "show", "edits", "type:probe_name:abc", "key:probe_name:Tab"});
    ASSERT_EQ(0, r.status) << r.err;
    // Both lines form one search string, so they must be adjacent in the output: three typed
    // letters give a single LINEEDIT_TC, directly followed by the LINEEDIT_EF.
    EXPECT_NE(r.out.find("EVT\tprobe\t2\t15\tLINEEDIT_TC\tprobe_name\tv0:1:\n"
                         "EVT\tprobe\t2\t16\tLINEEDIT_EF\tprobe_name\tv5:1:abc\n"),
              std::string::npos)
        << r.out;
    // The password field shows bullets in the tree.
    r = kt::run({kt::program("gui_probe"), "show", "edits", "type:probe_pass:secret"});
    EXPECT_EQ(r.out.find("\tsecret\n"), std::string::npos) << r.out;
}

}  // namespace

#include "test_lineedit.moc"
