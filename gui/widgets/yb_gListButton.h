// A drop-down button offering the elements of a record list as menu entries, showing the
// chosen element on its face (text: the property textProp; picture: CPNT_ICON, a resource
// path). A pick reports PUSHBUTTON_CK (by_user 1) with the button's own copy of the element,
// before the face changes. Other GUI events reaching it go on to its parent as copies.
//
// The button owns the entries (yb_gAction children) and one copy of each element; a copy
// handed out with PUSHBUTTON_CK stays valid until the next myclear / myupdate or destruction.
#pragma once
#include <QAction>
#include <QList>
#include <QMenu>
#include <QString>

#include "yb_gToolButton.h"
#include "yb_list.h"

class yb_gListButton : public yb_gToolButton {
    Q_OBJECT
public:
    yb_gListButton(QWidget* parent, const QString& name, yb_list* list, const QString& textProp);
    ~yb_gListButton() override;

    // Appends an entry for a copy of elem; false for a null element or one without textProp.
    bool add(yb_elem* elem);
    // Shows elem on the face (a missing property keeps the old text or picture; null empties
    // both) and makes it the current element. True.
    bool fill(yb_elem* elem);
    // Removes every entry and frees the copies; a current element among them is forgotten. True.
    bool myclear();
    // Replaces the entries by list's elements and shows current (null: the first); false for a
    // null list or when an element cannot be offered (the entries before it stay).
    bool myupdate(yb_list* list, yb_elem* current);
    yb_elem* get_current_elem();
    // The entry at index; null out of range.
    QAction* get_action(int index);
    // Makes one of its entries the default action and triggers it, as a user's pick. False for
    // another button's action.
    bool set_default_action(QAction* action);

    QString textProp;

public Q_SLOTS:
    bool event(QEvent* event) override;
    // A click on the face only opens the menu: nothing is reported.
    void bclicked() override;

private:
    QList<QAction*> actions_;
    QList<yb_elem*> elems_;
    QMenu* menu_ = nullptr;
    yb_elem* current_ = nullptr;
    unsigned fills_ = 0;  // counts myclear calls
};
