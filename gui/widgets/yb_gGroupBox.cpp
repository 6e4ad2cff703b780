/*
 * Keeps two report paths apart behind one event code. A user's click on the title check box runs
 * changed and goes out as GROUPBOX_CK marked as the user's; a state set through enable travels by
 * clicked2 to changed2 and carries the marker off. Both constructors set up the connections that
 * this relies on.
 */
#include "yb_gGroupBox.h"

#include <QDebug>
#include <QFocusEvent>

#include "yb_gEvent.h"
#include "yb_gWidget.h"

yb_gGroupBox::yb_gGroupBox(QWidget* parent, const QString& name) : QGroupBox(parent) {
    yb_gWidgetTrace trace("yb_gGroupBox::yb_GroupBox", 7);
    yb_gWidget_init(this, name);
    setFlat(true);
    setCheckable(false);
    connect_signals();
}

yb_gGroupBox::yb_gGroupBox(QWidget* parent, const QString& name, const QString& title)
    : QGroupBox(title, parent) {
    yb_gWidgetTrace trace("yb_gGroupBox::yb_GroupBox", 7);
    yb_gWidget_init(this, name);
    setCheckable(false);
    connect_signals();
}

void yb_gGroupBox::connect_signals() {
    connect(this, &QGroupBox::clicked, this, &yb_gGroupBox::changed);
    // Qt emits clicked for a user's action but not for setChecked, so changes made by code need
    // this second signal to be reported.
    connect(this, &yb_gGroupBox::clicked2, this, &yb_gGroupBox::changed2);
}

void yb_gGroupBox::enable(bool on) {
    yb_gWidgetTrace trace("yb_gGroupBox::enable", 7);
    if (!isCheckable()) {
        setEnabled(on);
        return;
    }
    yb_gWidget_set(
        this, &QGroupBox::clicked, &yb_gGroupBox::changed, [&] { setChecked(on); },
        [&] { Q_EMIT clicked2(on); });
}

bool yb_gGroupBox::is_enabled() {
    return isCheckable() ? isChecked() : isEnabled();
}

QWidget* yb_gGroupBox::getParentPage() {
    yb_gWidgetTrace trace("yb_gGroupBox::getParentPage", 7);
    return yb_gWidget_host(this, {"yb_gPage"});
}

void yb_gGroupBox::changed(bool checked) {
    yb_gWidgetTrace trace("yb_gGroupBox::changed", 7);
    yb_gWidget_send(this, GROUPBOX_CK, yb_gWidget_arg(checked, true));
}

void yb_gGroupBox::changed2(bool checked) {
    yb_gWidgetTrace trace("yb_gGroupBox::changed2", 7);
    yb_gWidget_send(this, GROUPBOX_CK, yb_gWidget_arg(checked, false));
}

void yb_gGroupBox::focusInEvent(QFocusEvent* event) {
    yb_gWidgetTrace trace("yb_gGroupBox::focusInEvent", 7);
    if (yb_gWidget_gui_trace()) qDebug("yb_gGroupBox::focusInEvent");
    // Only Shift+Tab moves backwards; every other reason, a Tab or a mouse click alike, moves
    // forwards. The event counts as accepted only if another widget could take the focus.
    event->setAccepted(focusNextPrevChild(event->reason() != Qt::BacktabFocusReason));
}
