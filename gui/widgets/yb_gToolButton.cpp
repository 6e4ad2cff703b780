/*
 * Turns a click into a PUSHBUTTON_CK event for the parent, unless the button was given a slot of
 * its own. Mouse clicks arrive through Qt's clicked signal at the virtual bclicked, while key
 * presses are handed to the key handling shared by the buttons.
 */
#include "yb_gToolButton.h"

#include <QDebug>
#include <QIcon>

#include "yb_gButtonKeys.h"
#include "yb_gEvent.h"
#include "yb_gWidget.h"
#include "yb_log.h"

yb_gToolButton::yb_gToolButton(QWidget* parent, const QString& name, const QString& iconPath,
                               const QString& text)
    : QToolButton(parent), yb_gOwnSlot(this) {
    yb_gWidgetTrace trace("yb_gToolButton::yb_gToolButton", 7);
    // Name and focus policy are set here rather than with yb_gWidget_init, which would also
    // replace QToolButton's size policy and let the button expand.
    setObjectName(yb_gWidget_name(parent, name));
    setFocusPolicy(Qt::StrongFocus);
    if (!iconPath.isEmpty()) setIcon(QIcon(iconPath));
    if (!text.isEmpty()) setText(text);
    // Through the virtual slot, so a subclass's click handler runs instead.
    connect(this, &QToolButton::clicked, this, &yb_gToolButton::bclicked);
}

void yb_gToolButton::enable(bool on) {
    yb_gWidgetTrace trace("yb_gToolButton::enable", 7);
    setEnabled(on);
}

void yb_gToolButton::set_text(const QString& text) {
    yb_gWidgetTrace trace("yb_gToolButton::set_text", 7);
    setText(text);
}

void yb_gToolButton::set_text_pchar(const char* text) {
    // The null test comes first, so a null pointer clears the label.
    set_text(QString::fromUtf8(text ? text : ""));
}

QWidget* yb_gToolButton::getParentPage() {
    YB_LOG_AS("yb_gToolButton::getParentPage", 7, "Entering (%s)",
              objectName().toUtf8().constData());
    return yb_gWidget_host(this, {"yb_gPage", "yb_gGenericBrowser", "yb_gDockWidget",
                                  "yb_gPanelClose", "yb_gServiceBar"});
}

void yb_gToolButton::keyPressEvent(QKeyEvent* event) {
    if (yb_gWidget_gui_trace()) qDebug("yb_gToolButton::keyPressEvent (%d)", event->key());
    yb_gButton_key(this, event);
}

void yb_gToolButton::bclicked() {
    yb_gWidgetTrace trace("yb_gToolButton::bclicked", 7);
    // With an own slot the parent gets no event, so one click is not handled twice.
    if (!has_own_slot()) yb_gWidget_send(this, PUSHBUTTON_CK);
}
