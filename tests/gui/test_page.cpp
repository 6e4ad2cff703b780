// Pages in a window: the standard button row, the life cycle that the main page posts, the
// standard buttons' switching, the routing of GUI events to gui_event, the page services, the
// wizard window (closing, status messages, the translucent layer, the dock) and the main
// window with its navigator.
#include <gtest/gtest.h>

#include <QScreen>
#include <QTextBrowser>
#include <QUrl>

#include <QSignalSpy>

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>
#include <QVBoxLayout>

#include <memory>
#include <string>
#include <vector>

#include "guitest.h"
#include "yb_gAction.h"
#include "yb_gApplication.h"
#include "yb_gCheckBox.h"
#include "yb_gDateTime.h"
#include "yb_gDockWidget.h"
#include "yb_gEvent.h"
#include "yb_gGenericObject.h"
#include "yb_gIconFrame.h"
#include "yb_gImageViewer.h"
#include "yb_gLabel.h"
#include "yb_gLineEdit.h"
#include "yb_gListWidget.h"
#include "yb_gMainPage.h"
#include "yb_gToolButton.h"
#include "yb_gMainWindow.h"
#include "yb_gPage.h"
#include "yb_gPageFrame.h"
#include "yb_gPushButton.h"
#include "yb_gStackedWidget.h"
#include "yb_gStatusBar.h"
#include "yb_gStatusMsg.h"
#include "yb_gTra.h"
#include "yb_gVector.h"
#include "yb_gViewList.h"
#include "yb_gWizardWindow.h"

using gt::settle;

