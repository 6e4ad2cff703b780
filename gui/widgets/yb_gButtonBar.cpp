/*
 * Sets up a tool bar for buttons, with its icon size and border, and appends widgets in call
 * order, so a spacer must be added before the buttons it is to push away.
 */
#include "yb_gButtonBar.h"

#include "yb_gLabel.h"
#include "yb_gWidget.h"
#include "yb_log.h"

yb_gButtonBar::yb_gButtonBar(QWidget* parent, const QString& name) : yb_gToolBar(parent, name) {
    yb_gWidgetTrace trace("yb_gButtonBar::yb_gButtonBar", 3);
    yb_gWidget_init(this, name);
    setIconSize(QSize(14, 14));
    setStyleSheet(QStringLiteral("yb_gButtonBar { border: 1px outset grey; background-color: transparent;}"));
}

yb_gButtonBar::~yb_gButtonBar() {
    yb_gWidgetTrace trace("yb_gButtonBar::~yb_gButtonBar", 3);
}

bool yb_gButtonBar::add_spacer() {
    yb_gWidgetTrace trace("yb_gButtonBar::add_spacer", 3);
    auto* spacer = new yb_gLabel(this, QStringLiteral("spacer"), QString());
    // Expanding takes the free width, while Ignored keeps the label's height from affecting the
    // bar. Two spacers would share the free width between them.
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    addWidget(spacer);
    return true;
}

bool yb_gButtonBar::add_widget(QWidget* widget) {
    yb_gWidgetTrace trace("yb_gButtonBar::add_widget", 3);
    addWidget(widget);
    return true;
}

QWidget* yb_gButtonBar::getParentPage() {
    YB_LOG_AS("yb_gButtonBar::getParentPage", 7, "Entering");
    return yb_gWidget_host(this, {"yb_gPage"});
}
