/*
 * Assembles a window from a navigator in a dock and a page frame in the centre, and routes the
 * menu entries. initWindow has to run before menus are changed: it stores both widgets, then
 * builds dock, actions and menus, each step using what the earlier ones made. A chosen action
 * comes back to event() as an ACTION_CK event whose sender is the action, and the Goto entries
 * select a row of the navigator. changePage does the last step, from a list item to a page of the
 * frame.
 */
#include "yb_gMainWindow.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFocusEvent>
#include <QListWidgetItem>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>

#include "yb_gAction.h"
#include "yb_gApplication.h"
#include "yb_gDockWidget.h"
#include "yb_gEvent.h"
#include "yb_gGenericObject.h"
#include "yb_gIconFrame.h"
#include "yb_gListWidget.h"
#include "yb_gPageFrame.h"
#include "yb_gWidget.h"
#include "yb_log.h"

yb_gMainWindow::yb_gMainWindow(QWidget* parent, const QString& name)
    : QMainWindow(parent, Qt::WindowFlags()) {
    yb_gWidgetTrace trace("yb_gMainWindow::yb_gMainWindow", 7);
    setObjectName(name);
}

yb_gMainWindow::~yb_gMainWindow() {
    yb_gWidgetTrace trace("yb_gMainWindow::~yb_gMainWindow", 7);
    // The widgets passed to initWindow belong to this window from then on, so their creator must
    // not delete them. Deleting a child also takes it off its parent's list, so the base class
    // does not delete it again. The tool bar is not listed, as it goes with the window as its
    // child.
    delete navigator;
    delete pageFrame;
    delete dock;
    delete quitAct;
    delete aboutAct;
    delete zone1Act;
    delete zone2Act;
    delete zone3Act;
    delete zone4Act;
    delete fileMenu;
    delete viewMenu;
    delete gotoMenu;
    delete helpMenu;
}

void yb_gMainWindow::initWindow(yb_gIconFrame* nav, yb_gPageFrame* pages) {
    yb_gWidgetTrace trace("yb_gMainWindow::initWindow", 7);
    navigator = nav;
    pageFrame = pages;
    // Needs navigator, which becomes the content of the dock.
    createDockWindows();
    setCentralWidget(pageFrame);
    if (navigator && navigator->iconsListWidget) navigator->iconsListWidget->setCurrentRow(0);
    // The actions must exist before the menus and the tool bar, which take them by pointer. The
    // dock must exist too, since the View menu takes its toggle action.
    createActions();
    createMenus();
    createToolBars();
    createStatusBar();
    setFocusPolicy(Qt::StrongFocus);
    setFocusProxy(pageFrame);
}

void yb_gMainWindow::createDockWindows() {
    yb_gWidgetTrace trace("yb_gMainWindow::createDockWindows", 7);
    dock = new yb_gDockWidget(this, QStringLiteral("dock"), tr("IconFrame"));
    dock->setFocusPolicy(Qt::StrongFocus);
    dock->setFocusProxy(navigator);
    dock->setAllowedAreas(Qt::AllDockWidgetAreas);
    // The navigator is the dock's default content with the fallback on: the dock shows it
    // whenever it is shown, and the View entry toggles it.
    dock->set_widget_default(navigator);
    dock->use_widget_default(true);
    addDockWidget(Qt::LeftDockWidgetArea, dock);
    dock->show_widget(true);
    // The dock's modes take its features away, and Qt then greys its View entry: the entry
    // stays usable whatever the features. Qt's entry closes the dock, which the dock turns
    // into "back to the navigator"; the entry shows or hides the dock instead.
    QAction* toggle = dock->toggleViewAction();
    toggle->setEnabled(true);
    connect(dock, &QDockWidget::featuresChanged, toggle, [toggle] { toggle->setEnabled(true); });
    // This cuts every connection from the entry to the dock, so it has to stand before the connect
    // below, which it would otherwise undo. The featuresChanged connection runs the other way,
    // from dock to entry, and is not touched.
    disconnect(toggle, nullptr, dock, nullptr);
    // triggered() follows an activation of the entry and not a mere change of its check mark, so
    // the mark can follow the dock's visibility without calling setVisible again.
    connect(toggle, &QAction::triggered, dock, [this](bool on) { dock->setVisible(on); });
}

