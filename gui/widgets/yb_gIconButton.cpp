/*
 * Builds one two-state icon out of the two images it is given and turns clicks into reports. A
 * click arrives in bclicked, which sends PUSHBUTTON_CK unless the button has a slot of its own;
 * key presses go to the handling in yb_gButton_key instead of QToolButton's.
 */
#include "yb_gIconButton.h"

#include "yb_gButtonKeys.h"
#include "yb_gEvent.h"
#include "yb_gWidget.h"

yb_gIconButton::yb_gIconButton(QWidget* parent, const QString& name, const QString& text,
                               const QIcon& icon, const QIcon& activeIcon)
    : QToolButton(parent), yb_gOwnSlot(this) {
    yb_gWidgetTrace trace("yb_gIconButton::yb_gIconButton", 7);
    yb_gWidget_init(this, name);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setAutoRaise(true);
    if (!text.isEmpty()) setText(text);
    if (!icon.isNull()) {
        // Work on a copy, since addPixmap changes the icon it is called on and the caller's is
        // const. The active image is added at 100 by 100 pixels at most; Qt scales it down when
        // painting smaller sizes.
        QIcon both = icon;
        // An auto-raised button paints its icon in Active mode while the pointer is over it.
        if (!activeIcon.isNull())
            both.addPixmap(activeIcon.pixmap(QSize(100, 100), QIcon::Normal, QIcon::Off),
                           QIcon::Active, QIcon::Off);
        setIcon(both);
    }
    connect(this, &QToolButton::clicked, this, &yb_gIconButton::bclicked);
}

void yb_gIconButton::enable(bool on) {
    yb_gWidgetTrace trace("yb_gIconButton::enable", 7);
    setEnabled(on);
}

void yb_gIconButton::set_text(const QString& text) {
    yb_gWidgetTrace trace("yb_gIconButton::set_text", 7);
    setText(text);
}

void yb_gIconButton::set_text_pchar(const char* text) {
    set_text(QString::fromUtf8(text ? text : ""));
}

QWidget* yb_gIconButton::getParentPage() {
    yb_gWidgetTrace trace("yb_gIconButton::getParentPage", 7);
    return yb_gWidget_host(this, {"yb_gPage", "yb_gDockWidget", "yb_gGenericBrowser"});
}

void yb_gIconButton::keyPressEvent(QKeyEvent* event) {
    yb_gButton_key(this, event);
}

void yb_gIconButton::bclicked() {
    yb_gWidgetTrace trace("yb_gIconButton::bclicked", 7);
    // The two ways of reacting exclude each other: with an own slot the parent gets no
    // PUSHBUTTON_CK for the click.
    if (!has_own_slot()) yb_gWidget_send(this, PUSHBUTTON_CK);
}
