#include "yb_gFrame.h"

#include <QDebug>
#include <QFocusEvent>

#include "yb_gFocus.h"
#include "yb_gWidget.h"
#include "yb_log.h"

yb_gFrame::yb_gFrame(QWidget* parent, const QString& name) : QFrame(parent, Qt::WindowFlags()) {
    yb_gWidgetTrace trace("yb_gFrame::yb_gFrame", 3);
    yb_gWidget_init(this, name);
    // A container: Tab stops on what it holds, never on the container itself.
    setFocusPolicy(Qt::NoFocus);
}

yb_gFrame::~yb_gFrame() {
    yb_gWidgetTrace trace("yb_gFrame::~yb_gFrame", 3);
}

QWidget* yb_gFrame::getParentPage() {
    YB_LOG_AS("yb_gFrame::getParentPage", 7, "Entering");
    return yb_gWidget_host(this, {"yb_gPage"});
}

void yb_gFrame::set_text_colours(std::initializer_list<QPalette::ColorRole> roles,
                                 const QString& normal, const QString& disabled) {
    QPalette pal = palette();
    for (QPalette::ColorRole r : roles) pal.setBrush(QPalette::All, r, QBrush(QColor(normal)));
    for (QPalette::ColorRole r : roles)
        pal.setBrush(QPalette::Disabled, r, QBrush(QColor(disabled)));
    setPalette(pal);
}

void yb_gFrame::focusInEvent(QFocusEvent* event) {
    yb_gWidgetTrace trace("yb_gFrame::focusInEvent", 3);
    if (yb_gWidget_gui_trace())
        qDebug("yb_gFrame::focusInEvent for (%s)", objectName().toLocal8Bit().constData());
    // The frame is in the tab chain right before its children, so "next" is its first child.
    // Frames without a focusable child would otherwise pass the focus round among themselves.
    event->setAccepted(yb_gFocus_pass_on(
        [this, event] { return focusNextPrevChild(event->reason() != Qt::BacktabFocusReason); }));
}

void yb_gFrame::focusOutEvent(QFocusEvent* event) {
    yb_gWidgetTrace trace("yb_gFrame::focusOutEvent", 3);
    if (yb_gWidget_gui_trace())
        qDebug("yb_gFrame::focusOutEvent for (%s)", objectName().toLocal8Bit().constData());
    event->ignore();
}
