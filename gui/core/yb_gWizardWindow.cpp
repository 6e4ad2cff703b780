/*
 * Builds a window around one main page and passes on what reaches it: GUI events, closing, keys
 * and focus. One of initWindow and initBasicWindow must run after the constructor, as they set
 * mainFrame and mainPage; only initWindow adds a status bar, so the methods that use it test for
 * null. The dock is made on first need by init_dockwidget, which the other dock methods call.
 * Closing is a two-step exchange: closeEvent asks the page and refuses, and close_window sets
 * _toclose so that the next closeEvent accepts.
 */
#include "yb_gWizardWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QFocusEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QPixmap>
#include <QScrollArea>

#include "yb_gApplication.h"
#include "yb_gDockWidget.h"
#include "yb_gEvent.h"
#include "yb_gFrame.h"
#include "yb_gMainPage.h"
#include "yb_gPage.h"
#include "yb_gStatusBar.h"
#include "yb_gStatusMsg.h"
#include "yb_gWidget.h"
#include "yb_log.h"


yb_gWizardWindow::yb_gWizardWindow(QWidget* parent, const QString& name, bool show)
    : QMainWindow(parent, Qt::WindowFlags()) {
    yb_gWidgetTrace trace("yb_gWizardWindow::yb_gWizardWindow", 7);
    setObjectName(name);
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    if (!show) {
        YB_LOG_AS("yb_gWizardWindow::yb_gWizardWindow", 7, "Don't show it");
        hide();
    }
}

yb_gWizardWindow::~yb_gWizardWindow() {
    YB_LOG_AS("yb_gWizardWindow::~yb_gWizardWindow", 7, "Entering (%s)",
              objectName().toUtf8().constData());
    // Deleted here and not left to the base class. A deleted QObject leaves its parent's list of
    // children, so the QMainWindow destructor does not meet these three again. The page goes
    // first, while the status bar and the dock still exist.
    delete mainPage;
    mainPage = nullptr;
    delete statusBar;
    statusBar = nullptr;
    delete dockWidget;
    dockWidget = nullptr;
}

// The frame must exist before page_grid runs, which makes the scroll area a child of mainFrame and
// sets the frame's size policy. A null page gives an empty grid in row 0 and leaves the window
// without a focus proxy.
void yb_gWizardWindow::initWindow(yb_gMainPage* page, QWidget* dockDefault) {
    yb_gWidgetTrace trace("yb_gWizardWindow::initWindow", 7);
    mainFrame = new yb_gFrame(this, QStringLiteral("mainFrame"));
    mainPage = page;
    if (dockDefault) {
        set_dockwidget_default(dockDefault);
        use_dockwidget_default(true);
        show_dockwidget(true);
    } else {
        // This makes the dock too, through init_dockwidget, so dockWidget is set whether or not a
        // default content is given.
        use_dockwidget_default(false);
    }
    statusBar = new yb_gStatusBar(this, QString());
    auto* grid = page_grid(page);
    grid->addWidget(statusBar, 1, 0);
    // Row 0 holds the page and takes the extra height; the status bar in row 1 has stretch 0 and
    // keeps its own.
    grid->setRowStretch(0, 10);
    mainFrame->setLayout(grid);
    setFocusPolicy(Qt::StrongFocus);
    // Focus given to the window goes on to the page.
    setFocusProxy(page);
    setCentralWidget(mainFrame);
    auto* app = qobject_cast<yb_gApplication*>(QCoreApplication::instance());
    if (!app) {
        YB_LOG_AS("yb_gWizardWindow::initWindow", 7,
                  "Warning: application is not yb_gApplication type");
        // The window is complete at this point and works; it is just not known to an application
        // object that could find its objects by name.
        return;
    }
    app->add_child(this);
}

void yb_gWizardWindow::initBasicWindow(yb_gMainPage* page) {
    yb_gWidgetTrace trace("yb_gWizardWindow::initBasicWindow", 7);
    mainFrame = new yb_gFrame(this, QStringLiteral("mainFrame"));
    mainPage = page;
    use_dockwidget_default(false);
    mainFrame->setLayout(page_grid(page));
    setFocusPolicy(Qt::StrongFocus);
    setFocusProxy(page);
    setCentralWidget(mainFrame);
}

