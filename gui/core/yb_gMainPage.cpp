/*
 * Switches the pages of a window by moving the stack and posting events, and relays the pages'
 * wishes to the window above. The updatePage signals lead to the setPage overloads, which all end
 * in the one with three arguments. Window requests first climb the parents to find the window and
 * then act by its class: pseudonym and masking need a wizard window, while showing and hiding work
 * with both classes. While a mask is set, resizing and painting compute it again from the kept
 * widget's place.
 */
#include "yb_gMainPage.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QRegion>
#include <QShowEvent>
#include <QVBoxLayout>

#include "yb_gDispatcher.h"
#include "yb_gEvent.h"
#include "yb_gMainWindow.h"
#include "yb_gPage.h"
#include "yb_gStackedWidget.h"
#include "yb_gWidget.h"
#include "yb_gWizardWindow.h"
#include "yb_log.h"

namespace {


}  // namespace

yb_gMainPage::yb_gMainPage(QWidget* parent, const QString& name)
    : QWidget(parent, Qt::WindowFlags()) {
    yb_gWidgetTrace trace("yb_gMainPage::yb_gMainPage", 3);
    setObjectName(yb_gWidget_name(parent, name));
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    pages = new yb_gStackedWidget(this, QStringLiteral("pages"));
    dispatcher = new yb_gDispatcher(this, QStringLiteral("dispatcher"));
    // Focus given to the main page goes on to the stack.
    setFocusProxy(pages);
    auto* box = new QVBoxLayout();
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(pages);
    setLayout(box);
    // Signal and slot names are both overloaded, so qOverload pairs them by their argument lists.
    connect(this, qOverload<yb_gPage*>(&yb_gMainPage::updatePage), this,
            qOverload<yb_gPage*>(&yb_gMainPage::setPage));
    connect(this, qOverload<yb_gPage*, QObject*, int>(&yb_gMainPage::updatePage), this,
            qOverload<yb_gPage*, QObject*, int>(&yb_gMainPage::setPage));
    connect(this, qOverload<int>(&yb_gMainPage::updatePage), this,
            qOverload<int>(&yb_gMainPage::setPage));
    connect(this, qOverload<int, QObject*>(&yb_gMainPage::updatePage), this,
            qOverload<int, QObject*>(&yb_gMainPage::setPage));
}

yb_gMainPage::~yb_gMainPage() {
    yb_gWidgetTrace trace("yb_gMainPage::~yb_gMainPage", 3);
    delete dispatcher;
    dispatcher = nullptr;
    // The stack is the focus proxy: QWidget's own end reads the proxy when it clears the focus.
    setFocusProxy(nullptr);
    delete pages;
    pages = nullptr;
}

// Going from page A to a new page B posts PAGE_INIT and PAGE_BEFORE_OPENED to B, PAGE_CLOSED to A,
// then PAGE_OPENED to B. Posted events wait for the event loop, so a page must not count on having
// handled one of them when this method returns.
void yb_gMainPage::setPage(yb_gPage* page, QObject* arg, int show) {
    YB_LOG_AS("yb_gMainPage::setPage", 3, "Entering");
    // Set ahead of the tests: even a call with a null page, or one that shows nothing, keeps
    // showEvent from opening page 0 by itself.
    started = true;
    if (!page) {
        YB_LOG_AS("yb_gMainPage::setPage", 3, "Got an empty newpage");
        return;
    }
    // Read before the stack moves on. Until a first page has been shown currentPage is null, and a
    // widget that merely stands on top of the stack gets no PAGE_CLOSED.
    yb_gPage* previous =
        currentPage ? qobject_cast<yb_gPage*>(pages ? pages->currentWidget() : nullptr) : nullptr;
    auto post = [this](yb_gPage* to, int code, QObject* a) {
        // The event queue deletes the event after delivery, so it has to come from new.
        QCoreApplication::postEvent(to, new yb_gEvent(YB_GEVENT_GUI, this, a, code));
    };
    if (!page->initialised) {
        // Marked when the event is posted, not when it is handled, so a second call made before
        // then does not post PAGE_INIT again.
        page->initialised = true;
        post(page, PAGE_INIT, arg);
    }
    // With show at 0 the page is prepared at most: the stack, currentPage and the window stay as
    // they are.
    if (!show) {
        YB_LOG_AS("yb_gMainPage::setPage", 3, "Don't show it");
        return;
    }
    post(page, PAGE_BEFORE_OPENED, arg);
    pages->setCurrentWidget(page);
    if (previous) post(previous, PAGE_CLOSED, nullptr);
    YB_LOG_AS("yb_gMainPage::setPage", 3, "Show it");
    // This may lead to showEvent, which finds started set and does not choose a page again.
    setVisible(true);
    if (!is_window_visible()) show_window();
    post(page, PAGE_OPENED, arg);
    currentPage = page;
    YB_LOG_AS("yb_gMainPage::setPage", 3, "Exiting");
}

