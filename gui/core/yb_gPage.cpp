/*
 * Implements the base widget of a page: its navigation buttons, its event router and helpers that
 * forward to the enclosing window and main page. Events of YB_GEVENT_TYPE enter event(), which
 * checks widget codes against the sender's class and passes them to the virtual gui_event. A click
 * on a navigation button is posted back to the page as a PAGE_BT_ code; updatePage is then emitted
 * if gui_event agrees. The constructor creates the buttons, but setButtons places them and needs
 * the page's layout to exist first. Window and main page are searched through the parents at each
 * call, so the forwards fail outside one.
 */
#include "yb_gPage.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QTextBrowser>
#include <QUrl>
#include <QDebug>
#include <QFocusEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QMenu>
#include <QShowEvent>
#include <QVBoxLayout>

#include <initializer_list>
#include <map>
#include <vector>
#include <memory>

#include "yb_gApplication.h"
#include "yb_gEvent.h"
#include "yb_gMainPage.h"
#include "yb_gMainWindow.h"
#include "yb_gPushButton.h"
#include "yb_gStatusMsg.h"
#include "yb_gTra.h"
#include "yb_gVector.h"
#include "yb_gViewBase.h"
#include "yb_gWidget.h"
#include "yb_list.h"
#include "yb_gWizardWindow.h"
#include "yb_log.h"

namespace {


// The object itself or its nearest ancestor that inherits one of the classes (by name).
QWidget* nearest(QObject* from, std::initializer_list<const char*> classes) {
    for (QObject* o = from; o; o = o->parent()) {
        // Must come before the cast below: inherits() compares class names only, and the
        // static_cast is valid just for widget objects. A non-widget parent is stepped over and
        // the climb goes on.
        if (!o->isWidgetType()) continue;
        for (const char* c : classes)
            if (o->inherits(c)) return static_cast<QWidget*>(o);
    }
    return nullptr;
}

// The sender classes a widget code is accepted from; null for a code that is not a widget
// code. An empty list (codes no class of the library sends) refuses every sender.
const std::initializer_list<const char*>* sender_classes(int code) {
    // The lists are static so that the pointers returned to event(), and the arrays behind the
    // lists, outlive the call.
    static const std::initializer_list<const char*> none = {};
    static const std::initializer_list<const char*> check = {"yb_gCheckBox"};
    static const std::initializer_list<const char*> combo = {"yb_gComboBox"};
    static const std::initializer_list<const char*> edit = {"yb_gLineEdit", "yb_gTextEdit"};
    static const std::initializer_list<const char*> button = {"yb_gPushButton", "yb_gIconButton",
                                                              "yb_gToolButton", "yb_gLabelButton"};
    static const std::initializer_list<const char*> action = {"yb_gAction"};
    static const std::initializer_list<const char*> group = {"yb_gGroupBox"};
    static const std::initializer_list<const char*> view = {"yb_gViewIcon", "yb_gViewList",
                                                            "yb_gViewTree", "yb_gGenericBrowser"};
    static const std::initializer_list<const char*> radio = {"yb_gRadioButton"};
    static const std::initializer_list<const char*> datetime = {"yb_gDateTime"};
    static const std::initializer_list<const char*> list = {"yb_gListWidget"};
    static const std::initializer_list<const char*> browser = {"yb_gTextBrowser"};
    static const std::initializer_list<const char*> thread = {"yb_gThread"};
    static const std::initializer_list<const char*> page = {"yb_gPage"};
    static const std::initializer_list<const char*> panel = {"yb_gPanel", "yb_gImageViewer"};
    static const std::initializer_list<const char*> label = {"yb_gLabel", "yb_gGenericBrowser"};
    static const std::initializer_list<const char*> menu = {"yb_gViewTree", "yb_gViewIcon",
                                                            "yb_gViewList"};
    static const std::initializer_list<const char*> viewer = {"yb_gImageViewer"};
    static const std::initializer_list<const char*> viewis = {"yb_gGenericBrowser", "yb_gViewList",
                                                              "yb_gViewTree", "yb_gViewIcon"};
    switch (code) {
        case CHECKBOX_CS: return &check;
        case COMBOBOX_IC: case COMBOBOX_IA: return &combo;
        case LINEEDIT_TC: case LINEEDIT_EF: case LINEEDIT_RP: return &edit;
        case PUSHBUTTON_CK: return &button;
        case ACTION_CK: return &action;
        case GROUPBOX_CK: return &group;
        case VIEWLIST_2C: case VIEWLIST_VC: return &view;
        case RADIO_CS: return &radio;
        case DATETIME_VC: return &datetime;
        case LISTWIDGET_IA: case LISTWIDGET_IC: return &list;
        case BROWSER_LC: return &browser;
        case THREAD_ET: return &thread;
        case USER: return &page;
        case PANEL_CLOSE: return &panel;
        case LABEL_LCK: return &label;
        case MENU_CK: return &menu;
        case IMAGEVIEWER_RCK: case IMAGEVIEWER_LCK: case IMAGEVIEWER_FCK:
        case IMAGEVIEWER_ECK: case IMAGEVIEWER_DCK: return &viewer;
        case VIEW_IS: case VIEW_IU: return &viewis;
        // An empty list instead of null makes event() refuse these codes at the sender check,
        // without the "Untreated event" log line that an unknown code gets.
        case EDIT_TC: case EDIT_EF: case SPINBOX_VC: case NAVIGATOR_CK: case TIME_VC:
        case IMAGEFRAME_CK: case EDIT_RP: return &none;
        default: return nullptr;
    }
}

// A null sender is refused, so a widget code needs a living sender. inherits() also accepts
// subclasses: a class derived from yb_gPushButton passes where yb_gPushButton is listed, provided
// it is known to the meta-object system.
bool inherits_one(QObject* o, const std::initializer_list<const char*>& classes) {
    if (!o) return false;
    for (const char* c : classes)
        if (o->inherits(c)) return true;
    return false;
}

}  // namespace

