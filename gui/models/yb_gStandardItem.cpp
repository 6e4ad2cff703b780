#include "yb_gStandardItem.h"

#include "yb_gTreeModel.h"
#include "yb_log.h"

yb_gStandardItem::yb_gStandardItem(yb_gTreeModel* model_, bool owns_elem)
    : model(model_), owns_elem_(owns_elem) {}

yb_gStandardItem::yb_gStandardItem(void* value_) : value(value_) {}

yb_gStandardItem::~yb_gStandardItem() {
    static const char* const L = "yb_gStandardItem::~yb_gStandardItem";
    if (model) {
        const QVariant pending = data(YB_ROLE_IMAGE_PENDING);
        if (!pending.isValid()) {
            YB_LOG_AS(L, 9, "No image available in this StandardItem");
        } else if (!pending.toBool()) {
            YB_LOG_AS(L, 9, "Image already loaded in this StandardItem");
        } else {
            // The item's own index is no longer valid here; the model knows the request by
            // the item.
            YB_LOG_AS(L, 7, "Canceling the loading process");
            model->remove_item(model->pending_request(this));
        }
    }
    // Only the row's owning item frees the element that all its items share, so a removed or
    // replaced row frees it once whatever order Qt deletes the row's items in.
    if (owns_elem_) {
        auto* elem = static_cast<yb_elem*>(data(YB_ROLE_ELEM).value<void*>());
        if (elem) {
            YB_LOG_AS(L, 9, "Removing elem");
            yb_list_free_elem(elem);
        }
    }
    model = nullptr;
}

bool yb_gStandardItem::emit_data_changed() {
    emitDataChanged();
    return true;
}
