// A menu or window action that reports every trigger (by the user or by code) as ACTION_CK,
// with no argument, to its parent object, unless it runs a slot of its own (on_click, see
// yb_gOwnSlot.h). Its icon shows in menus.
#pragma once
#include <QAction>
#include <QIcon>
#include <QString>

#include "yb_gOwnSlot.h"

class yb_gAction : public QAction, public yb_gOwnSlot {
    Q_OBJECT
public:
    yb_gAction(QObject* parent, const QString& name, const QString& text, const QIcon& icon);

    void enable(bool on);
    // The nearest yb_gDockWidget, yb_gGenericBrowser, yb_gPage, yb_gMainWindow or
    // yb_gWizardWindow above the action.
    QWidget* getParentPage();

public Q_SLOTS:
    void changed();
};