yb_gPage::yb_gPage(QWidget* parent, const QString& name, int buttons_)
    : QWidget(parent, Qt::WindowFlags()) {
    setObjectName(yb_gWidget_name(parent, name));
    YB_LOG_AS("yb_gPage::yb_gPage", 7, "ObjectName : '%s'", objectName().toUtf8().constData());
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    // Stored before initButtons, which reads the mask to decide which buttons exist; showEvent
    // tests it again later for YB_PAGE_NOMENU.
    buttons = buttons_;
    initButtons();
    // Only a direct parent of class yb_gMainPage is wired here. Each updatePage overload needs its
    // own connection, so a new overload of the signal has to be added to this group as well.
    if (auto* main = qobject_cast<yb_gMainPage*>(parent)) {
        connect(this, qOverload<yb_gPage*>(&yb_gPage::updatePage), main,
                qOverload<yb_gPage*>(&yb_gMainPage::updatePage));
        connect(this, qOverload<yb_gPage*, QObject*, int>(&yb_gPage::updatePage), main,
                qOverload<yb_gPage*, QObject*, int>(&yb_gMainPage::updatePage));
        connect(this, qOverload<int>(&yb_gPage::updatePage), main,
                qOverload<int>(&yb_gMainPage::updatePage));
        connect(this, qOverload<int, QObject*>(&yb_gPage::updatePage), main,
                qOverload<int, QObject*>(&yb_gMainPage::updatePage));
    }
}

yb_gPage::~yb_gPage() {
    YB_LOG_AS("yb_gPage::~yb_gPage", 7, "Entering %s", objectName().toUtf8().constData());
    // Deleting a child takes it off its parent's list, so the QWidget destructor does not delete
    // it a second time. Pointers of buttons left out of the mask are null, which delete accepts.
    delete nextButton;
    delete backButton;
    delete cancelButton;
    delete okButton;
    delete applyButton;
    delete closeButton;
    delete menu;
}

// Installs the page's layout and gives the spare height to body, whose stretch is 10 against 0 for
// bar and zone. A widget holds one layout, so call this once, and before setButtons, which appends
// its row to the column made here.
void yb_gPage::lay_out_head(QWidget* bar, QWidget* zone, QWidget* body) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(2, 5, 2, 0);
    column->setSpacing(0);
    column->addWidget(bar, 0);
    column->addWidget(zone, 0);
    column->addWidget(body, 10);
}

// focusWidget() is the descendant that last received focus within this page, which may differ from
// the widget that has the keyboard now.
void yb_gPage::release_focus() {
    if (QWidget* focused = focusWidget()) focused->clearFocus();
}

// The view drops its menu first, since the menus deleted below may include the one it uses. Each
// pointer comes by address and is nulled after the delete, so a second call finds nothing left to
// release.
void yb_gPage::release_menus(yb_gViewBase* view, std::initializer_list<QMenu**> menus) {
    if (view) view->set_menu(nullptr);
    for (QMenu** m : menus) {
        if (!*m) continue;
        (*m)->clear();
        delete *m;
        *m = nullptr;
    }
}

// Takes the addresses of the caller's pointers in order to null them after freeing; null entries
// are passed over, so the call can be repeated.
void yb_gPage::release_lists(std::initializer_list<yb_list**> lists,
                             std::initializer_list<yb_elem**> elems) {
    for (yb_list** l : lists) {
        if (*l) yb_list_del(*l);
        *l = nullptr;
    }
    for (yb_elem** e : elems) {
        if (*e) yb_list_free_elem(*e);
        *e = nullptr;
    }
}

// Sends link clicks of a label or text browser to open_link, where a failure is shown to the user;
// other widgets are left untouched. Opening by the widget itself is switched off, as it would
// bypass that report. The page is the context of the connections, so they end with it.
void yb_gPage::route_links(QWidget* w) {
    if (auto* label = qobject_cast<QLabel*>(w)) {
        label->setOpenExternalLinks(false);
        connect(label, &QLabel::linkActivated, this,
                [this](const QString& link) { open_link(QUrl(link)); });
    } else if (auto* browser = qobject_cast<QTextBrowser*>(w)) {
        browser->setOpenExternalLinks(false);
        // Needed besides the line above: with openLinks on, the browser would also load the
        // clicked address as its own document.
        browser->setOpenLinks(false);
        connect(browser, &QTextBrowser::anchorClicked, this,
                [this](const QUrl& url) { open_link(url); });
    }
}

bool yb_gPage::open_link(const QUrl& url) {
    // A true result means that the desktop accepted the request, not that the page was loaded.
    if (QDesktopServices::openUrl(url)) return true;
    YB_LOG_AS("yb_gPage::open_link", 3, "No web browser opened (%s)",
              url.toString().toUtf8().constData());
    message_error(QCoreApplication::translate("yb_gPage",
                                              "No web browser could open the link: %1")
                      .arg(url.toString()));
    return false;
}

