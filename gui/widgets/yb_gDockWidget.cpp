/*
 * A dock panel that shows one widget at a time, lent by a caller, and relays the GUI events of its
 * controls to that caller. set_widget puts the widget into the layout, records it with its caller
 * and applies the mode; unset_widget undoes this and falls back to the default widget or hides the
 * dock. Showing and closing the dock both end in unset_widget, except that showing leaves a lent
 * widget in place. The state they share is current_widget, default_widget, caller and use_default.
 */
#include "yb_gDockWidget.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QShowEvent>
#include <QVBoxLayout>

#include "yb_gEvent.h"
#include "yb_gWidget.h"
#include "yb_log.h"

yb_gDockWidget::yb_gDockWidget(QWidget* parent, const QString& name, const QString& title)
    : QDockWidget(title, parent, Qt::WindowFlags()) {
    yb_gWidgetTrace trace("yb_gDockWidget::yb_gDockWidget", 3);
    yb_gWidget_init(this, name);
    content = new QWidget(this);
    layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    setWidget(content);
    // An explicit hide keeps the dock hidden when its parent window is shown; otherwise Qt would
    // show it along with the parent.
    setVisible(false);
}

void yb_gDockWidget::enable(bool on) {
    yb_gWidgetTrace trace("yb_gDockWidget::enable", 3);
    setEnabled(on);
}

bool yb_gDockWidget::show_widget(bool show) {
    yb_gWidgetTrace trace("yb_gDockWidget::show_widget", 3);
    if (show) {
        QDockWidget::show();
        updateGeometry();
    } else {
        hide();
    }
    return true;
}

bool yb_gDockWidget::set_caller(QObject* caller_) {
    yb_gWidgetTrace trace("yb_gDockWidget::set_caller", 3);
    caller = caller_;
    return true;
}

bool yb_gDockWidget::set_mode(int mode) {
    YB_LOG_AS("yb_gDockWidget::set_mode", 3, "Entering");
    switch (mode) {
        case 1:
            setSizePolicy(QSizePolicy::Fixed, QSizePolicy::MinimumExpanding);
            setFeatures(QDockWidget::NoDockWidgetFeatures);
            break;
        case 2:
            setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
            setFeatures(QDockWidget::DockWidgetClosable);
            break;
        case 3:
            setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
            setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                        QDockWidget::DockWidgetFloatable);
            break;
        default:
            YB_FAILLINE();
            YB_LOG_AS("yb_gDockWidget::set_mode", 3, "Unknown mode");
            return false;
    }
    YB_LOG_AS("yb_gDockWidget::set_mode", 3, "Normal end");
    return true;
}

bool yb_gDockWidget::set_widget(QObject* caller_, QWidget* widget, int mode) {
    YB_LOG_AS("yb_gDockWidget::set_widget", 3, "Entering");
    if (!caller_ || !widget) {
        YB_BADEND_AS("yb_gDockWidget::set_widget", 3);
        return false;
    }
    // A widget lent before is still in the layout, so it is added only once. Adding it makes it a
    // child of content, which then owns it.
    if (layout->indexOf(widget) < 0) layout->addWidget(widget);
    // Both old widgets are hidden before the new one is shown. In the other order, lending the
    // current or the default widget again would leave it hidden.
    if (current_widget) current_widget->hide();
    if (default_widget) default_widget->hide();
    widget->show();
    current_widget = widget;
    set_caller(caller_);
    if (!set_mode(mode)) {
        YB_BADEND_AS("yb_gDockWidget::set_widget", 3);
        return false;
    }
    // Focus given to the dock goes to the lent widget.
    setFocusProxy(widget);
    show_widget(true);
    YB_LOG_AS("yb_gDockWidget::set_widget", 3, "Normal end");
    return true;
}

bool yb_gDockWidget::unset_widget() {
    yb_gWidgetTrace trace("yb_gDockWidget::unset_widget", 7);
    if (current_widget) {
        setFocusPolicy(Qt::NoFocus);
        current_widget->hide();
        // Only mode 3 lets the dock float, so it is docked back before mode 1 may be applied
        // below.
        if (isFloating()) setFloating(false);
        caller = nullptr;
        current_widget = nullptr;
    }
    if (!use_default || !default_widget) {
        show_widget(false);
    } else {
        YB_LOG_AS("yb_gDockWidget::unset_widget", 7, "Got default_widget");
        set_mode(1);
        // isHidden tells whether the widget itself was hidden, whatever the state of its parents,
        // so the test also holds while the dock is not yet on screen.
        if (default_widget->isHidden()) {
            default_widget->show();
            updateGeometry();
        }
    }
    return true;
}

