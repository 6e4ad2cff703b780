#include "yb_gStandardItem.h"

#include "yb_log.h"
#include "yb_gTreeModel.h"

yb_gStandardItem::yb_gStandardItem(yb_gTreeModel* model_, bool owns_elem)
    : model(model_), owns_elem_(owns_elem) {}

yb_gStandardItem::~yb_gStandardItem() {
    // Only the row's owning item frees the element that all its items share, so a removed row
    // frees it once whatever order Qt deletes the row's items in.
    if (owns_elem_) {
        auto* elem = static_cast<yb_elem*>(data(YB_ROLE_ELEM).value<void*>());
        if (elem) {
            YB_LOG_AS("yb_gStandardItem::~yb_gStandardItem", 9, "Removing elem");
            yb_list_free_elem(elem);
        }
    }
    model = nullptr;
}

bool yb_gStandardItem::emit_data_changed() {
    emitDataChanged();
    return true;
}