QGridLayout* yb_gWizardWindow::page_grid(yb_gMainPage* page) {
    auto* grid = new QGridLayout();
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    if (page) {
        // The page fills the area while the window is as large as the page needs; a smaller
        // window (a small or high-density screen) scrolls it. The area paints nothing of its
        // own: the window's dimmed picture shows through it while masked.
        mainScroll = new QScrollArea(mainFrame);
        mainScroll->setObjectName(QStringLiteral("mainScroll"));
        mainScroll->setFrameShape(QFrame::NoFrame);
        // Lets the page grow with the area; without it the page would keep its own size in a
        // larger window.
        mainScroll->setWidgetResizable(true);
        // Keeps the scroll area itself out of the Tab order, so that focus moves between the
        // widgets of the page.
        mainScroll->setFocusPolicy(Qt::NoFocus);
        mainScroll->setAutoFillBackground(false);
        mainScroll->viewport()->setAutoFillBackground(false);
        // The page becomes a child of the scroll area here, whatever parent it had before.
        mainScroll->setWidget(page);
        mainScroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        grid->addWidget(mainScroll, 0, 0);
        // A frame that may shrink below its preferred size: its minimum is what the scroll
        // area and the status bar need, not the page's whole height.
        mainFrame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
    return grid;
}

// The fit is made on the change from hidden to shown. A second show of a visible window skips it,
// so a window the user has moved stays where it is. QWidget's show() and hide() come through here
// as well, since setVisible is virtual.
void yb_gWizardWindow::setVisible(bool visible) {
    // Fitted before it maps, so that the window system never places it across the edge.
    if (visible && !isVisible()) yb_gApplication::fit_window(this);
    QMainWindow::setVisible(visible);
}

// An override returns false for a code it does not treat; event() then logs it as untreated and
// returns false to the sender.
bool yb_gWizardWindow::gui_event(QObject*, int, QObject*) {
    return true;
}

bool yb_gWizardWindow::event(QEvent* e) {
    if (!e) {
        YB_FAILLINE();
        return false;
    }
    // Qt's own events take the usual way; the cast below is valid only for YB_GEVENT_TYPE.
    if (e->type() != YB_GEVENT_TYPE) return QMainWindow::event(e);
    auto* ev = static_cast<yb_gEvent*>(e);
    YB_LOG_AS("yb_gWizardWindow::event", 9, "yb_gEvent is (%s)", ev->event_name.toUtf8().constData());
    if (ev->kind != YB_GEVENT_GUI) {
        YB_BADEND_AS("yb_gWizardWindow::event", 9);
        return false;
    }
    QObject* from = ev->sender;
    if (yb_gWidget_gui_trace())
        qDebug("yb_gWizardWindow::event yb_gEvent is (%s) for (%s) from (%s)",
               ev->event_name.toUtf8().constData(), objectName().toUtf8().constData(),
               from ? from->objectName().toUtf8().constData() : "");
    if (ev->code == MSG) {
        // A window set up by initBasicWindow has no status bar and so refuses status messages.
        if (!ev->argument || !statusBar) {
            YB_BADEND_AS("yb_gWizardWindow::event", 9);
            return false;
        }
        auto* msg = qobject_cast<yb_gStatusMsg*>(ev->argument);
        statusBar->treat_message(msg);
        // The message ends here, so neither the sender nor the status bar may use its pointer
        // after this call.
        delete msg;
        ev->accept();
        return true;
    }
    if (gui_event(from, ev->code, ev->argument)) {
        ev->accept();
        return true;
    }
    YB_LOG_AS("yb_gWizardWindow::event", 1, "Untreated event (%d) of class (%s)", ev->code,
              from ? from->metaObject()->className() : "");
    YB_FAILLINE();
    return false;
}

void yb_gWizardWindow::close_window() {
    yb_gWidgetTrace trace("yb_gWizardWindow::close_window", 7);
    // Set before close(), which calls closeEvent before it returns. Without the flag closeEvent
    // would put the question to the page and keep the window open.
    _toclose = true;
    QWidget::close();
}

void yb_gWizardWindow::close_application() {
    yb_gWidgetTrace trace("yb_gWizardWindow::close_application", 7);
    _toclose = true;
    // The flag above covers this window alone. Another window of this class goes through its own
    // closeEvent, may refuse, and then stays visible, in which case the loop below leaves the
    // program running.
    QApplication::closeAllWindows();
    // Qt ends the program by itself only when a parentless window closes last: a window that
    // belongs to a hidden one (the installation window is the login page's) must end it here.
    if (!QApplication::quitOnLastWindowClosed()) return;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) return;
    QCoreApplication::quit();
}

void yb_gWizardWindow::closeEvent(QCloseEvent* e) {
    // With no page there is nobody to ask, so the window closes at once.
    if (!mainPage) {
        YB_LOG_AS("yb_gWizardWindow::closeEvent", 3, "mainPage is NULL");
        e->accept();
        return;
    }
    if (_toclose) {
        YB_LOG_AS("yb_gWizardWindow::closeEvent", 3, "_toclose is TRUE");
        // Used up by this one closing: if the window is shown again later, the user's next attempt
        // to close it goes to the page again.
        _toclose = false;
        e->accept();
        return;
    }
    YB_LOG_AS("yb_gWizardWindow::closeEvent", 3, "_toclose is FALSE");
    // The page is told and the window stays open for now; the closing itself takes a later call of
    // close_window or close_application.
    mainPage->close_page_notify();
    e->ignore();
}

bool yb_gWizardWindow::set_window_pseudo(const QString& pseudo) {
    if (!statusBar || !statusBar->display_pseudo(pseudo)) {
        YB_BADEND_AS("yb_gWizardWindow::set_window_pseudo", 7);
        return false;
    }
    return true;
}

QString yb_gWizardWindow::window_pseudo() {
    return statusBar ? statusBar->get_pseudo() : QString();
}

