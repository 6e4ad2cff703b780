/*
 * Routes each trigger of a menu or window action to changed(), which sends ACTION_CK unless the
 * action has a slot of its own.
 */
#include "yb_gAction.h"

#include "yb_gEvent.h"
#include "yb_gWidget.h"

yb_gAction::yb_gAction(QObject* parent, const QString& name, const QString& text, const QIcon& icon)
    : QAction(icon, text, parent), yb_gOwnSlot(static_cast<QAction*>(this)) {
    yb_gWidgetTrace trace("yb_gAction::yb_Action", 7);
    setObjectName(yb_gWidget_name(parent, name));
    setIconVisibleInMenu(true);
    connect(this, &QAction::triggered, this, &yb_gAction::changed);
}

void yb_gAction::enable(bool on) {
    yb_gWidgetTrace trace("yb_gAction::enable", 7);
    setEnabled(on);
}

QWidget* yb_gAction::getParentPage() {
    yb_gWidgetTrace trace("yb_gAction::getParentPage", 7);
    return yb_gWidget_host(this, {"yb_gDockWidget", "yb_gGenericBrowser", "yb_gPage",
                                  "yb_gMainWindow", "yb_gWizardWindow"});
}

void yb_gAction::changed() {
    yb_gWidgetTrace trace("yb_gAction::changed", 7);
    // Tested at each trigger, not at construction, so a slot given later still replaces the
    // message.
    if (!has_own_slot()) yb_gWidget_send(this, ACTION_CK);
}