void yb_gPage::initButtons() {
    yb_gWidgetTrace trace("yb_gPage::initButtons", 7);
    // Returns null for a button whose bit is missing from the mask. That null is how setButtons,
    // the enable and focus helpers and press_panel_key recognise an absent button.
    auto make = [this](int bit, const char* name, const char* text) -> yb_gPushButton* {
        if (!(buttons & bit)) return nullptr;
        auto* b = new yb_gPushButton(this, QString::fromLatin1(name),
                                     QCoreApplication::translate("yb_gPage", text));
        b->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
        return b;
    };
    // The creation order is the default focus chain among them.
    cancelButton = make(YB_PAGE_CANCEL, "cancel", "Cancel");
    nextButton = make(YB_PAGE_NEXT, "next", "Next  >");
    backButton = make(YB_PAGE_BACK, "back", "<  Back");
    closeButton = make(YB_PAGE_CLOSE, "close", "Close");
    applyButton = make(YB_PAGE_APPLY, "apply", "Apply");
    okButton = make(YB_PAGE_OK, "ok", "Ok");
}

// Builds the button row and appends it to the page's layout. A rule tests only that its needed
// buttons exist, not that others are absent, so larger sets must stay ahead of their subsets: {N}
// at the top would match every page with a Next button and leave the others out. With Back, Next
// and Cancel, the six rules before {B, N, C} fail for want of Apply, Ok or Close, and the row
// reads Back, Cancel, Next.
void yb_gPage::setButtons() {
    yb_gWidgetTrace trace("yb_gPage::setButtons", 7);
    QLayout* pageLayout = layout();
    // Without a layout there is nothing to append to, and buttonFrame is not created.
    if (!pageLayout) return;
    buttonFrame = new QFrame(this, Qt::WindowFlags());
    buttonLayout = new QHBoxLayout();
    // The leading stretch takes the spare width, so the buttons gather at the end of the row.
    buttonLayout->addStretch(10);

    yb_gPushButton* const B = backButton;
    yb_gPushButton* const N = nextButton;
    yb_gPushButton* const C = cancelButton;
    yb_gPushButton* const A = applyButton;
    yb_gPushButton* const O = okButton;
    yb_gPushButton* const L = closeButton;
    struct Rule {
        std::initializer_list<yb_gPushButton*> need, row, focus;
    };
    // The first rule whose buttons all exist gives the row and the focus chain.
    const Rule rules[] = {
        {{B, N, C, A}, {B, C, A, N}, {B, C, A, N}},
        {{L, N, C, A}, {L, C, A, N}, {L, C, A, N}},
        {{L, N, C, B}, {B, L, C, N}, {L, C, N}},
        {{O, A, C}, {O, A, C}, {O, A, C}},
        {{O, L, C}, {L, C, O}, {L, C, O}},
        {{N, L, C}, {L, C, N}, {L, C, N}},
        {{B, N, C}, {B, C, N}, {B, C, N}},
        {{B, N, O}, {B, O, N}, {B, O, N}},
        {{B, N, L}, {B, L, N}, {B, L, N}},
        {{B, O, C}, {B, O, C}, {B, O, C}},
        {{B, A, C}, {B, A, C}, {B, A, C}},
        {{O, C}, {C, O}, {C, O}},
        {{O, L}, {L, O}, {L, O}},
        {{A, C}, {A, C}, {A, C}},
        {{N, C}, {N, C}, {N, C}},
        {{N, B}, {B, N}, {N, B}},
        {{N, L}, {L, N}, {N, L}},
        {{B, L}, {B, L}, {B, L}},
        {{N}, {N}, {}},
        {{L}, {L}, {}},
    };
    for (const Rule& r : rules) {
        bool all = true;
        for (yb_gPushButton* b : r.need) all = all && b;
        if (!all) continue;
        for (yb_gPushButton* b : r.row) buttonLayout->addWidget(b, 0);
        yb_gPushButton* prev = nullptr;
        // The Tab order may differ from the visual order: for {N, B} the row shows Back then Next,
        // while Tab goes from Next to Back. An empty focus list sets no order.
        for (yb_gPushButton* b : r.focus) {
            if (prev) QWidget::setTabOrder(prev, b);
            prev = b;
        }
        break;
    }
    // setLayout moves the buttons from the page to buttonFrame as their parent, so hiding the
    // frame in set_window_mask hides them together.
    buttonFrame->setLayout(buttonLayout);
    buttonFrame->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    // rowCount() is the index just past the last row: a grid of 3 rows and 2 columns receives the
    // frame in row 3, across both columns.
    if (auto* grid = qobject_cast<QGridLayout*>(pageLayout))
        grid->addWidget(buttonFrame, grid->rowCount(), 0, 1, grid->columnCount());
    else if (auto* box = qobject_cast<QVBoxLayout*>(pageLayout))
        box->addWidget(buttonFrame);
}

// These helpers accept an absent button, so a subclass may call them whatever mask it was built
// with.
void yb_gPage::nextEnabled(bool enable) { if (nextButton) nextButton->enable(enable); }
void yb_gPage::backEnabled(bool enable) { if (backButton) backButton->enable(enable); }
void yb_gPage::cancelEnabled(bool enable) { if (cancelButton) cancelButton->enable(enable); }
void yb_gPage::okEnabled(bool enable) { if (okButton) okButton->enable(enable); }
void yb_gPage::applyEnabled(bool enable) { if (applyButton) applyButton->enable(enable); }
void yb_gPage::closeEnabled(bool enable) { if (closeButton) closeButton->enable(enable); }
void yb_gPage::setNextFocus() { set_focus(nextButton); }
void yb_gPage::setBackFocus() { set_focus(backButton); }
void yb_gPage::setCancelFocus() { set_focus(cancelButton); }
void yb_gPage::setOkFocus() { set_focus(okButton); }
void yb_gPage::setApplyFocus() { set_focus(applyButton); }
void yb_gPage::setCloseFocus() { set_focus(closeButton); }

