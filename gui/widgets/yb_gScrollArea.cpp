/*
 * Sets up a scroll area that stretches its widget to the visible size, and finds its page.
 */
#include "yb_gScrollArea.h"

#include "yb_gWidget.h"
#include "yb_log.h"

yb_gScrollArea::yb_gScrollArea(QWidget* parent, const QString& name) : QScrollArea(parent) {
    yb_gWidgetTrace trace("yb_gScrollArea::yb_gScrollArea", 3);
    yb_gWidget_init(this, name);
    setWidgetResizable(true);
}

yb_gScrollArea::~yb_gScrollArea() {
    yb_gWidgetTrace trace("yb_gScrollArea::~yb_gScrollArea", 3);
}

// Only a yb_gPage counts here; a dock widget is not searched for.
QWidget* yb_gScrollArea::getParentPage() {
    YB_LOG_AS("yb_gScrollArea::getParentPage", 7, "Entering");
    return yb_gWidget_host(this, {"yb_gPage"});
}
