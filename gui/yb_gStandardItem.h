// The item of every cell that the tree model builds. All items of a row hold the row's own copy
// of a record-list element; the item that owns it (the row's column-0 item) frees it when it
// dies with its row.
#pragma once
#include <QStandardItem>

class yb_gTreeModel;

class yb_gStandardItem : public QStandardItem {
public:
    // An empty item that remembers the model that built it; owns_elem marks the one item of a
    // row that frees the row's element.
    explicit yb_gStandardItem(yb_gTreeModel* model, bool owns_elem = false);
    ~yb_gStandardItem() override;

    // Repaints the item in the views after its data changed behind the model's back. True.
    bool emit_data_changed();

    yb_gTreeModel* model;

private:
    bool owns_elem_;
};