void yb_gPage::set_focus(QWidget* w) {
    if (w) w->setFocus(Qt::OtherFocusReason);
}

// Hides QWidget::close(), which is not virtual: a call through a QWidget pointer still closes the
// widget, whereas this one only asks for a change to closePage, and does nothing when that is
// null.
void yb_gPage::close() {
    yb_gWidgetTrace trace("yb_gPage::close", 7);
    if (closePage) Q_EMIT updatePage(closePage);
}

// Names this page as the target of the change. The result is 1 whether or not anything is
// connected to the signal.
int yb_gPage::reload() {
    yb_gWidgetTrace trace("yb_gPage::reload", 7);
    Q_EMIT updatePage(this);
    return 1;
}

void yb_gPage::createMenus(QMenu* m) {
    yb_gWidgetTrace trace("yb_gPage::createMenus", 7);
    // Has an effect only when the top-level window is a yb_gMainWindow. A null m is allowed and
    // leaves the menu bar without the extra menu.
    if (auto* w = qobject_cast<yb_gMainWindow*>(window())) w->changeMenus(m);
}

// The default agrees to everything, so the navigation buttons change page even in a subclass that
// does not override it.
bool yb_gPage::gui_event(QObject*, int, QObject*) {
    return true;
}

// ---- routing ----

bool yb_gPage::event(QEvent* e) {
    if (!e) {
        YB_FAILLINE();
        return false;
    }
    // Qt's own events keep their usual handling. The static_cast below relies on this type being
    // carried by yb_gEvent objects alone.
    if (e->type() != YB_GEVENT_TYPE) return QWidget::event(e);
    YB_LOG_AS("yb_gPage::event", 9, "Entering");
    auto* ev = static_cast<yb_gEvent*>(e);
    const QByteArray name = ev->event_name.toUtf8();
    const QByteArray self = objectName().toUtf8();
    YB_LOG_AS("yb_gPage::event", 9, "yb_gEvent is (%s) in (%s)", name.constData(), self.constData());
    auto accepted = [ev] {
        ev->accept();
        YB_LOG_AS("yb_gPage::event", 5, "Normal end");
        return true;
    };
    auto refused = [] {
        YB_BADEND_AS("yb_gPage::event", 5);
        return false;
    };
    // A reply to a request. gui_event gets it as PAGE_REPLY, with null in place of a sender that
    // is no yb_gTra or an argument that is no yb_gVector, so a handler has to test the row.
    if (ev->kind == YB_GEVENT_TRA) {
        auto* from = qobject_cast<yb_gTra*>(ev->sender);
        auto* row = qobject_cast<yb_gVector*>(ev->argument);
        if (yb_gWidget_gui_trace())
            qDebug("yb_gPage::event yb_gEvent is (%s) from (%s)", name.constData(), self.constData());
        return gui_event(from, PAGE_REPLY, row) ? accepted() : refused();
    }
    // Kinds other than a reply or a GUI event count as handled without reaching gui_event.
    if (ev->kind != YB_GEVENT_GUI) return accepted();

    QObject* from = ev->sender;
    if (yb_gWidget_gui_trace())
        qDebug("yb_gPage::event yb_gEvent is (%s) for (%s) from (%s)", name.constData(),
               self.constData(), from ? from->objectName().toUtf8().constData() : "");
    const int code = ev->code;
    auto result = [&] { return gui_event(from, code, ev->argument) ? accepted() : refused(); };
    // gui_event can veto the page change by returning false, and the event still counts as
    // handled. The target is passed by value before gui_event runs, so a handler that assigns
    // nextPage changes the following click, not this one.
    auto button = [&](yb_gPage* target) {
        if (gui_event(from, code, ev->argument)) Q_EMIT updatePage(target);
        return accepted();
    };
    // These codes are treated ahead of the sender check because they have no entry in
    // sender_classes: PAGE_INIT and the PAGE_BT_ codes, for instance, are posted with the page
    // itself as sender and would end as untreated.
    switch (code) {
        case PAGE_INIT:
        case PAGE_OPENED:
        case PAGE_CLOSED:
        case WINDOW_CLOSE:
        case KEY_DELETE:
            return result();
        case PAGE_BEFORE_OPENED:
            // Cleared before the handler runs, so a message that the handler puts up stays
            // visible.
            clear_statusbar();
            return result();
        case PAGE_BT_APPLY:
            // Apply never changes the page, so the handler's answer is not used.
            gui_event(from, code, ev->argument);
            return accepted();
        case PAGE_BT_BACK: return button(backPage);
        case PAGE_BT_NEXT: return button(nextPage);
        case PAGE_BT_OK: return button(okPage);
        case PAGE_BT_CANCEL: return button(cancelPage);
        case PAGE_BT_CLOSE: return button(closePage);
        default:
            break;
    }
    // Codes from this value up are passed on whoever sent them. The test must precede
    // sender_classes, which returns null for a code it does not list and so would have it refused.
    if (code >= YB_GEVENT_APPLICATION) return result();
    const auto* classes = sender_classes(code);
    if (!classes) {
        YB_LOG_AS("yb_gPage::event", 1, "Untreated event (%d) of class (%s)", code,
                  from ? from->metaObject()->className() : "");
        return refused();
    }
    if (!inherits_one(from, *classes)) return refused();
    if (code == PUSHBUTTON_CK) {
        auto* b = qobject_cast<yb_gPushButton*>(from);
        int bcode = 0;
        // Absent buttons are null too. Without this test, a sender that is no yb_gPushButton would
        // equal nextButton on a page without Next, and its click would be taken for PAGE_BT_NEXT.
        if (!b) bcode = 0;
        else if (b == nextButton) bcode = PAGE_BT_NEXT;
        else if (b == backButton) bcode = PAGE_BT_BACK;
        else if (b == okButton) bcode = PAGE_BT_OK;
        else if (b == cancelButton) bcode = PAGE_BT_CANCEL;
        else if (b == applyButton) bcode = PAGE_BT_APPLY;
        else if (b == closeButton) bcode = PAGE_BT_CLOSE;
        // The click on a navigation button is replaced by its PAGE_BT_ code, so gui_event does not
        // see it as PUSHBUTTON_CK. Posting lets the click finish before the page changes; the
        // event queue owns the new event. Other buttons fall through to gui_event with their own
        // code.
        if (bcode) {
            QCoreApplication::postEvent(this, new yb_gEvent(YB_GEVENT_GUI, this, nullptr, bcode));
            return accepted();
        }
    }
    return result();
}

