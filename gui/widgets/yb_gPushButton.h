// The text button of the pages (their standard buttons included). Reports every click, by
// mouse, Space or Return, as PUSHBUTTON_CK with no argument, or runs a slot of its own
// (on_click). Keys click on the press, each
// auto-repeat too; keypad Enter and every other key go on to the parent.
#pragma once
#include <QPushButton>
#include <QString>

class yb_gPushButton : public QPushButton {
    Q_OBJECT
public:
    yb_gPushButton(QWidget* parent, const QString& name, const QString& text);

    void enable(bool on);
    void set_text(const QString& text);
    void set_text_pchar(const char* text);  // UTF-8; null is the empty text
    // The nearest yb_gPage, yb_gDockWidget, yb_gGenericBrowser or yb_gToolBar.
    QWidget* getParentPage();

    // The rule for a new button: its click runs a slot of its own, connected here (a page's
    // method, or a function with receiver as its context), and is then no longer posted to the
    // page's chain (gui_event's PUSHBUTTON_CK), which names only the buttons of old.
    template <class Receiver, class Slot>
    QMetaObject::Connection on_click(const Receiver* receiver, Slot slot) {
        own_slot_ = true;
        return connect(this, &QPushButton::clicked, receiver, slot);
    }
    bool has_own_slot() const { return own_slot_; }

public Q_SLOTS:
    void keyPressEvent(QKeyEvent* event) override;
    void bclicked();

private:
    bool own_slot_ = false;
};
