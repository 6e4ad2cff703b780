// The text button of the pages (their standard buttons included). Reports every click, by
// mouse, Space or Return, as PUSHBUTTON_CK with no argument, or runs a slot of its own
// (on_click). Keys click on the press, each
// auto-repeat too; keypad Enter and every other key go on to the parent.
#pragma once
#include <QPushButton>
#include <QString>

#include "yb_gOwnSlot.h"

class yb_gPushButton : public QPushButton, public yb_gOwnSlot {
    Q_OBJECT
public:
    yb_gPushButton(QWidget* parent, const QString& name, const QString& text);

    void enable(bool on);
    void set_text(const QString& text);
    void set_text_pchar(const char* text);  // UTF-8; null is the empty text
    // The nearest yb_gPage, yb_gDockWidget, yb_gGenericBrowser or yb_gToolBar.
    QWidget* getParentPage();

public Q_SLOTS:
    void keyPressEvent(QKeyEvent* event) override;
    void bclicked();
};
