/*
 * Wraps QLabel with the library's set-up, tracing and link reports. Text set from a QString or
 * from UTF-8 bytes ends in the same setText call, and a link activated by the user leaves through
 * link_activated.
 */
#include "yb_gLabel.h"

#include "yb_gEvent.h"
#include "yb_gWidget.h"
#include "yb_log.h"

yb_gLabel::yb_gLabel(QWidget* parent, const QString& name, const QString& text,
                     Qt::WindowFlags flags)
    : QLabel(text, parent, flags) {
    yb_gWidgetTrace trace("yb_gLabel::yb_Label", 7);
    yb_gWidget_init(this, name);
    setFocusPolicy(Qt::NoFocus);
    // The parent's palette is taken once, here, and becomes the label's own; a colour the parent
    // sets later does not have to reach the label.
    if (parent) setPalette(parent->palette());
    // Qt emits linkActivated only while openExternalLinks is off, its default. Switching it on
    // would stop the LABEL_LCK reports.
    connect(this, &QLabel::linkActivated, this, &yb_gLabel::link_activated);
}

void yb_gLabel::enable(bool on) {
    yb_gWidgetTrace trace("yb_gLabel::enable", 7);
    setEnabled(on);
}

bool yb_gLabel::set_text(const QString& text) {
    yb_gWidgetTrace trace("yb_gLabel::set_text", 7);
    setText(text);
    return true;
}

bool yb_gLabel::set_text_pchar(const char* text) {
    YB_LOG_AS("yb_gLabel::set_text_pchar", 7, "Entering");
    const bool done = set_text(QString::fromUtf8(text ? text : ""));
    YB_LOG_AS("yb_gLabel::set_text_pchar", 7, "Normal end");
    return done;
}

QWidget* yb_gLabel::getParentPage() {
    yb_gWidgetTrace trace("yb_gLabel::getParentPage", 7);
    return yb_gWidget_host(this, {"yb_gServiceBar", "yb_gInfoZone", "yb_gDockWidget", "yb_gPage"});
}

void yb_gLabel::link_activated(const QString& link) {
    YB_LOG_AS("yb_gLabel::link_activated", 7, "Entering with %s", link.toUtf8().constData());
    // A link is always the user's, yet the label leaves the marker at 0: pages rely on it.
    yb_gWidget_send(this, LABEL_LCK, yb_gWidget_arg(link, false));
    YB_LOG_AS("yb_gLabel::link_activated", 7, "Normal end");
}
