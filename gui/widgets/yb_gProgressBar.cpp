#include "yb_gProgressBar.h"

#include "yb_gWidget.h"

yb_gProgressBar::yb_gProgressBar(QWidget* parent, const QString& name, int minimum, int maximum)
    : QProgressBar(parent) {
    yb_gWidgetTrace trace("yb_gProgressBar::yb_gProgressBar", 3);
    yb_gWidget_init(this, name);
    setMinimum(minimum);
    setMaximum(maximum);
}

void yb_gProgressBar::setval(int value) {
    yb_gWidgetTrace trace("yb_gProgressBar::setval", 3);
    setValue(value);
}

QWidget* yb_gProgressBar::getParentPage() {
    yb_gWidgetTrace trace("yb_gProgressBar::getParentPage", 3);
    return yb_gWidget_host(this, {"yb_gDockWidget", "yb_gPage"});
}
