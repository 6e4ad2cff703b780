// The item of every cell that the tree model builds. All items of a row hold the row's own copy
// of a record-list element; the item that owns it (the row's column-0 item, marked by the row
// builder) frees it when it dies, wherever Qt has put it by then. An item that dies while its
// thumbnail load is pending asks its model to cancel the request registered for it.
#pragma once
#include <QStandardItem>

class yb_gTreeModel;

class yb_gStandardItem : public QStandardItem {
public:
    // An empty item that remembers the model that built it; owns_elem marks the one item of a
    // row that frees the row's element.
    explicit yb_gStandardItem(yb_gTreeModel* model, bool owns_elem = false);
    // An empty item without model that carries an opaque value.
    explicit yb_gStandardItem(void* value);
    ~yb_gStandardItem() override;

    // Repaints the item in the views after its data changed behind the model's back. True.
    bool emit_data_changed();

    // The model that built the item (QStandardItem::model() is already null while it dies).
    yb_gTreeModel* model = nullptr;
    void* value = nullptr;

private:
    bool owns_elem_ = false;
};
