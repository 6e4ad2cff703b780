// A tool button with an icon from a resource path. Reports clicks as yb_gPushButton does,
// through the virtual bclicked that subclasses may replace, or runs a slot of its own (on_click).
#pragma once
#include <QString>
#include <QToolButton>

class yb_gToolButton : public QToolButton {
    Q_OBJECT
public:
    yb_gToolButton(QWidget* parent, const QString& name, const QString& iconPath,
                   const QString& text);

    void enable(bool on);
    void set_text(const QString& text);
    void set_text_pchar(const char* text);  // UTF-8; null is the empty text
    // The nearest yb_gPage, yb_gGenericBrowser, yb_gDockWidget, yb_gPanelClose or
    // yb_gServiceBar.
    QWidget* getParentPage();

    // The rule for a new button: its click runs a slot of its own, connected here (a page's
    // method, or a function with receiver as its context), and is then no longer posted to the
    // page's chain (gui_event's PUSHBUTTON_CK), which names only the buttons of old.
    template <class Receiver, class Slot>
    QMetaObject::Connection on_click(const Receiver* receiver, Slot slot) {
        own_slot_ = true;
        return connect(this, &QToolButton::clicked, receiver, slot);
    }
    bool has_own_slot() const { return own_slot_; }

public Q_SLOTS:
    void keyPressEvent(QKeyEvent* event) override;
    virtual void bclicked();

private:
    bool own_slot_ = false;
};