void yb_gMainWindow::createActions() {
    yb_gWidgetTrace trace("yb_gMainWindow::createActions", 7);
    // No slot is connected to these actions here: event() tells them apart by their addresses.
    quitAct = new yb_gAction(this, QStringLiteral("pac_quit"), tr("&Quit"), QIcon());
    quitAct->setShortcut(QKeySequence(tr("Ctrl+Q")));
    quitAct->setStatusTip(tr("Quit the application"));
    aboutAct = new yb_gAction(this, QStringLiteral("pac_about"), tr("About"), QIcon());
    zone1Act = new yb_gAction(this, QStringLiteral("pac_zone1"), tr("Zone1"), QIcon());
    zone2Act = new yb_gAction(this, QStringLiteral("pac_zone2"), tr("Zone2"), QIcon());
    zone3Act = new yb_gAction(this, QStringLiteral("pac_zone3"), tr("Zone3"), QIcon());
    zone4Act = new yb_gAction(this, QStringLiteral("pac_zone4"), tr("Zone4"), QIcon());
}

void yb_gMainWindow::createMenus() {
    // The first call of changeMenus creates the menus, so the actions have to be there already.
    changeMenus(nullptr);
}

void yb_gMainWindow::createToolBars() {
    fileToolBar = addToolBar(tr("File"));
    fileToolBar->addAction(quitAct);
}

void yb_gMainWindow::createStatusBar() {
    statusBar()->showMessage(tr("Ready"));
}

// The first call creates the menus; later ones only put them back around extra, in the order File,
// extra, View, Goto, Help. Calling with null takes an earlier extra menu out of the bar.
void yb_gMainWindow::changeMenus(QMenu* extra) {
    yb_gWidgetTrace trace("yb_gMainWindow::changeMenus", 7);
    QMenuBar* bar = menuBar();
    if (!menusBuilt) {
        menusBuilt = true;
        fileMenu = bar->addMenu(tr("&File"));
        fileMenu->addSeparator();
        fileMenu->addAction(quitAct);
        if (extra) bar->addMenu(extra);
        viewMenu = bar->addMenu(tr("&View"));
        if (dock) viewMenu->addAction(dock->toggleViewAction());
        gotoMenu = bar->addMenu(tr("&Goto"));
        gotoMenu->addAction(zone1Act);
        gotoMenu->addAction(zone2Act);
        gotoMenu->addAction(zone3Act);
        gotoMenu->addAction(zone4Act);
        bar->addSeparator();
        helpMenu = bar->addMenu(tr("&Help"));
        helpMenu->addAction(aboutAct);
        return;
    }
    // Clearing the bar removes the entries but does not delete the menus, which are added again
    // below.
    bar->clear();
    bar->addMenu(fileMenu);
    if (extra) bar->addMenu(extra);
    bar->addMenu(viewMenu);
    bar->addMenu(gotoMenu);
    bar->addSeparator();
    bar->addMenu(helpMenu);
}

// Replaces the content of the menu by action, a separator and the menu's own last entry. A second
// call for the same menu therefore drops the action of the first.
void yb_gMainWindow::addToMenus(QMenu* menu, QAction* action) {
    yb_gWidgetTrace trace("yb_gMainWindow::addToMenus", 7);
    if (!menu || !action) {
        YB_FAILLINE();
        return;
    }
    QAction* tail = nullptr;
    // Any menu other than File, View and Help, the Goto menu included, is left as it is.
    if (menu == fileMenu)
        tail = quitAct;
    else if (menu == viewMenu)
        tail = dock ? dock->toggleViewAction() : nullptr;
    else if (menu == helpMenu)
        tail = aboutAct;
    else
        return;
    // QMenu deletes on clearing just the actions it owns itself, such as its separators. The entry
    // held in tail belongs elsewhere and is put back.
    menu->clear();
    menu->addAction(action);
    menu->addSeparator();
    if (tail) menu->addAction(tail);
}

void yb_gMainWindow::changePage(QListWidgetItem* current, QListWidgetItem* previous) {
    yb_gWidgetTrace trace("yb_gMainWindow::changePage", 7);
    // current is null when the list has no current item any more; the item just left then decides
    // the page.
    QListWidgetItem* item = current ? current : previous;
    if (!item || !navigator || !navigator->iconsListWidget || !pageFrame) return;
    pageFrame->updatepage(navigator->iconsListWidget->row(item));
}

void yb_gMainWindow::about() {}

// Answers true for an action the window does not know itself, so event() accepts that event.
bool yb_gMainWindow::gui_event(QObject*, int, QObject*) {
    return true;
}