void yb_gPage::showEvent(QShowEvent* e) {
    yb_gWidgetTrace trace("yb_gPage::showEvent", 7);
    // Repeated at each show, because the window's menus follow the page on display. On the first
    // show this runs before PAGE_INIT is handled, so a menu created in that handler needs its own
    // createMenus call to appear at once.
    if (!(buttons & YB_PAGE_NOMENU)) createMenus(menu);
    // PAGE_INIT goes out once in the life of the page. It is posted, not sent, so the handler runs
    // from the event loop after this show event has returned.
    if (!initialised) {
        initialised = true;
        QCoreApplication::postEvent(this, new yb_gEvent(YB_GEVENT_GUI, this, nullptr, PAGE_INIT));
    }
    QWidget::showEvent(e);
}

void yb_gPage::closeEvent(QCloseEvent* e) {
    yb_gWidgetTrace trace("yb_gPage::closeEvent", 3);
    e->accept();
}

void yb_gPage::keyPressEvent(QKeyEvent* e) {
    yb_gWidgetTrace trace("yb_gPage::keyPressEvent", 3);
    // This branch only traces the size; Escape is acted on further down.
    if (e->key() == Qt::Key_Escape) {
        const QSize s = get_window_size();
        if (yb_gWidget_gui_trace()) qDebug("Window width=%d, height=%d", s.width(), s.height());
    }
    const bool panel_key = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter ||
                           e->key() == Qt::Key_Escape;
    // Enter on the numeric keypad arrives with KeypadModifier set, so that bit is masked out.
    // Return with Ctrl, Shift or Alt is not plain and is left to others.
    const bool plain = (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    // Enter is folded into Return, so press_panel_key has just two keys to tell apart.
    if (panel_key && plain && press_panel_key(e->key() == Qt::Key_Enter ? Qt::Key_Return : e->key())) {
        e->accept();
        return;
    }
    // An ignored key event travels on to the parent widget.
    e->ignore();
}

namespace {

// isVisible() is true only while the ancestors are visible as well, so the buttons of a hidden
// panel drop out here without the panel itself being examined.
bool usable(const QAbstractButton* b) {
    return b && b->isVisible() && b->isEnabled();
}

}  // namespace

// Finds the button that Return or Escape stands for and clicks it. Visible panels are grouped by
// their buttons' names; the one closable panel, if there is just one, comes before the page's own
// Close, Cancel, Next and Ok. Returns false when no button fits, and keyPressEvent then lets the
// key pass on.
bool yb_gPage::press_panel_key(int key) {
    // The buttons of a panel share "ptb_<panel>_" or "ppb_<panel>_" at the end of their names.
    static const QRegularExpression family(QStringLiteral("(?:^|_)(?:ptb|ppb)_([a-z0-9]+)_([a-z0-9]+)$"));
    struct Panel {
        QAbstractButton* leave = nullptr;
        std::vector<QAbstractButton*> actions;
    };
    std::map<QString, Panel> panels;
    for (QAbstractButton* b : findChildren<QAbstractButton*>()) {
        if (!usable(b)) continue;
        // For "page_ptb_filter_ok" the captures are "filter" for the panel and "ok" for the
        // action. Both parts must be single runs of lowercase letters or digits:
        // "ptb_my_filter_ok" does not match, and such a button takes no part.
        const auto m = family.match(b->objectName());
        if (!m.hasMatch()) continue;
        const QString what = m.captured(2);
        Panel& p = panels[m.captured(1)];
        // Back, reset, test and browse are not counted as actions, so a panel with Ok, Test and
        // Cancel still has a single action for Return.
        if (what == QLatin1String("cancel") || what == QLatin1String("close"))
            p.leave = b;
        else if (what != QLatin1String("back") && what != QLatin1String("reset") &&
                 what != QLatin1String("test") && what != QLatin1String("browse"))
            p.actions.push_back(b);
    }
    const Panel* shown = nullptr;
    int closable = 0;
    for (const auto& [name, p] : panels)
        if (p.leave) {
            shown = &p;
            ++closable;
        }
    // With two closable panels visible the key would be ambiguous, so neither is used and the
    // page's own buttons are tried. A panel without a cancel or close button is not considered at
    // all.
    if (closable != 1) shown = nullptr;
    QAbstractButton* target = nullptr;
    if (key == Qt::Key_Escape) {
        if (shown)
            target = shown->leave;
        else if (usable(closeButton))
            target = closeButton;
        else if (usable(cancelButton))
            target = cancelButton;
    } else if (usable(default_button)) {
        // The page's default_button outranks a panel's action, but for Return only; Escape never
        // reaches this branch.
        target = default_button;
    } else if (shown && shown->actions.size() == 1) {
        // Taken only when the choice is unique: a panel with both Save and Delete leaves Return to
        // the page's Next or Ok.
        target = shown->actions.front();
    } else if (usable(nextButton)) {
        // Every wizard page has a way forward for Return: its Next, else its Ok.
        target = nextButton;
    } else if (usable(okButton)) {
        target = okButton;
    }
    if (!target) return false;
    YB_LOG_AS("yb_gPage::press_panel_key", 7, "%s clicks %s", key == Qt::Key_Escape ? "Escape" : "Return",
              target->objectName().toUtf8().constData());
    // click() runs the directly connected slots before it returns, so target is not touched after
    // it.
    target->click();
    return true;
}

void yb_gPage::focusInEvent(QFocusEvent* e) {
    yb_gWidgetTrace trace("yb_gPage::focusInEvent", 7);
    if (yb_gWidget_gui_trace())
        qDebug("yb_gPage::focusInEvent for (%s)", objectName().toUtf8().constData());
    // The page hands focus straight on to a child. The direction follows the reason: after
    // Shift+Tab it must go backwards, otherwise focus would return to the widget it just left.
    if (focusNextPrevChild(e->reason() != Qt::BacktabFocusReason))
        e->accept();
    else
        e->ignore();
}

void yb_gPage::focusOutEvent(QFocusEvent* e) {
    yb_gWidgetTrace trace("yb_gPage::focusOutEvent", 7);
    if (yb_gWidget_gui_trace())
        qDebug("yb_gPage::focusOutEvent for (%s)", objectName().toUtf8().constData());
    e->ignore();
}

// ---- status messages ----

void yb_gPage::send_status(yb_gStatusMsg* raw) {
    // Owns the message from the start, so it is also freed when the page has no window and the
    // status is dropped.
    std::unique_ptr<yb_gStatusMsg> msg(raw);
    QWidget* w = getParentWindow();
    if (!w) return;
    // Built here, not by Qt: never spontaneous.
    yb_gEvent ev(YB_GEVENT_GUI, this, msg.get(), MSG);
    // sendEvent runs the window's handler before returning. That is why the event can live on the
    // stack and why its accepted flag can be read on the next line.
    QCoreApplication::sendEvent(w, &ev);
    // An applied message was deleted by the window; one that nobody took is freed here.
    if (ev.isAccepted()) (void)msg.release();
}

// The short forms use duration 5 and level 1; message_error uses level 3. The char overloads
// expect UTF-8 and ignore null.
void yb_gPage::message(const QString& msg) { message(msg, 5, 1); }
void yb_gPage::message(const char* msg) {
    if (msg) message(QString::fromUtf8(msg), 5, 1);
}
void yb_gPage::message(const QString& msg, int duration, int level) {
    send_status(new yb_gStatusMsg(msg, duration, level));
}
void yb_gPage::message(const char* msg, int duration, int level) {
    if (msg) message(QString::fromUtf8(msg), duration, level);
}
void yb_gPage::message_error(const QString& msg, int duration) { message(msg, duration, 3); }
void yb_gPage::message_error(const char* msg, int duration) {
    if (msg) message(QString::fromUtf8(msg), duration, 3);
}
void yb_gPage::clear_dispzone() {
    auto* m = new yb_gStatusMsg();
    m->type = 4;
    send_status(m);
}
void yb_gPage::clear_statusbar() {
    auto* m = new yb_gStatusMsg();
    m->type = 5;
    send_status(m);
}
void yb_gPage::display_progress(int min, int max, int value) {
    send_status(new yb_gStatusMsg(min, max, value));
}
// The range 0, 0, 0 is the request to hide, so reporting an empty job as 0 of 0 through
// display_progress hides the display too.
void yb_gPage::display_progress_hide() { display_progress(0, 0, 0); }
void yb_gPage::display_running_start(const QString& msg) {
    send_status(new yb_gStatusMsg(true, msg, -1));
}
void yb_gPage::display_running_stop(const QString& msg, int duration) {
    send_status(new yb_gStatusMsg(false, msg, duration));
}

// ---- window operations ----

QWidget* yb_gPage::getParentWindow() {
    // Climbs the parents instead of using window(), so a window embedded in another is found as
    // well. The nearest match wins, whatever the order of the names.
    QWidget* w = nearest(this, {"yb_gWizardWindow", "yb_gMainWindow"});
    YB_LOG_AS("yb_gPage::getParentWindow", 7, "name is %s",
              w ? w->objectName().toUtf8().constData() : "null");
    return w;
}

QWidget* yb_gPage::getMainPage() {
    QWidget* w = nearest(this, {"yb_gMainPage"});
    YB_LOG_AS("yb_gPage::getMainPage", 7, "name is %s",
              w ? w->objectName().toUtf8().constData() : "null");
    return w;
}

// Null when the nearest window is a yb_gMainWindow that is no wizard. The close, dock and status
// bar calls built on this then do nothing or return 0.
yb_gWizardWindow* yb_gPage::wizard_window() {
    return qobject_cast<yb_gWizardWindow*>(getParentWindow());
}

yb_gMainPage* yb_gPage::main_page() {
    return qobject_cast<yb_gMainPage*>(getMainPage());
}

int yb_gPage::set_window_title(const QString& title) {
    QWidget* w = getParentWindow();
    if (!w) {
        YB_BADEND_AS("yb_gPage::set_window_title", 7);
        return 0;
    }
    w->setWindowTitle(title);
    return 1;
}

int yb_gPage::set_window_title_pchar(const char* title) {
    if (!title) {
        YB_BADEND_AS("yb_gPage::set_window_title_pchar", 7);
        return 0;
    }
    return set_window_title(QString::fromUtf8(title));
}

int yb_gPage::set_window_size(int width, int height) {
    QWidget* w = getParentWindow();
    if (!w) {
        YB_BADEND_AS("yb_gPage::set_window_size", 7);
        return 0;
    }
    w->resize(width, height);
    // The size asked is the preferred one: a shown window stays within its screen.
    if (w->isVisible()) yb_gApplication::fit_window(w);
    return 1;
}

QSize yb_gPage::get_window_size() {
    QWidget* w = getParentWindow();
    if (!w) {
        YB_BADEND_AS("yb_gPage::get_window_size", 7);
        // This size is invalid by QSize::isValid(), which lets a caller tell a missing window from
        // a real size.
        return QSize(-1, -1);
    }
    return w->size();
}

int yb_gPage::move_center_window() {
    QWidget* w = getParentWindow();
    if (!w || !yb_gApplication::center_window(w)) {
        YB_BADEND_AS("yb_gPage::move_center_window", 5);
        return 0;
    }
    return 1;
}

int yb_gPage::move_rightdown_window(QWidget* other) {
    QWidget* w = getParentWindow();
    if (!w || !other) {
        YB_BADEND_AS("yb_gPage::move_rightdown_window", 5);
        return 0;
    }
    // For top-level windows pos() and move() both refer to the outer frame: a window at (100, 80)
    // puts other at (150, 130).
    other->move(w->pos() + QPoint(50, 50));
    return 1;
}

int yb_gPage::move_rightnext_window(QWidget* other) {
    QWidget* w = getParentWindow();
    if (!w || !other) {
        YB_BADEND_AS("yb_gPage::move_rightnext_window", 5);
        return 0;
    }
    // The frame width includes the borders, so other starts at the outer right edge: a window at
    // (100, 80) with a frame 640 wide puts it at (740, 80).
    other->move(w->pos() + QPoint(w->frameGeometry().width(), 0));
    return 1;
}

int yb_gPage::move_midright_window(QWidget* other) {
    QWidget* w = getParentWindow();
    if (!w || !other) {
        YB_BADEND_AS("yb_gPage::move_midright_window", 5);
        return 0;
    }
    // The half is an integer division: a window at (100, 80) with a frame 641 wide puts other at
    // (420, 130).
    other->move(w->pos() + QPoint(w->frameGeometry().width() / 2, 50));
    return 1;
}

void yb_gPage::close_window() {
    yb_gWidgetTrace trace("yb_gPage::close_window", 7);
    if (auto* w = wizard_window()) w->close_window();
}

void yb_gPage::close_application() {
    yb_gWidgetTrace trace("yb_gPage::close_application", 7);
    if (auto* w = wizard_window()) w->close_application();
}

// ---- dock ----

int yb_gPage::use_window_dockwidget_default(bool use) {
    auto* w = wizard_window();
    // && binds tighter than ?:, so a missing wizard window and a refusal by it both give 0. The
    // forwards below follow the same pattern.
    return w && w->use_dockwidget_default(use) ? 1 : 0;
}
int yb_gPage::set_window_dockwidget_default(QWidget* widget) {
    auto* w = wizard_window();
    return w && w->set_dockwidget_default(widget) ? 1 : 0;
}
int yb_gPage::set_window_dockwidget(QWidget* widget, int mode) {
    auto* w = wizard_window();
    return w && w->set_dockwidget(this, widget, mode) ? 1 : 0;
}
int yb_gPage::set_window_dockwidget_mode(int mode) {
    auto* w = wizard_window();
    return w && w->set_dockwidget_mode(mode) ? 1 : 0;
}
int yb_gPage::unset_window_dockwidget() {
    auto* w = wizard_window();
    return w && w->unset_dockwidget() ? 1 : 0;
}
int yb_gPage::show_window_dockwidget() {
    auto* w = wizard_window();
    return w && w->show_dockwidget(true) ? 1 : 0;
}
int yb_gPage::hide_window_dockwidget() {
    auto* w = wizard_window();
    return w && w->show_dockwidget(false) ? 1 : 0;
}
int yb_gPage::show_statusbar(bool show) {
    auto* w = wizard_window();
    return w && w->show_statusbar(show) ? 1 : 0;
}

// ---- main-page forwards ----

QString yb_gPage::window_pseudo() {
    auto* m = main_page();
    return m ? m->window_pseudo() : QString();
}
int yb_gPage::set_window_pseudo(const QString& pseudo) {
    auto* m = main_page();
    return m && m->set_window_pseudo(pseudo) ? 1 : 0;
}
int yb_gPage::set_window_mask(QWidget* keep) {
    auto* m = main_page();
    // If the main page refuses, the button row stays as it is and no mask is recorded.
    if (!m || !m->set_window_mask(keep)) return 0;
    // The row is hidden unless keep is the row, lies in it or contains it; keeping okButton keeps
    // the whole row. isVisibleTo tells whether the row itself was hidden, so one already hidden by
    // the page is not recorded and unset_window_mask will not bring it up.
    if (buttonFrame && !buttons_masked && buttonFrame->isVisibleTo(this) &&
        !(keep && (keep == buttonFrame || buttonFrame->isAncestorOf(keep) ||
                   keep->isAncestorOf(buttonFrame)))) {
        buttonFrame->hide();
        buttons_masked = true;
    }
    return 1;
}
int yb_gPage::unset_window_mask() {
    // Only a row that set_window_mask hid is shown again, and this happens before the main page is
    // asked, so its refusal does not leave the buttons hidden.
    if (buttons_masked && buttonFrame) buttonFrame->show();
    buttons_masked = false;
    auto* m = main_page();
    return m && m->unset_window_mask() ? 1 : 0;
}
int yb_gPage::is_window_visible() {
    auto* m = main_page();
    return m && m->is_window_visible() ? 1 : 0;
}
int yb_gPage::show_window() {
    auto* m = main_page();
    return m && m->show_window() ? 1 : 0;
}
int yb_gPage::hide_window() {
    auto* m = main_page();
    return m && m->hide_window() ? 1 : 0;
}

// ---- requests, lookup, navigation ----

int yb_gPage::post(int type, QObject* from, QObject* to, int code, QObject* data_) {
    // A result of 0 must leave data_ undeleted, because hand_to deletes its value in that case.
    auto* m = main_page();
    if (!m) {
        YB_BADEND_AS("yb_gPage::post", 7);
        return 0;
    }
    return m->post(type, from, to, code, data_);
}

int yb_gPage::post(int type, QObject* from, const QString& name, int code, QObject* data_) {
    YB_LOG_AS("yb_gPage::post", 7, "Entering (%s)", objectName().toUtf8().constData());
    QObject* o = nameToObject(name);
    if (!o) {
        YB_LOG_AS("yb_gPage::post", 7, "Can't find object for '%s'", name.toUtf8().constData());
        return 0;
    }
    // Both this and the next test end in 0; they are separate so that the log names the cause.
    if (!o->isWidgetType()) {
        YB_LOG_AS("yb_gPage::post", 7, "Object '%s' is not a widget", name.toUtf8().constData());
        return 0;
    }
    auto* page = qobject_cast<yb_gPage*>(o);
    if (!page) {
        YB_LOG_AS("yb_gPage::post", 7, "Warning: object '%s' is not a page", name.toUtf8().constData());
        return 0;
    }
    return post(type, from, static_cast<QObject*>(page), code, data_) ? 1 : 0;
}

int yb_gPage::post(int type, QObject* from, const char* name, int code, QObject* data_) {
    if (!name) return 0;
    return post(type, from, QString::fromLatin1(name), code, data_);
}

// Takes over value whatever happens: it becomes a child of the receiving page, or is deleted when
// no page has the name or the post fails. The caller must pass a non-null value and not use it
// after a 0 result.
int yb_gPage::hand_to(const char* name, int code, QObject* value) {
    // Looked up once: only a page receives it, as post() by name would check.
    auto* to = name && *name ? qobject_cast<yb_gPage*>(nameToObject(QString::fromLatin1(name)))
                             : nullptr;
    // Done before posting, so the receiver already owns the value when its handler runs.
    if (to) value->setParent(to);
    if (to && post(1, this, static_cast<QObject*>(to), code, value)) return 1;
    delete value;
    return 0;
}

QObject* yb_gPage::nameToObject(const QString& name) {
    const QByteArray n = name.toUtf8();
    YB_LOG_AS("yb_gPage::nameToObject", 7, "Entering (%s)", n.constData());
    // Descendants of this page come first, so a name used twice resolves to the one in here.
    // findChild does not test the page itself, whose own name is found only through the main page.
    QObject* found = findChild<QObject*>(name, Qt::FindChildrenRecursively);
    if (!found) {
        auto* m = main_page();
        if (m) found = m->nameToObject(name);
    }
    if (found)
        YB_LOG_AS("yb_gPage::nameToObject", 7, "Normal end (%s)", n.constData());
    else
        YB_LOG_AS("yb_gPage::nameToObject", 7, "Bad end (%s)", n.constData());
    return found;
}

int yb_gPage::open_page(const char* name, QObject* arg, int show) {
    YB_LOG_AS("yb_gPage::open_page", 7, "Entering (%s)", name ? name : "null");
    if (!name) return 0;
    auto* page = qobject_cast<yb_gPage*>(nameToObject(QString::fromLatin1(name)));
    if (!page) {
        // A path that names no page is a fault of the program, not of the user's input.
        YB_LOG_AS("yb_gPage::open_page", 1, "No page has the path (%s)", name);
        qWarning("yb_gPage::open_page: no page has the path \"%s\"", name);
        return 0;
    }
    // Emitted from the target page, so the request travels over the connections that page made in
    // its constructor. The result 1 means that the page was found, not that it is open.
    Q_EMIT page->updatePage(page, arg, show);
    return 1;
}

int yb_gPage::close_page(const char* name) {
    YB_LOG_AS("yb_gPage::close_page", 7, "Entering (%s)", name ? name : "null");
    if (!name) return 0;
    auto* page = qobject_cast<yb_gPage*>(nameToObject(QString::fromLatin1(name)));
    if (!page) {
        // A path that names no page is a fault of the program, not of the user's input.
        YB_LOG_AS("yb_gPage::close_page", 1, "No page has the path (%s)", name);
        qWarning("yb_gPage::close_page: no page has the path \"%s\"", name);
        return 0;
    }
    // Closes the whole wizard window that holds the named page, not just the page; in another kind
    // of window nothing happens, yet the result is 1.
    page->close_window();
    return 1;
}
