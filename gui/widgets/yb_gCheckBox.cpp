/*
 * Reports check state changes along two paths that differ in the by_user flag. Qt's stateChanged
 * runs changed(), which reports a user change; enable() emits stateChanged2 instead, which runs
 * changed2() and reports a change by code. Both end in the same CHECKBOX_CS message.
 */
#include "yb_gCheckBox.h"

#include "yb_gEvent.h"
#include "yb_gWidget.h"

yb_gCheckBox::yb_gCheckBox(QWidget* parent, const QString& name, const QString& text)
    : QCheckBox(text, parent) {
    yb_gWidgetTrace trace("yb_gCheckBox::yb_CheckBox", 7);
    yb_gWidget_init(this, name);
    if (parent) setPalette(parent->palette());
    connect(this, &QCheckBox::stateChanged, this, &yb_gCheckBox::changed);
    connect(this, &yb_gCheckBox::stateChanged2, this, &yb_gCheckBox::changed2);
}

void yb_gCheckBox::enable(bool on) {
    yb_gWidgetTrace trace("yb_gCheckBox::enable", 7);
    const Qt::CheckState state = on ? Qt::Checked : Qt::Unchecked;
    // The stateChanged and changed pair is named so that the helper can keep it out of this
    // change; the last step then emits the signal that reports with by_user false.
    yb_gWidget_set(
        this, &QCheckBox::stateChanged, &yb_gCheckBox::changed, [&] { setCheckState(state); },
        [&] { Q_EMIT stateChanged2(state); });
}

bool yb_gCheckBox::is_enabled() {
    return isChecked();
}

QWidget* yb_gCheckBox::getParentPage() {
    yb_gWidgetTrace trace("yb_gCheckBox::getParentPage", 7);
    return yb_gWidget_host(this, {"yb_gDockWidget", "yb_gPage"});
}

void yb_gCheckBox::changed(int state) {
    yb_gWidgetTrace trace("yb_gCheckBox::changed", 7);
    // A partially checked box counts as true, since only Unchecked compares equal.
    yb_gWidget_send(this, CHECKBOX_CS, yb_gWidget_arg(state != Qt::Unchecked, true));
}

void yb_gCheckBox::changed2(int state) {
    yb_gWidgetTrace trace("yb_gCheckBox::changed2", 7);
    yb_gWidget_send(this, CHECKBOX_CS, yb_gWidget_arg(state != Qt::Unchecked, false));
}