void yb_gMainWindow::toRow(int row) {
    // A row past the end is ignored: with three entries in the list, toZone4, which asks for row
    // 7, has no effect.
    if (navigator && navigator->iconsListWidget && row < navigator->iconsListWidget->count())
        navigator->iconsListWidget->setCurrentRow(row);
}

void yb_gMainWindow::toZone1() { toRow(0); }
void yb_gMainWindow::toZone2() { toRow(1); }
void yb_gMainWindow::toZone3() { toRow(2); }
void yb_gMainWindow::toZone4() { toRow(7); }

bool yb_gMainWindow::is_window_visible() {
    if (!isVisible()) {
        YB_FAILLINE();
        return false;
    }
    return true;
}

bool yb_gMainWindow::show_window() {
    setVisible(true);
    return true;
}

bool yb_gMainWindow::hide_window() {
    setVisible(false);
    return true;
}

QObject* yb_gMainWindow::nameToObject(const QString& name) {
    const QByteArray n = name.toUtf8();
    YB_LOG_AS("yb_gMainWindow::nameToObject", 7, "Entering (%s)", n.constData());
    QObject* found = findChild<QObject*>(name, Qt::FindChildrenRecursively);
    // The window's own descendants win over an object of the same name elsewhere. Under another
    // application class the search ends here with null.
    if (!found) {
        if (auto* app = qobject_cast<yb_gApplication*>(QCoreApplication::instance()))
            found = app->nameToObject(name);
    }
    if (found)
        YB_LOG_AS("yb_gMainWindow::nameToObject", 7, "Normal end (%s)", n.constData());
    else
        YB_LOG_AS("yb_gMainWindow::nameToObject", 7, "Bad end (%s)", n.constData());
    return found;
}

bool yb_gMainWindow::event(QEvent* e) {
    if (!e) return false;
    // Qt's own events go to the base class. The cast below relies on this type number being used
    // for yb_gEvent alone.
    if (e->type() != YB_GEVENT_TYPE) return QMainWindow::event(e);
    auto* ev = static_cast<yb_gEvent*>(e);
    YB_LOG_AS("yb_gMainWindow::event", 5, "yb_gEvent is (%s)", ev->event_name.toUtf8().constData());
    // An event of another kind is accepted and dropped, with no further handling.
    if (ev->kind != YB_GEVENT_GUI) {
        ev->accept();
        return true;
    }
    QObject* from = ev->sender;
    if (yb_gWidget_gui_trace())
        qDebug("yb_gMainWindow::event yb_gEvent is (%s) for (%s) from (%s)",
               ev->event_name.toUtf8().constData(), objectName().toUtf8().constData(),
               from ? from->objectName().toUtf8().constData() : "");
    bool handled = false;
    if (ev->code == ACTION_CK) {
        // Tested by class name through the meta-object, which accepts subclasses too.
        if (from && from->qt_metacast("yb_gAction")) {
            handled = true;
            // Quit goes through close(), so a close event is sent first and can still be refused.
            // An action that is none of the window's own goes to gui_event, whose answer decides
            // whether the event counts as handled.
            if (from == aboutAct)
                about();
            else if (from == quitAct)
                close();
            else if (from == zone1Act)
                toZone1();
            else if (from == zone2Act)
                toZone2();
            else if (from == zone3Act)
                toZone3();
            else if (from == zone4Act)
                toZone4();
            else
                handled = gui_event(from, ACTION_CK, ev->argument);
        }
    } else if (ev->code == MSG) {
        // A value of a kind other than 4 or 5, or a null text, leaves the message empty, which
        // clears the status bar. The timeout of 0 keeps a message until the next one replaces it.
        if (auto* v = qobject_cast<yb_gGenericObject*>(ev->argument)) {
            QString text;
            if (v->kind == 5)
                text = v->string;
            else if (v->kind == 4 && v->text)
                text = QString::fromUtf8(v->text);
            statusBar()->showMessage(text, 0);
            handled = true;
        }
    } else {
        YB_LOG_AS("yb_gMainWindow::event", 1, "Untreated event (%d) of class (%s)", ev->code,
                  from ? from->metaObject()->className() : "");
    }
    // Reached with an unknown code, an ACTION_CK whose sender is not a yb_gAction, a MSG without a
    // generic value, or a refusal by gui_event.
    if (!handled) {
        YB_BADEND_AS("yb_gMainWindow::event", 5);
        return false;
    }
    ev->accept();
    return true;
}

void yb_gMainWindow::focusInEvent(QFocusEvent* event) {
    if (yb_gWidget_gui_trace()) qDebug("yb_gMainWindow::focusInEvent");
    event->ignore();
}