bool yb_gDockWidget::set_widget_default(QWidget* widget) {
    YB_LOG_AS("yb_gDockWidget::set_widget_default", 3, "Entering");
    if (!widget) {
        YB_BADEND_AS("yb_gDockWidget::set_widget_default", 3);
        return false;
    }
    // Hidden before it joins the layout, so that a new default does not appear beside a lent
    // widget.
    widget->hide();
    if (layout->indexOf(widget) < 0) layout->addWidget(widget);
    // The new default takes over at once only if the old one is on screen; otherwise it waits
    // until unset_widget shows it.
    if (default_widget && default_widget != widget && default_widget->isVisible()) {
        default_widget->hide();
        widget->show();
    }
    default_widget = widget;
    YB_LOG_AS("yb_gDockWidget::set_widget_default", 3, "Normal end");
    return true;
}

bool yb_gDockWidget::use_widget_default(bool use) {
    yb_gWidgetTrace trace("yb_gDockWidget::use_widget_default", 3);
    use_default = use;
    return true;
}

bool yb_gDockWidget::show_dockwidget() {
    yb_gWidgetTrace trace("yb_gDockWidget::show_dockwidget", 3);
    // With a widget lent nothing changes. With none, and no default in use, a dock that has just
    // been shown hides itself again from within its own showEvent.
    if (!current_widget) unset_widget();
    return true;
}

bool yb_gDockWidget::hide_dockwidget() {
    yb_gWidgetTrace trace("yb_gDockWidget::hide_dockwidget", 3);
    unset_widget();
    return true;
}

QWidget* yb_gDockWidget::getParentPage() {
    YB_LOG_AS("yb_gDockWidget::getParentPage", 3, "Entering");
    // The page is the caller, not an ancestor, because the dock hangs on the window. inherits also
    // accepts classes derived from yb_gPage.
    if (caller && caller->isWidgetType() && caller->inherits("yb_gPage"))
        return static_cast<QWidget*>(caller.data());
    YB_BADEND_AS("yb_gDockWidget::getParentPage", 3);
    return nullptr;
}

QSize yb_gDockWidget::minimumSizeHint() const {
    // A hint of 150 gives 200, one of 260 stays 260.
    const int width = sizeHint().width();
    return QSize(width > 200 ? width : 200, 0);
}

void yb_gDockWidget::showEvent(QShowEvent* event) {
    YB_LOG_AS("yb_gDockWidget::showEvent", 5, "Entering");
    show_dockwidget();
    event->accept();
}

void yb_gDockWidget::closeEvent(QCloseEvent* event) {
    YB_LOG_AS("yb_gDockWidget::closeEvent", 5, "Entering");
    hide_dockwidget();
    // Qt's own closing would only hide the dock; unset_widget has chosen its state.
    event->ignore();
}

bool yb_gDockWidget::event(QEvent* e) {
    if (!e) {
        YB_FAILLINE();
        return false;
    }
    // Qt's own events take the normal path; the cast below relies on this type test.
    if (e->type() != YB_GEVENT_TYPE) return QDockWidget::event(e);
    auto* ev = static_cast<yb_gEvent*>(e);
    YB_LOG_AS("yb_gDockWidget::event", 5, "Entering with type=%d", int(e->type()));
    YB_LOG_AS("yb_gDockWidget::event", 5, "yb_gEvent is (%s)", ev->event_name.toUtf8().constData());
    if (ev->kind != YB_GEVENT_GUI) {
        YB_FAILLINE();
        YB_LOG_AS("yb_gDockWidget::event", 3, "Unhandled yb_gEvent");
        return false;
    }
    if (yb_gWidget_gui_trace())
        qDebug("yb_gDockWidget::event yb_gEvent is (%s) for (%s) from (%s)",
               ev->event_name.toUtf8().constData(), objectName().toUtf8().constData(),
               ev->sender ? ev->sender->objectName().toUtf8().constData() : "");
    if (!caller) {
        YB_BADEND_AS("yb_gDockWidget::event", 5);
        return false;
    }
    // Only the caller sees it; its answer does not matter, the dock has handled it.
    QCoreApplication::sendEvent(caller, ev);
    // sendEvent returns after the caller has run and does not delete the event, so ev is still
    // valid here. Accepting it now overrides whatever the caller did to the flag.
    ev->accept();
    return true;
}