bool yb_gWizardWindow::set_window_mask(bool on) {
    yb_gWidgetTrace trace("yb_gWizardWindow::set_window_mask", 7);
    // While the page is not visible the call leaves masked as it is and still returns true. When
    // it does change, repaint() draws at once, before the caller goes on.
    if (mainPage && mainPage->isVisible()) {
        masked = on;
        repaint();
    }
    return true;
}

bool yb_gWizardWindow::is_window_visible() {
    return isVisible();
}

bool yb_gWizardWindow::show_window() {
    setVisible(true);
    return true;
}

bool yb_gWizardWindow::hide_window() {
    setVisible(false);
    return true;
}

bool yb_gWizardWindow::show_statusbar(bool on) {
    if (statusBar) statusBar->setVisible(on);
    return true;
}

bool yb_gWizardWindow::init_dockwidget() {
    yb_gWidgetTrace trace("yb_gWizardWindow::init_dockwidget", 7);
    // Makes repeated calls harmless: the dock is created once and then kept until the destructor.
    if (dockWidget) return true;
    dockWidget = new yb_gDockWidget(this, QStringLiteral("dockframe"), QString());
    dockWidget->setFocusPolicy(Qt::StrongFocus);
    dockWidget->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    addDockWidget(Qt::RightDockWidgetArea, dockWidget);
    return true;
}

bool yb_gWizardWindow::set_dockwidget(QObject* caller, QWidget* widget, int mode) {
    if (!dockWidget && !init_dockwidget()) return false;
    return dockWidget->set_widget(caller, widget, mode);
}

bool yb_gWizardWindow::set_dockwidget_mode(int mode) {
    yb_gWidgetTrace trace("yb_gWizardWindow::set_dockwidget_mode", 3);
    if (!dockWidget && !init_dockwidget()) return false;
    return dockWidget->set_mode(mode);
}

bool yb_gWizardWindow::set_dockwidget_default(QWidget* widget) {
    yb_gWidgetTrace trace("yb_gWizardWindow::set_dockwidget_default", 3);
    if (!dockWidget && !init_dockwidget()) return false;
    return dockWidget->set_widget_default(widget);
}

bool yb_gWizardWindow::use_dockwidget_default(bool on) {
    yb_gWidgetTrace trace("yb_gWizardWindow::use_dockwidget_default", 3);
    if (dockWidget || init_dockwidget()) dockWidget->use_widget_default(on);
    return true;
}

bool yb_gWizardWindow::unset_dockwidget() {
    if (!dockWidget && !init_dockwidget()) return false;
    return dockWidget->unset_widget();
}

bool yb_gWizardWindow::show_dockwidget(bool on) {
    if (!dockWidget && !init_dockwidget()) return false;
    if (!dockWidget->show_widget(on)) return false;
    // The dock's showing or hiding changes the room left for the page, so the layout and the
    // picture are both renewed.
    updateGeometry();
    update();
    return true;
}

QObject* yb_gWizardWindow::nameToObject(const QString& name) {
    // The window's own descendants come first, so that a name used in several windows is found in
    // this one before the application object is asked. The window itself is not among its
    // descendants.
    QObject* found = findChild<QObject*>(name, Qt::FindChildrenRecursively);
    if (found) return found;
    if (auto* app = qobject_cast<yb_gApplication*>(QCoreApplication::instance()))
        found = app->nameToObject(name);
    if (!found)
        YB_LOG_AS("yb_gWizardWindow::nameToObject", 7, "Bad end (%s)", name.toUtf8().constData());
    return found;
}

void yb_gWizardWindow::paintEvent(QPaintEvent* e) {
    if (!masked || !mainPage) return;
    QColor colour = palette().color(QPalette::Highlight);
    // Taken before the painter is opened on the window, as grab() does its own painting of the
    // page.
    const QPixmap picture = mainPage->grab();
    QPainter painter(this);
    painter.drawPixmap(0, 0, picture);
    // An alpha of 220 out of 255 covers about 86 percent, so the page's picture shows through at
    // about 14 percent.
    colour.setAlpha(220);
    painter.fillRect(e->rect(), colour);
}

void yb_gWizardWindow::keyPressEvent(QKeyEvent* e) {
    // Escape that no widget of the page took (no focus inside the page yet, or the focus in the
    // dock or the status bar) is the current page's all the same: its panel in view, else its
    // Close or Cancel button.
    const bool plain = (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    yb_gPage* page = mainPage ? mainPage->currentPage.data() : nullptr;
    // A false from press_panel_key means that the page had no use for the key, which then takes
    // the default way below.
    if (e->key() == Qt::Key_Escape && plain && page && page->press_panel_key(Qt::Key_Escape)) {
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

void yb_gWizardWindow::focusInEvent(QFocusEvent* e) {
    // The window passes focus it receives to a child: backwards after Shift+Tab, forwards for the
    // other reasons, a mouse click included. The event is accepted only if a child took it.
    if (focusNextPrevChild(e->reason() != Qt::BacktabFocusReason))
        e->accept();
    else
        e->ignore();
}

void yb_gWizardWindow::focusOutEvent(QFocusEvent* e) {
    e->ignore();
}
