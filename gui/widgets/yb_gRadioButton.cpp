/*
 * Reports check changes as RADIO_CS along two paths. A toggle reaches changed, which passes true,
 * while enable goes through clicked2 to changed2, which passes false, so a receiver can tell them
 * apart.
 */
#include "yb_gRadioButton.h"

#include "yb_gEvent.h"
#include "yb_gWidget.h"

yb_gRadioButton::yb_gRadioButton(QWidget* parent, const QString& name, const QString& text)
    : QRadioButton(text, parent) {
    yb_gWidgetTrace trace("yb_gRadioButton::yb_RadioButton", 7);
    yb_gWidget_init(this, name);
    // Without a parent the button keeps its default palette.
    if (parent) setPalette(parent->palette());
    connect(this, &QRadioButton::toggled, this, &yb_gRadioButton::changed);
    connect(this, &yb_gRadioButton::clicked2, this, &yb_gRadioButton::changed2);
}

void yb_gRadioButton::enable(bool on) {
    yb_gWidgetTrace trace("yb_gRadioButton::enable", 7);
    // Sends isChecked() rather than on: enable(false) on the checked button of an exclusive group
    // leaves it checked and so reports true.
    yb_gWidget_set(
        this, &QRadioButton::toggled, &yb_gRadioButton::changed, [&] { setChecked(on); },
        [&] { Q_EMIT clicked2(isChecked()); });
}

bool yb_gRadioButton::is_enabled() {
    return isChecked();
}

QWidget* yb_gRadioButton::getParentPage() {
    yb_gWidgetTrace trace("yb_gRadioButton::getParentPage", 7);
    return yb_gWidget_host(this, {"yb_gDockWidget", "yb_gPage"});
}

void yb_gRadioButton::changed(bool checked) {
    yb_gWidgetTrace trace("yb_gRadioButton::changed", 7);
    yb_gWidget_send(this, RADIO_CS, yb_gWidget_arg(checked, true));
}

void yb_gRadioButton::changed2(bool checked) {
    yb_gWidgetTrace trace("yb_gRadioButton::changed2", 7);
    yb_gWidget_send(this, RADIO_CS, yb_gWidget_arg(checked, false));
}
