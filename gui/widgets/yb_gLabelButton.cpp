/*
 * Turns a label into a button by undoing its no-focus policy and reporting mouse presses.
 */
#include "yb_gLabelButton.h"

#include <QMouseEvent>

#include "yb_gEvent.h"
#include "yb_gWidget.h"

yb_gLabelButton::yb_gLabelButton(QWidget* parent, const QString& name, const QString& text)
    : yb_gLabel(parent, name, text) {
    yb_gWidgetTrace trace("yb_gLabelButton::yb_LabelButton", 7);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAlignment(Qt::AlignCenter);
    setCursor(Qt::PointingHandCursor);
}

void yb_gLabelButton::mousePressEvent(QMouseEvent*) {
    yb_gWidgetTrace trace("yb_gLabelButton::mousePressEvent", 7);
    // Sent on the press, without waiting for the release. QLabel's own press handling is not
    // called.
    yb_gWidget_send(this, PUSHBUTTON_CK);
}
