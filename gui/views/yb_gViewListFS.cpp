/*
 * Specialises the list view for a yb_gTreeModelFS, held in fs_model beside the base class's
 * pointer to the same object, so that image loading can be controlled through the view.
 */
#include "yb_gViewListFS.h"

#include "yb_gTreeModelFS.h"
#include "yb_gWidget.h"
#include "yb_log.h"

yb_gViewListFS::yb_gViewListFS(QWidget* parent, const QString& name,
                               const QStringList& propnames, const QStringList& headers,
                               int mode_)
    : yb_gViewList(parent, name, propnames, headers, mode_) {
    auto* model = new yb_gTreeModelFS(this, nullptr, propnames, headers);
    set_model(model);
    // These calls must follow set_model, which copies the display settings of the plain model
    // installed by the base constructor over the new one.
    fs_model->set_display_image(true);
    fs_model->set_image_size(20, 20, true);
    fs_model->set_icon_size(20, 20, false);
}

yb_gViewListFS::~yb_gViewListFS() { yb_gWidgetTrace trace("yb_gViewListFS::~yb_gViewListFS", 3); }

bool yb_gViewListFS::set_model(yb_gTreeModelFS* model) {
    if (!model) {
        YB_BADEND_AS("set_model", 3);
        return false;
    }
    fs_model = model;
    return yb_gViewList::set_model(model);
}

bool yb_gViewListFS::stop_loading() {
    if (!fs_model) {
        YB_BADEND_AS("stop_loading", 3);
        return false;
    }
    // True means the request reached a model, not that a load was running.
    fs_model->stop_loading();
    return true;
}

bool yb_gViewListFS::is_a_valid_image(const QModelIndex& index) {
    return fs_model && fs_model->is_a_valid_image(index);
}

bool yb_gViewListFS::force_loading_image(const QModelIndex& index) {
    return fs_model && fs_model->force_loading_image(index);
}

void yb_gViewListFS::release_model() {
    yb_gViewList::release_model();
    // Clearing the pointer makes the loading and image calls answer false until another model is
    // set.
    fs_model = nullptr;
}
