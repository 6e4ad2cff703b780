/*
 * Sets up the frameless look and the hiding of a tool-tip window, and offers literal for texts
 * that may contain markup.
 */
#include "yb_gToolTip.h"

#include <QTextDocument>

#include "yb_gWidget.h"
#include "yb_log.h"

yb_gToolTip::yb_gToolTip(const QString& name) : QFrame(nullptr) {
    YB_LOG_AS("yb_gToolTip::yb_gToolTip", 3, "Entering");
    yb_gWidget_init(this, name);
    // Qt hides a widget when its window flags change, so a subclass shows the window after this
    // constructor.
    setWindowFlags(Qt::ToolTip);
    setMaximumSize(1, 1);
    setStyleSheet(QStringLiteral(
        "yb_gToolTip {background-color: qlineargradient(x1:0, y1:0, x2:1, y2:1,  stop : 0 "
        "#f3c853, stop : 0.3 #f3c853, stop: 1 #ffedbe);border: 1px solid gray;};"));
    YB_LOG_AS("yb_gToolTip::yb_gToolTip", 3, "Exiting");
}

void yb_gToolTip::mousePressEvent(QMouseEvent* event) {
    YB_LOG_AS("yb_gToolTip::mousePressEvent", 7, "Entering");
    setVisible(false);
    event->accept();
}

void yb_gToolTip::leaveEvent(QEvent* event) {
    YB_LOG_AS("yb_gToolTip::leaveEvent", 7, "Entering");
    setVisible(false);
    event->accept();
}

QString yb_gToolTip::literal(const QString& text) {
    // For a word between bold tags the angle brackets become entities, and the rich-text wrapper
    // makes Qt draw them as brackets again. A plain word skips both steps.
    if (!Qt::mightBeRichText(text)) return text;
    return QStringLiteral("<qt>") + text.toHtmlEscaped() + QStringLiteral("</qt>");
}