namespace {

struct Got {
    QObject* page;
    int code;
    QObject* from;
    QObject* arg;
    bool operator==(const Got& o) const {
        return page == o.page && code == o.code && from == o.from && arg == o.arg;
    }
};

std::ostream& operator<<(std::ostream& os, const Got& g) {
    return os << "(" << (g.page ? g.page->objectName().toStdString() : "-") << ", " << g.code
              << ", " << (g.from ? g.from->objectName().toStdString() : "-") << ", "
              << (g.arg ? "arg" : "null") << ")";
}

std::vector<Got>& got() {
    static std::vector<Got> g;
    return g;
}

// Records every call of gui_event and answers answer (true by default).
class Recording : public yb_gPage {
public:
    Recording(QWidget* parent, const QString& name, int mask, bool with_layout = true)
        : yb_gPage(parent, name, mask) {
        if (with_layout) {
            auto* box = new QVBoxLayout(this);
            box->addWidget(new QLabel(name, this));
        }
        setButtons();
    }
    bool gui_event(QObject* from, int code, QObject* arg) override {
        got().push_back({this, code, from, arg});
        return answer;
    }
    bool answer = true;
};

// A hidden wizard window "w" with main page "main" and pages "p", "q", "r".
struct Window {
    explicit Window(bool basic = false, bool show = false) {
        got().clear();
        win = std::make_unique<yb_gWizardWindow>(nullptr, QStringLiteral("w"), show);
        main = new yb_gMainPage(win.get(), QStringLiteral("main"));
        p = new Recording(main, QStringLiteral("p"), 0x43);
        q = new Recording(main, QStringLiteral("q"), 0x41);
        r = new Recording(main, QStringLiteral("r"), 0x46);
        for (yb_gPage* page : {static_cast<yb_gPage*>(p), static_cast<yb_gPage*>(q),
                               static_cast<yb_gPage*>(r)})
            main->pages->addWidget(page);
        p->setNextPage(q);
        q->setBackPage(p);
        if (basic)
            win->initBasicWindow(main);
        else
            win->initWindow(main, nullptr);
    }
    std::vector<Got> take() {
        settle();
        std::vector<Got> out = got();
        got().clear();
        return out;
    }
    std::unique_ptr<yb_gWizardWindow> win;
    yb_gMainPage* main;
    Recording* p;
    Recording* q;
    Recording* r;
};

std::string names(QHBoxLayout* row) {
    std::string out;
    for (int i = 0; row && i < row->count(); ++i)
        if (QWidget* w = row->itemAt(i)->widget()) {
            const QString n = w->objectName();
            out += (out.empty() ? "" : " ") + n.mid(n.lastIndexOf('_') + 1).toStdString();
        }
    return out;
}

std::string tab_chain(yb_gPage* page) {
    QList<QWidget*> buttons;
    for (QWidget* b : {page->cancelButton, page->nextButton, page->backButton, page->closeButton,
                       page->applyButton, page->okButton})
        if (b) buttons.append(b);
    std::string out;
    for (QWidget* w = page->nextInFocusChain(); w && w != page; w = w->nextInFocusChain())
        if (buttons.contains(w)) {
            const QString n = w->objectName();
            out += (out.empty() ? "" : " ") + n.mid(n.lastIndexOf('_') + 1).toStdString();
        }
    return out;
}

TEST(Page, ButtonRows) {
    const struct {
        int mask;
        const char* row;
        const char* tab;  // the buttons of the page in focus-chain order
    } cases[] = {
        {0x41, "next", "next"},
        {0x43, "back next", "next back"},
        {0x44, "close", "close"},
        {0x45, "close next", "next close"},
        {0x46, "back close", "back close"},
        {0x2f, "back cancel apply next", "back cancel apply next close"},
        {0x27, "back close cancel next", "back close cancel next"},
        {0x30, "cancel ok", "cancel ok"},
        {0x00, "", ""},
        {0x02, "", "back"},
    };
    for (const auto& c : cases) {
        QWidget top;
        top.setObjectName(QStringLiteral("top"));
        Recording page(&top, QStringLiteral("pg"), c.mask);
        EXPECT_EQ(c.row, names(page.buttonLayout)) << std::hex << c.mask;
        EXPECT_EQ(c.tab, tab_chain(&page)) << std::hex << c.mask;
        EXPECT_EQ(page.buttonFrame->parentWidget(), &page);
        EXPECT_EQ(page.layout()->indexOf(page.buttonFrame), page.layout()->count() - 1);
    }
    QWidget top;
    top.setObjectName(QStringLiteral("top"));
    yb_gPage all(&top, QStringLiteral("all"), 0x3f);
    EXPECT_EQ("top_all", all.objectName().toStdString());
    EXPECT_EQ("top_all_next", all.nextButton->objectName().toStdString());
    EXPECT_EQ("Next  >", all.nextButton->text().toStdString());
    EXPECT_EQ("<  Back", all.backButton->text().toStdString());
    EXPECT_EQ("Ok", all.okButton->text().toStdString());
    EXPECT_EQ("Cancel", all.cancelButton->text().toStdString());
    // The creation order Cancel, Next, Back, Close, Apply, Ok.
    const QObjectList kids = all.children();
    ASSERT_GE(kids.size(), 6);
    EXPECT_EQ(kids[0], all.cancelButton);
    EXPECT_EQ(kids[5], all.okButton);
    // Without a layout, setButtons creates nothing; the mask's buttons exist all the same.
    Recording bare(nullptr, QStringLiteral("bare"), 0x41, false);
    EXPECT_EQ("bare", bare.objectName().toStdString());
    EXPECT_EQ(nullptr, bare.buttonFrame);
    EXPECT_NE(nullptr, bare.nextButton);
    // A grid gets the row in a new last row across every column.
    QWidget holder;
    yb_gPage gridded(&holder, QStringLiteral("g"), 0x01);
    auto* grid = new QGridLayout(&gridded);
    grid->addWidget(new QLabel(&gridded), 0, 0);
    grid->addWidget(new QLabel(&gridded), 0, 1);
    gridded.setButtons();
    int row = -1, col = -1, rs = 0, cs = 0;
    grid->getItemPosition(grid->indexOf(gridded.buttonFrame), &row, &col, &rs, &cs);
    EXPECT_EQ(1, row);
    EXPECT_EQ(2, cs);
}

TEST(MainPage, LifeCycle) {
    Window w;
    EXPECT_EQ("w_main_p", w.p->objectName().toStdString());
    QObject arg;
    // First opening of a page: no PAGE_CLOSED to anybody; the hidden window is shown.
    EXPECT_FALSE(w.win->isVisible());
    w.main->setPage(w.p, &arg, 1);
    EXPECT_TRUE(w.win->isVisible());
    EXPECT_EQ(w.main->pages->currentWidget(), w.p);
    EXPECT_TRUE(got().empty()) << "posted, never sent";
    std::vector<Got> seen = w.take();
    // The page's own first show posts nothing more: the main page set the flag.
    EXPECT_EQ((std::vector<Got>{{w.p, PAGE_INIT, w.main, &arg},
                                {w.p, PAGE_BEFORE_OPENED, w.main, &arg},
                                {w.p, PAGE_OPENED, w.main, &arg}}),
              seen);
    // P to Q.
    w.main->setPage(w.q);
    EXPECT_EQ((std::vector<Got>{{w.q, PAGE_INIT, w.main, nullptr},
                                {w.q, PAGE_BEFORE_OPENED, w.main, nullptr},
                                {w.p, PAGE_CLOSED, w.main, nullptr},
                                {w.q, PAGE_OPENED, w.main, nullptr}}),
              w.take());
    // Q to P: no second PAGE_INIT.
    w.main->setPage(w.p);
    EXPECT_EQ((std::vector<Got>{{w.p, PAGE_BEFORE_OPENED, w.main, nullptr},
                                {w.q, PAGE_CLOSED, w.main, nullptr},
                                {w.p, PAGE_OPENED, w.main, nullptr}}),
              w.take());
    // Show 0, twice: PAGE_INIT once, nothing else changes.
    w.main->setPage(w.r, &arg, 0);
    w.main->setPage(w.r, &arg, 0);
    EXPECT_EQ((std::vector<Got>{{w.r, PAGE_INIT, w.main, &arg}}), w.take());
    EXPECT_EQ(w.main->pages->currentWidget(), w.p);
    EXPECT_EQ(w.main->currentPage, w.p);
    // Reopening the page shown.
    w.main->setPage(w.p);
    EXPECT_EQ((std::vector<Got>{{w.p, PAGE_BEFORE_OPENED, w.main, nullptr},
                                {w.p, PAGE_CLOSED, w.main, nullptr},
                                {w.p, PAGE_OPENED, w.main, nullptr}}),
              w.take());
    // reload goes the same way through the signal relay.
    EXPECT_EQ(1, w.p->reload());
    EXPECT_EQ(3u, w.take().size());
    // A null page and an index past the end: nothing.
    w.main->setPage(static_cast<yb_gPage*>(nullptr));
    w.main->setPage(7);
    EXPECT_TRUE(w.take().empty());
    EXPECT_EQ(w.main->currentPage, w.p);
    // The index forms.
    w.main->setPage(1, &arg);
    EXPECT_EQ(w.main->currentPage, w.q);
    EXPECT_EQ(3u, w.take().size());
}

TEST(MainPage, FirstShow) {
    {
        Window w;  // never opened: the first show opens index 0
        w.win->show();
        const std::vector<Got> seen = w.take();
        ASSERT_EQ(3u, seen.size());
        EXPECT_EQ(w.p, seen[0].page);
        EXPECT_EQ(PAGE_INIT, seen[0].code);
        EXPECT_EQ(PAGE_OPENED, seen[2].code);
        EXPECT_EQ(w.main->currentPage, w.p);
    }
    {
        Window w;  // an earlier setPage, even of nothing, keeps the first show from opening
        w.main->setPage(static_cast<yb_gPage*>(nullptr));
        EXPECT_TRUE(w.main->started);
        w.win->show();
        for (const Got& g : w.take()) EXPECT_NE(PAGE_OPENED, g.code) << g;
        EXPECT_EQ(w.main->currentPage, nullptr);
    }
    {
        Window w;
        w.main->setPage(w.q);
        w.win->show();
        const std::vector<Got> seen = w.take();
        EXPECT_EQ(3u, seen.size());
        for (const Got& g : seen) EXPECT_EQ(w.q, g.page) << g;
    }
}

TEST(Page, StandardButtons) {
    Window w;
    w.main->setPage(w.p);
    w.take();
    // Next reaches gui_event as (page, 9, null) one loop turn later, then switches.
    QTest::mouseClick(w.p->nextButton, Qt::LeftButton);
    EXPECT_TRUE(got().empty());
    QCoreApplication::sendPostedEvents(w.p);
    ASSERT_EQ(1u, got().size());
    EXPECT_EQ((Got{w.p, PAGE_BT_NEXT, w.p, nullptr}), got()[0]);
    w.take();
    EXPECT_EQ(w.main->currentPage, w.q);
    // Refused: the page stays.
    w.main->setPage(w.p);
    w.take();
    w.p->answer = false;
    QTest::mouseClick(w.p->nextButton, Qt::LeftButton);
    EXPECT_EQ((std::vector<Got>{{w.p, PAGE_BT_NEXT, w.p, nullptr}}), w.take());
    EXPECT_EQ(w.main->currentPage, w.p);
    // An unset target (Back of p) changes nothing.
    w.p->answer = true;
    QTest::mouseClick(w.p->backButton, Qt::LeftButton);
    EXPECT_EQ((std::vector<Got>{{w.p, PAGE_BT_BACK, w.p, nullptr}}), w.take());
    EXPECT_EQ(w.main->currentPage, w.p);
    // Another push button reaches gui_event as itself.
    yb_gPushButton other(w.p, QStringLiteral("other"), QStringLiteral("x"));
    QTest::mouseClick(&other, Qt::LeftButton);
    EXPECT_EQ((std::vector<Got>{{w.p, PUSHBUTTON_CK, &other, nullptr}}), w.take());
}

// Refused events go on to the page's parents: a recorder above the window sees them.
TEST(Page, Routing) {
    Window w;
    QWidget line_parent;
    yb_gLineEdit line(&line_parent, QStringLiteral("line"), 0);
    yb_gCheckBox check(&line_parent, QStringLiteral("check"), QString());
    yb_gDateTime datetime(&line_parent, QStringLiteral("dt"));
    yb_gViewList viewlist(nullptr, QStringLiteral("viewlist"), {}, {}, 1);
    yb_gImageViewer viewer(nullptr, QStringLiteral("viewer"), 0);
    yb_gAction action(&line_parent, QStringLiteral("act"), QStringLiteral("a"), QIcon());
    QObject plain;
    enum { REFUSED, ACCEPTED, UNTREATED };
    const struct {
        int code;
        QObject* sender;
        int outcome;
    } cases[] = {
        {CHECKBOX_CS, &check, ACCEPTED},
        {CHECKBOX_CS, &line, REFUSED},
        {LINEEDIT_TC, &line, ACCEPTED},
        {DATETIME_VC, &datetime, ACCEPTED},
        {VIEWLIST_VC, &viewlist, ACCEPTED},
        {MENU_CK, &viewlist, ACCEPTED},
        {IMAGEVIEWER_LCK, &viewer, ACCEPTED},
        {PANEL_CLOSE, &viewer, ACCEPTED},
        {ACTION_CK, &action, ACCEPTED},
        {USER, w.q, ACCEPTED},
        {USER, &plain, REFUSED},
        {WINDOW_CLOSE, &plain, ACCEPTED},
        {KEY_DELETE, nullptr, ACCEPTED},
        {EDIT_TC, &line, REFUSED},
        {SPINBOX_VC, &line, REFUSED},
        {NAVIGATOR_CK, &plain, REFUSED},
        {IMAGEFRAME_CK, &viewer, REFUSED},
        {EDIT_RP, &line, REFUSED},
        {TIME_VC, &datetime, REFUSED},
        {MSG, &plain, UNTREATED},
        {THREADIMAGE_IA, &plain, UNTREATED},
        {PAGE_RELOAD, &plain, UNTREATED},
        {9999, &plain, UNTREATED},
        {10000, &plain, ACCEPTED},
        {10003, nullptr, ACCEPTED},
    };
    for (const auto& c : cases) {
        got().clear();
        yb_gEvent ev(YB_GEVENT_GUI, c.sender, nullptr, c.code);
        const bool taken = QCoreApplication::sendEvent(w.p, &ev);
        EXPECT_EQ(c.outcome == ACCEPTED, taken) << c.code;
        EXPECT_EQ(c.outcome == ACCEPTED, ev.isAccepted()) << c.code;
        EXPECT_EQ(c.outcome == ACCEPTED ? 1u : 0u, got().size()) << c.code;
    }
    // A refused widget event travels on to the window, whose base gui_event accepts it.
    got().clear();
    yb_gEvent up(YB_GEVENT_GUI, &line, nullptr, CHECKBOX_CS);
    EXPECT_TRUE(yb_gApplication::sendEvent(w.p, &up));
    EXPECT_TRUE(got().empty());
    // The same page refusing a widget event it accepts by class: up as well.
    w.p->answer = false;
    yb_gEvent up2(YB_GEVENT_GUI, &check, nullptr, CHECKBOX_CS);
    EXPECT_TRUE(yb_gApplication::sendEvent(w.p, &up2));
    EXPECT_EQ(1u, got().size());
    w.p->answer = true;
    // Kind 3: accepted with no call.
    got().clear();
    yb_gEvent k3(3, &plain, nullptr, 5);
    EXPECT_TRUE(QCoreApplication::sendEvent(w.p, &k3));
    EXPECT_TRUE(got().empty());
    // A reply: from is the request, or null for another sender; code 1; the row as it came.
    yb_gTra tra(w.p, 1, "127.0.0.1", 1, nullptr, nullptr, "s", "T", 1, 0, nullptr, nullptr, 1, 25);
    yb_gVector row(0, nullptr, nullptr, 1);
    yb_gEvent r1(YB_GEVENT_TRA, &tra, &row, 0);
    EXPECT_TRUE(QCoreApplication::sendEvent(w.p, &r1));
    yb_gEvent r2(YB_GEVENT_TRA, &plain, &row, 0);
    EXPECT_TRUE(QCoreApplication::sendEvent(w.p, &r2));
    EXPECT_EQ((std::vector<Got>{{w.p, 1, &tra, &row}, {w.p, 1, nullptr, &row}}), got());
}

TEST(Page, Services) {
    Window w;
    w.win->show();
    w.take();
    // Message defaults as the status bar shows them.
    auto* zone = w.win->findChild<QLabel*>(QStringLiteral("w__dispzone"));
    ASSERT_NE(nullptr, zone) << "status bar text zone";
    w.p->message(QStringLiteral("hello"));
    EXPECT_EQ("hello", zone->text().toStdString());
    w.p->message_error(QStringLiteral("bad"));
    EXPECT_EQ("bad", zone->text().toStdString());
    EXPECT_EQ(QColor(Qt::red), zone->palette().color(QPalette::WindowText));
    w.p->message(static_cast<const char*>(nullptr));
    EXPECT_EQ("bad", zone->text().toStdString());
    w.p->clear_dispzone();
    EXPECT_EQ("", zone->text().toStdString());
    // Without a window.
    Recording lone(nullptr, QStringLiteral("lone"), 0x40);
    EXPECT_EQ(QSize(-1, -1), lone.get_window_size());
    EXPECT_EQ(0, lone.set_window_title(QStringLiteral("t")));
    EXPECT_EQ(0, lone.post(1, &lone, &lone, 10001, nullptr));
    lone.message(QStringLiteral("nobody"));  // freed, not leaked (sanitizer build)
    // Window operations.
    EXPECT_EQ(1, w.p->set_window_title(QStringLiteral("Title")));
    EXPECT_EQ("Title", w.win->windowTitle().toStdString());
    EXPECT_EQ(1, w.p->set_window_size(601, 300));
    EXPECT_EQ(601, w.p->get_window_size().width());
    // A size larger than the screen is the preferred one: the shown window stays on the screen.
    EXPECT_EQ(1, w.p->set_window_size(5000, 300));
    EXPECT_TRUE(w.win->screen()->availableGeometry().contains(w.win->frameGeometry()));
    EXPECT_EQ(1, w.p->set_window_size(601, 300));
    QWidget other;
    w.win->move(100, 100);
    const QPoint at = w.win->pos();
    const int fw = w.win->frameGeometry().width();
    EXPECT_EQ(1, w.p->move_midright_window(&other));
    EXPECT_EQ(at + QPoint(fw / 2, 50), other.pos());
    if (fw == 801) {
        EXPECT_EQ(at + QPoint(400, 50), other.pos());
    }
    EXPECT_EQ(0, w.p->move_midright_window(nullptr));
    EXPECT_EQ(1, w.p->move_rightdown_window(&other));
    EXPECT_EQ(at + QPoint(50, 50), other.pos());
    // Post by name: to a page 1, to a label 0, to nothing 0.
    auto* label = new yb_gLabel(w.q, QStringLiteral("lab"), QStringLiteral("x"));
    EXPECT_EQ(1, w.p->post(1, w.p, "w_main_q", 10001, nullptr));
    EXPECT_EQ(0, w.p->post(1, w.p, QStringLiteral("w_main_q_lab"), 10001, nullptr));
    EXPECT_EQ(0, w.p->post(1, w.p, "nothing", 10001, nullptr));
    EXPECT_EQ((std::vector<Got>{{w.q, 10001, w.p, nullptr}}), w.take());
    EXPECT_EQ(w.p->nameToObject(QStringLiteral("w_main_q_lab")), label);
    // The nearest object of a name wins: a child of the page before another window's.
    Window v;
    v.win->setObjectName(QStringLiteral("v"));
    QObject mine(w.p);
    mine.setObjectName(QStringLiteral("shared"));
    QObject theirs(v.q);
    theirs.setObjectName(QStringLiteral("shared"));
    EXPECT_EQ(&mine, w.p->nameToObject(QStringLiteral("shared")));
    EXPECT_EQ(&theirs, v.q->nameToObject(QStringLiteral("shared")));
    // open_page across windows switches that window's own main page.
    v.p->setObjectName(QStringLiteral("v_main_p"));
    v.q->setObjectName(QStringLiteral("v_main_q"));
    EXPECT_EQ(1, w.p->open_page("v_main_q", nullptr, 1));
    EXPECT_EQ(v.main->currentPage, v.q);
    EXPECT_EQ(w.main->currentPage, w.p);
    EXPECT_EQ(0, w.p->open_page("w_main_q_lab", nullptr, 1));
    EXPECT_EQ(0, w.p->open_page(nullptr, nullptr, 1));
    EXPECT_EQ(w.p->getMainPage(), w.main);
    EXPECT_EQ(w.p->getParentWindow(), w.win.get());
    // close_page closes the other window.
    EXPECT_TRUE(v.win->isVisible());
    EXPECT_EQ(1, w.p->close_page("v_main_q"));
    EXPECT_FALSE(v.win->isVisible());
}

TEST(WizardWindow, Closing) {
    Window w;
    w.main->setPage(w.p);
    w.take();
    // The user's close: the window stays, the page is asked.
    w.win->close();
    EXPECT_TRUE(w.win->isVisible());
    EXPECT_EQ((std::vector<Got>{{w.p, WINDOW_CLOSE, w.main, nullptr}}), w.take());
    w.win->close_window();
    EXPECT_FALSE(w.win->isVisible());
    EXPECT_FALSE(w.win->_toclose);
    // Without a main page: closes at once.
    yb_gWizardWindow bare(nullptr, QStringLiteral("bare"), true);
    bare.show();
    EXPECT_TRUE(bare.close());
    EXPECT_FALSE(bare.isVisible());
}

// Escape reaching the window itself (no widget of the page has the focus yet) goes to the
// current page's panel in view, as it would from a widget inside the page.
TEST(WizardWindow, EscapeWithoutFocusInThePage) {
    Window w(false, true);
    w.main->setPage(w.p);
    auto* cancel = new yb_gToolButton(w.p, QStringLiteral("ptb_o_cancel"), QString(),
                                      QStringLiteral("Cancel"));
    cancel->show();
    w.take();
    QSignalSpy cancelled(cancel, &QAbstractButton::clicked);
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    QTest::keyClick(w.win.get(), Qt::Key_Escape);
    EXPECT_EQ(1, cancelled.count());
    QTest::keyClick(w.win.get(), Qt::Key_Escape, Qt::ControlModifier);
    EXPECT_EQ(1, cancelled.count()) << "a modified Escape is not the page's";
}

TEST(WizardWindow, StatusMessages) {
    Window full;
    auto* applied = new yb_gStatusMsg(QStringLiteral("t"), 0, 1);
    QPointer<yb_gStatusMsg> gone(applied);
    yb_gEvent ev(YB_GEVENT_GUI, full.p, applied, MSG);
    EXPECT_TRUE(QCoreApplication::sendEvent(full.win.get(), &ev));
    EXPECT_TRUE(gone.isNull()) << "applied and deleted";
    // A basic window has no status bar: refused, the message left to its sender.
    Window basic(true);
    EXPECT_EQ(nullptr, basic.win->statusBar);
    yb_gStatusMsg kept(QStringLiteral("t"), 0, 1);
    yb_gEvent ev2(YB_GEVENT_GUI, basic.p, &kept, MSG);
    EXPECT_FALSE(QCoreApplication::sendEvent(basic.win.get(), &ev2));
    EXPECT_FALSE(ev2.isAccepted());
    basic.p->message(QStringLiteral("freed by the page"));  // no leak under the sanitizers
    // Other codes go to gui_event (accepted by the base); a reply is refused.
    yb_gEvent other(YB_GEVENT_GUI, full.p, nullptr, 10005);
    EXPECT_TRUE(QCoreApplication::sendEvent(full.win.get(), &other));
    yb_gEvent reply(YB_GEVENT_TRA, full.p, nullptr, 0);
    EXPECT_FALSE(QCoreApplication::sendEvent(full.win.get(), &reply));
}

TEST(WizardWindow, MaskAndDock) {
    Window w;
    w.win->resize(400, 300);
    w.main->setPage(w.p);
    w.take();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.win.get()));
    QWidget* keep = w.p->nextButton;
    EXPECT_EQ(1, w.p->set_window_mask(keep));
    EXPECT_TRUE(w.win->masked);
    QCoreApplication::processEvents();
    const QImage img = w.win->grab().toImage();
    QColor expected = w.win->palette().color(QPalette::Highlight);
    const QPoint k = keep->mapTo(w.win.get(), keep->rect().center());
    const QColor on_keep = img.pixelColor(k);
    const QColor outside = img.pixelColor(5, 5);
    // Highlight at alpha 220 over the page: close to the highlight colour.
    EXPECT_LE(std::abs(outside.red() - expected.red()), 40) << outside.name().toStdString();
    EXPECT_LE(std::abs(outside.blue() - expected.blue()), 40) << outside.name().toStdString();
    EXPECT_NE(on_keep, outside);
    EXPECT_FALSE(w.main->mask().isEmpty());
    EXPECT_EQ(1, w.p->unset_window_mask());
    EXPECT_FALSE(w.win->masked);
    EXPECT_TRUE(w.main->mask().isEmpty());
    EXPECT_EQ(0, w.p->set_window_mask(nullptr));
    // The dock: made on the first need, in the right area, left and right allowed only.
    Window d;
    EXPECT_EQ(1, d.p->show_window_dockwidget());
    ASSERT_NE(nullptr, d.win->dockWidget);
    EXPECT_EQ("w_dockframe", d.win->dockWidget->objectName().toStdString());
    EXPECT_EQ(Qt::RightDockWidgetArea, d.win->dockWidgetArea(d.win->dockWidget));
    EXPECT_EQ(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea, d.win->dockWidget->allowedAreas());
    EXPECT_EQ(1, d.p->use_window_dockwidget_default(true));
    QLabel lent(QStringLiteral("lent"));
    EXPECT_EQ(1, d.p->set_window_dockwidget(&lent, 2));
    EXPECT_EQ(0, d.p->set_window_dockwidget_mode(9));
}

