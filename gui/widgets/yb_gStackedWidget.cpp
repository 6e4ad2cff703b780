/*
 * Wraps QStackedWidget as a container that Tab and clicks pass by. Focus set on it by code is
 * still accepted in focusInEvent, which neither forwards it to the current page nor calls the base
 * class.
 */
#include "yb_gStackedWidget.h"

#include <QDebug>
#include <QFocusEvent>

#include "yb_gWidget.h"

yb_gStackedWidget::yb_gStackedWidget(QWidget* parent, const QString& name)
    : QStackedWidget(parent) {
    yb_gWidgetTrace trace("yb_gStackedWidget::yb_gStackedWidget", 3);
    yb_gWidget_init(this, name);
    // A container: Tab stops on what it holds, never on the container itself.
    setFocusPolicy(Qt::NoFocus);
}

yb_gStackedWidget::~yb_gStackedWidget() {
    yb_gWidgetTrace trace("yb_gStackedWidget::~yb_gStackedWidget", 3);
}

// Disabling the stack also disables the pages inside it.
void yb_gStackedWidget::enable(bool on) {
    yb_gWidgetTrace trace("yb_gStackedWidget::enable", 3);
    setEnabled(on);
}

QWidget* yb_gStackedWidget::getParentPage() {
    yb_gWidgetTrace trace("yb_gStackedWidget::getParentPage", 3);
    return yb_gWidget_host(this, {"yb_gPage"});
}

void yb_gStackedWidget::focusInEvent(QFocusEvent* event) {
    yb_gWidgetTrace trace("yb_gStackedWidget::focusInEvent", 3);
    // The temporary byte array lives until the qDebug call ends, so the pointer passed to it stays
    // valid.
    if (yb_gWidget_gui_trace())
        qDebug("yb_gStackedWidget::focusInEvent for (%s)", objectName().toLocal8Bit().constData());
    event->accept();
}
