/*
 * Wraps QPushButton so that a click leaves as a page event. The constructor connects clicked to
 * bclicked, which sends PUSHBUTTON_CK unless the button has a slot of its own; key presses go to
 * the shared button key handler instead of QPushButton's.
 */
#include "yb_gPushButton.h"

#include "yb_gButtonKeys.h"
#include "yb_gEvent.h"
#include "yb_gWidget.h"

yb_gPushButton::yb_gPushButton(QWidget* parent, const QString& name, const QString& text)
    : QPushButton(text, parent), yb_gOwnSlot(this) {
    yb_gWidgetTrace trace("yb_gPushButton::yb_gPushButton", 7);
    yb_gWidget_init(this, name);
    setMinimumWidth(80);
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    connect(this, &QPushButton::clicked, this, &yb_gPushButton::bclicked);
}

void yb_gPushButton::enable(bool on) {
    yb_gWidgetTrace trace("yb_gPushButton::enable", 7);
    setEnabled(on);
}

// Qt reads a single & in the text as a shortcut mark, so a literal one must be doubled.
void yb_gPushButton::set_text(const QString& text) {
    yb_gWidgetTrace trace("yb_gPushButton::set_text", 7);
    setText(text);
}

void yb_gPushButton::set_text_pchar(const char* text) {
    set_text(QString::fromUtf8(text ? text : ""));
}

QWidget* yb_gPushButton::getParentPage() {
    yb_gWidgetTrace trace("yb_gPushButton::getParentPage", 7);
    return yb_gWidget_host(this,
                           {"yb_gPage", "yb_gDockWidget", "yb_gGenericBrowser", "yb_gToolBar"});
}

void yb_gPushButton::keyPressEvent(QKeyEvent* event) {
    yb_gButton_key(this, event);
}

void yb_gPushButton::bclicked() {
    yb_gWidgetTrace trace("yb_gPushButton::bclicked", 7);
    // A slot of its own replaces the event, so the page hears nothing of that click.
    if (!has_own_slot()) yb_gWidget_send(this, PUSHBUTTON_CK);
}
