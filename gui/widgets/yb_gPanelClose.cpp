#include "yb_gPanelClose.h"

#include "yb_gEvent.h"
#include "yb_gFrame.h"
#include "yb_gToolButton.h"
#include "yb_gWidget.h"
#include "yb_log.h"

yb_gPanelClose::yb_gPanelClose(QWidget* parent, const QString& name, bool framed)
    : yb_gPanel(parent, name, framed) {
    yb_gWidgetTrace trace("yb_gPanelClose::yb_PanelClose", 7);
    closebutton = new yb_gToolButton(this, QStringLiteral("_int_close"),
                                     QStringLiteral(":/images/kelno_close.png"), QString());
    closebutton->setIconSize(QSize(12, 12));
    sublayout->insertWidget(0, closebutton, 0, Qt::AlignRight);
    upframe->setStyleSheet(QStringLiteral(
        ".yb_gFrame {margin-left:2px; margin-top:0px; margin-right:2px; margin-bottom:2px; }"));
}

yb_gPanelClose::~yb_gPanelClose() {
    yb_gWidgetTrace trace("yb_gPanelClose::~yb_PanelClose", 7);
    delete closebutton;
}

bool yb_gPanelClose::event(QEvent* event) {
    if (!event) return false;
    if (event->type() != YB_GEVENT_TYPE) return yb_gPanel::event(event);
    auto* e = static_cast<yb_gEvent*>(event);
    if (e->sender == closebutton && e->code == PUSHBUTTON_CK) close();
    // Not accepted: the button's click goes on to the page after PANEL_CLOSE.
    return true;
}