// A main window "mw" with a navigator of rows icons over as many recording pages.
struct MainWin {
    explicit MainWin(int rows) {
        got().clear();
        win = std::make_unique<yb_gMainWindow>(nullptr, QStringLiteral("mw"));
        nav = new yb_gIconFrame(win.get(), QStringLiteral("nav"));
        frame = new yb_gPageFrame(win.get(), QStringLiteral("pages"));
        for (int i = 0; i < rows; ++i) {
            new QListWidgetItem(QStringLiteral("Z%1").arg(i), nav->iconsListWidget);
            frame->pagesStacked->addWidget(
                new Recording(frame->pagesStacked, QStringLiteral("pg%1").arg(i), 0x40));
        }
        win->initWindow(nav, frame);
    }
    std::unique_ptr<yb_gMainWindow> win;
    yb_gIconFrame* nav;
    yb_gPageFrame* frame;
};

std::string menu_titles(QMenuBar* bar) {
    std::string out;
    for (QAction* a : bar->actions())
        out += (out.empty() ? "" : "|") + (a->isSeparator() ? std::string("-") : a->text().toStdString());
    return out;
}

TEST(MainWindow, NavigatorMenusAndEvents) {
    MainWin m(8);
    m.win->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m.win.get()));
    EXPECT_TRUE(m.nav->isVisible()) << "the navigator shows";
    EXPECT_EQ(0, m.frame->pagesStacked->currentIndex());
    m.win->findChild<QAction*>(QStringLiteral("mw_pac_zone2"))->trigger();
    EXPECT_EQ(1, m.frame->pagesStacked->currentIndex());
    m.win->findChild<QAction*>(QStringLiteral("mw_pac_zone4"))->trigger();
    EXPECT_EQ(7, m.frame->pagesStacked->currentIndex());
    QAction* view = m.win->dock->toggleViewAction();
    EXPECT_TRUE(m.win->viewMenu->actions().contains(view));
    ASSERT_TRUE(view->isEnabled()) << "the View entry toggles the navigator";
    view->trigger();
    EXPECT_FALSE(m.win->dock->isVisible());
    view->trigger();
    EXPECT_TRUE(m.win->dock->isVisible());
    EXPECT_TRUE(m.nav->isVisible()) << "shown again with the navigator";

    MainWin few(3);
    few.win->findChild<QAction*>(QStringLiteral("mw_pac_zone3"))->trigger();
    few.win->findChild<QAction*>(QStringLiteral("mw_pac_zone4"))->trigger();
    EXPECT_EQ(2, few.frame->pagesStacked->currentIndex());

    // Menus.
    EXPECT_EQ("&File|&View|&Goto|-|&Help", menu_titles(m.win->menuBar()));
    QMenu a(QStringLiteral("A")), b(QStringLiteral("B"));
    m.win->changeMenus(&a);
    m.win->changeMenus(&b);
    EXPECT_EQ("&File|B|&View|&Goto|-|&Help", menu_titles(m.win->menuBar()));
    QAction extra(QStringLiteral("extra"));
    m.win->addToMenus(m.win->gotoMenu, &extra);
    EXPECT_EQ(4, m.win->gotoMenu->actions().size());
    m.win->addToMenus(m.win->fileMenu, &extra);
    ASSERT_EQ(3, m.win->fileMenu->actions().size());
    EXPECT_EQ(&extra, m.win->fileMenu->actions()[0]);
    EXPECT_EQ(m.win->quitAct, m.win->fileMenu->actions()[2]);

    // MSG with a typed value shows its text; a status message is refused.
    yb_gGenericObject text(QStringLiteral("shown"));
    yb_gEvent msg(YB_GEVENT_GUI, m.win.get(), &text, MSG);
    EXPECT_TRUE(QCoreApplication::sendEvent(m.win.get(), &msg));
    EXPECT_EQ("shown", m.win->statusBar()->currentMessage().toStdString());
    yb_gStatusMsg sm(QStringLiteral("no"), 0, 1);
    yb_gEvent msg2(YB_GEVENT_GUI, m.win.get(), &sm, MSG);
    EXPECT_FALSE(QCoreApplication::sendEvent(m.win.get(), &msg2));
    // A reply: accepted and ignored; another code: refused.
    yb_gEvent reply(YB_GEVENT_TRA, nullptr, nullptr, 0);
    EXPECT_TRUE(QCoreApplication::sendEvent(m.win.get(), &reply));
    yb_gEvent other(YB_GEVENT_GUI, m.win.get(), nullptr, PAGE_RELOAD);
    EXPECT_FALSE(QCoreApplication::sendEvent(m.win.get(), &other));
    // A page's own action, refused by the page, reaches the window's gui_event (code 20).
    auto* page = static_cast<Recording*>(m.frame->pagesStacked->widget(1));
    page->answer = false;
    yb_gAction own(page, QStringLiteral("own"), QStringLiteral("own"), QIcon());
    got().clear();
    own.trigger();
    EXPECT_EQ((std::vector<Got>{{page, ACTION_CK, &own, nullptr}}), got());
    EXPECT_EQ(m.win.get(), m.win->nameToObject(QStringLiteral("mw_pages_pagesStacked_pg1"))->parent()->parent()->parent());
}

}  // namespace