void yb_gMainPage::setPage(yb_gPage* page) {
    setPage(page, nullptr, 1);
}

void yb_gMainPage::setPage(int index, QObject* arg) {
    // The cast gives null for a widget that is not a yb_gPage, and the page shown then stays.
    setPage(qobject_cast<yb_gPage*>(pages->widget(index)), arg, 1);
}

void yb_gMainPage::setPage(int index) {
    setPage(index, nullptr);
}

int yb_gMainPage::post(int type, QObject* from, QObject* to, int code, QObject* data_) {
    yb_gWidgetTrace trace("yb_gMainPage::post", 3);
    return dispatcher->post(type, from, to, code, data_);
}

bool yb_gMainPage::close_page_notify() {
    auto* page = qobject_cast<yb_gPage*>(pages->currentWidget());
    if (!page) {
        YB_BADEND_AS("yb_gMainPage::close_page_notify", 8);
        return false;
    }
    // The page answers later, if at all: true says that the event was queued, not that the page
    // agreed to close.
    QCoreApplication::postEvent(page, new yb_gEvent(YB_GEVENT_GUI, this, nullptr, WINDOW_CLOSE));
    return true;
}

QWidget* yb_gMainPage::getParentWindow() {
    for (QObject* o = this; o; o = o->parent()) {
        // inherits() goes by class name and accepts subclasses too; isWidgetType() is what makes
        // the static_cast below valid.
        if (o->isWidgetType() && (o->inherits("yb_gWizardWindow") || o->inherits("yb_gMainWindow"))) {
            YB_LOG_AS("yb_gMainPage::getParentWindow", 7, "name is %s",
                      o->objectName().toUtf8().constData());
            return static_cast<QWidget*>(o);
        }
    }
    YB_BADEND_AS("yb_gMainPage::getParentWindow", 7);
    return nullptr;
}

// Null under a yb_gMainWindow as well, so the pseudonym and mask methods fail there.
yb_gWizardWindow* yb_gMainPage::wizard_window() {
    return qobject_cast<yb_gWizardWindow*>(getParentWindow());
}

QString yb_gMainPage::window_pseudo() {
    auto* w = wizard_window();
    if (!w) {
        YB_BADEND_AS("yb_gMainPage::window_pseudo", 7);
        return QString();
    }
    return w->window_pseudo();
}

bool yb_gMainPage::set_window_pseudo(const QString& pseudo) {
    auto* w = wizard_window();
    if (!w) {
        YB_BADEND_AS("yb_gMainPage::set_window_pseudo", 7);
        return false;
    }
    return w->set_window_pseudo(pseudo);
}

bool yb_gMainPage::set_window_mask(QWidget* keep) {
    auto* w = keep ? wizard_window() : nullptr;
    if (!w) {
        YB_BADEND_AS("yb_gMainPage::set_window_mask", 7);
        return false;
    }
    // Stored before apply_mask, which takes its rectangle from this widget.
    maskWidget = keep;
    YB_LOG_AS("yb_gMainPage::set_window_mask", 7,
              testAttribute(Qt::WA_MouseNoMask) ? "WA_MouseNoMask is set" : "WA_MouseNoMask is NOT set");
    // With this attribute set, the page would receive the mouse outside the mask too.
    setAttribute(Qt::WA_MouseNoMask, false);
    apply_mask();
    w->set_window_mask(true);
    return true;
}

bool yb_gMainPage::unset_window_mask() {
    auto* w = wizard_window();
    if (!w) {
        YB_BADEND_AS("yb_gMainPage::unset_window_mask", 7);
        return false;
    }
    // Cleared first: a repaint during the next steps would otherwise make apply_mask set the mask
    // again.
    maskWidget = nullptr;
    w->set_window_mask(false);
    clearMask();
    return true;
}

