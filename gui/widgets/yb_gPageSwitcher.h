// The holder of an icon column that switches pages as the column's current icon changes (the
// arguments of QListWidget::currentItemChanged). A holder without this role switches nothing.
#pragma once

class QListWidgetItem;

class yb_gPageSwitcher {
public:
    virtual void changePage(QListWidgetItem* current, QListWidgetItem* previous) = 0;

protected:
    ~yb_gPageSwitcher() = default;
};