// A link that leads out of the program, on a machine where no web browser can be found (no
// program on the search path): the click says so in the status bar, naming the address, for a
// label and for a text browser alike.
TEST(Page, ALinkWithoutAWebBrowserSaysSo) {
    Window w;
    w.win->show();
    w.take();
    auto* zone = w.win->findChild<QLabel*>(QStringLiteral("w__dispzone"));
    ASSERT_NE(nullptr, zone);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QByteArray("/nonexistent"));
    for (const char* browser : {"BROWSER", "DEFAULT_BROWSER"}) qunsetenv(browser);
    auto* label = new QLabel(QStringLiteral("<a href=\"https://kelno.example/a\">a</a>"), w.p);
    auto* text = new QTextBrowser(w.p);
    w.p->route_links(label);
    w.p->route_links(text);
    EXPECT_FALSE(label->openExternalLinks());
    Q_EMIT label->linkActivated(QStringLiteral("https://kelno.example/a"));
    settle();
    EXPECT_EQ(zone->text().toStdString(), "No web browser could open the link: https://kelno.example/a");
    w.p->clear_dispzone();
    Q_EMIT text->anchorClicked(QUrl(QStringLiteral("https://kelno.example/b")));
    settle();
    EXPECT_EQ(zone->text().toStdString(), "No web browser could open the link: https://kelno.example/b");
    qputenv("PATH", path);
}
