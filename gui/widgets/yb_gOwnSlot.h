// The rule for a new button, shared by the push, tool and icon buttons and the actions: its
// click (an action's trigger) runs a slot of its own, connected with on_click (a page's method,
// or a function with receiver as its context), and is then no longer posted to the page's chain
// (gui_event's PUSHBUTTON_CK or ACTION_CK), which names only the buttons of old. A button that
// has no such slot posts every click there.
#pragma once
#include <QAbstractButton>
#include <QAction>
#include <QObject>

class yb_gOwnSlot {
public:
    template <class Receiver, class Slot>
    QMetaObject::Connection on_click(const Receiver* receiver, Slot slot) {
        own_slot_ = true;
        if (action_) return QObject::connect(action_, &QAction::triggered, receiver, slot);
        return QObject::connect(button_, &QAbstractButton::clicked, receiver, slot);
    }
    bool has_own_slot() const { return own_slot_; }

protected:
    explicit yb_gOwnSlot(QAbstractButton* button) : button_(button) {}
    explicit yb_gOwnSlot(QAction* action) : action_(action) {}
    ~yb_gOwnSlot() = default;

private:
    QAbstractButton* button_ = nullptr;
    QAction* action_ = nullptr;
    bool own_slot_ = false;
};