void yb_gMainPage::apply_mask() {
    // maskWidget is a QPointer, so it is null too once the kept widget has been destroyed.
    if (!maskWidget) return;
    // Mapped because the kept widget may be nested: at (10, 20) in a container that stands at (5,
    // 5) on this page, its rectangle starts at (15, 25).
    const QRect r(maskWidget->mapTo(this, QPoint(0, 0)), maskWidget->size());
    setMask(QRegion(r));
}

// A page outside both window classes counts as hidden; setPage then tries show_window, which fails
// as well.
bool yb_gMainPage::is_window_visible() {
    QWidget* w = getParentWindow();
    bool visible = false;
    if (auto* wiz = qobject_cast<yb_gWizardWindow*>(w))
        visible = wiz->is_window_visible();
    else if (auto* mw = qobject_cast<yb_gMainWindow*>(w))
        visible = mw->is_window_visible();
    if (!visible) YB_BADEND_AS("yb_gMainPage::is_window_visible", 7);
    return visible;
}

bool yb_gMainPage::show_window() {
    QWidget* w = getParentWindow();
    if (auto* wiz = qobject_cast<yb_gWizardWindow*>(w)) return wiz->show_window();
    if (auto* mw = qobject_cast<yb_gMainWindow*>(w)) return mw->show_window();
    YB_BADEND_AS("yb_gMainPage::show_window", 7);
    return false;
}

bool yb_gMainPage::hide_window() {
    QWidget* w = getParentWindow();
    if (auto* wiz = qobject_cast<yb_gWizardWindow*>(w)) return wiz->hide_window();
    if (auto* mw = qobject_cast<yb_gMainWindow*>(w)) return mw->hide_window();
    YB_BADEND_AS("yb_gMainPage::hide_window", 7);
    return false;
}

QObject* yb_gMainPage::nameToObject(const QString& name) {
    const QByteArray n = name.toUtf8();
    YB_LOG_AS("yb_gMainPage::nameToObject", 7, "Entering (%s)", n.constData());
    // findChild looks at descendants alone, so the main page's own name is left to the window's
    // search.
    QObject* found = findChild<QObject*>(name, Qt::FindChildrenRecursively);
    if (!found) {
        QWidget* w = getParentWindow();
        if (auto* wiz = qobject_cast<yb_gWizardWindow*>(w))
            found = wiz->nameToObject(name);
        else if (auto* mw = qobject_cast<yb_gMainWindow*>(w))
            found = mw->nameToObject(name);
    }
    if (!found) YB_LOG_AS("yb_gMainPage::nameToObject", 7, "Bad end (%s)", n.constData());
    return found;
}

void yb_gMainPage::resizeEvent(QResizeEvent*) {
    apply_mask();
}

// Painting renews the mask so that it follows a kept widget that moved while the page kept its
// size.
void yb_gMainPage::paintEvent(QPaintEvent*) {
    apply_mask();
}

void yb_gMainPage::focusInEvent(QFocusEvent* e) {
    yb_gWidgetTrace trace("yb_gMainPage::focusInEvent", 3);
    if (yb_gWidget_gui_trace()) qDebug("yb_gMainPage::focusInEvent");
    // Shift+Tab moves the focus backwards, any other reason forwards. The event is ignored when no
    // widget takes the focus.
    if (focusNextPrevChild(e->reason() != Qt::BacktabFocusReason))
        e->accept();
    else
        e->ignore();
}

void yb_gMainPage::keyPressEvent(QKeyEvent* e) {
    yb_gWidgetTrace trace("yb_gMainPage::keyPressEvent", 3);
    if (yb_gWidget_gui_trace()) qDebug("yb_gMainPage::keyPressEvent");
    // Ignored so that Qt offers the key to the parent widget.
    e->ignore();
}

void yb_gMainPage::showEvent(QShowEvent* e) {
    yb_gWidgetTrace trace("yb_gMainPage::showEvent", 3);
    // A page container shown before any call to setPage opens its page 0.
    if (!started) {
        started = true;
        setPage(0);
    }
    QWidget::showEvent(e);
}
