/*
 * Holds the shared helpers that name a widget, report its changes and find the page around it. A
 * report starts with yb_gWidget_arg, which builds the value, and ends in yb_gWidget_send, which
 * delivers it to the sender's parent before returning.
 */
#include "yb_gWidget.h"

#include <QSizePolicy>

#include "yb_env.h"
#include "yb_gApplication.h"
#include "yb_gEvent.h"
#include "yb_log.h"

QString yb_gWidget_name(const QObject* parent, const QString& name) {
    // Names grow along the parent chain: "ok" under a parent named "main_form" becomes
    // "main_form_ok". The parent's name is read once, so it must be set before its children are
    // built.
    if (!parent) return name;
    return parent->objectName() + QLatin1Char('_') + name;
}

void yb_gWidget_init(QWidget* widget, const QString& name) {
    widget->setObjectName(yb_gWidget_name(widget->parent(), name));
    widget->setFocusPolicy(Qt::StrongFocus);
    widget->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
}

std::unique_ptr<yb_gGenericObject> yb_gWidget_arg(bool by_user) {
    auto arg = std::make_unique<yb_gGenericObject>();
    arg->by_user = by_user ? 1 : 0;
    return arg;
}

bool yb_gWidget_send(QObject* sender, int code, std::unique_ptr<yb_gGenericObject> argument) {
    YB_LOG_AS("yb_gWidget::send", 9, "Entering (%s, %d)",
              sender ? sender->objectName().toUtf8().constData() : "", code);
    // The event gets a bare pointer, while ownership stays with the argument parameter.
    yb_gEvent event(YB_GEVENT_GUI, sender, argument.get(), code);
    // The receivers have run when sendEvent returns; the argument goes with this frame.
    return yb_gApplication::sendEvent(sender ? sender->parent() : nullptr, &event);
}

QWidget* yb_gWidget_host(const QObject* from, std::initializer_list<const char*> classes) {
    for (const QObject* o = from; o; o = o->parent()) {
        // Objects that are not widgets are stepped over, which also makes the cast below valid.
        if (!o->isWidgetType()) continue;
        for (const char* c : classes)
            if (o->inherits(c)) return static_cast<QWidget*>(const_cast<QObject*>(o));
    }
    return nullptr;
}

bool yb_gWidget_gui_trace() {
    return getpref("YB_GUI_TRACE") != nullptr;
}

// Just the pointer is stored, so the label must outlive the trace, as a string literal does.
yb_gWidgetTrace::yb_gWidgetTrace(const char* label, int level) : label_(label), level_(level) {
    YB_LOG_AS(label_, level_, "Entering");
}

yb_gWidgetTrace::~yb_gWidgetTrace() {
    YB_LOG_AS(label_, level_, "Exiting");
}
