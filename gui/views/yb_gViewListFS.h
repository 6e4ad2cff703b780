// The list view of files and folders: shows a yb_gTreeModelFS with 20 x 20 thumbnails and
// icons in column 0, and passes the model's thumbnail operations through.
#pragma once
#include "yb_gViewList.h"

class yb_gTreeModelFS;

class yb_gViewListFS : public yb_gViewList {
    Q_OBJECT
public:
    yb_gViewListFS(QWidget* parent, const QString& name, const QStringList& propnames,
                   const QStringList& headers, int mode);
    ~yb_gViewListFS() override;

    // The model receives the display settings of the one shown until now. False for null.
    bool set_model(yb_gTreeModelFS* model);
    bool stop_loading();
    bool is_a_valid_image(const QModelIndex& index);
    bool force_loading_image(const QModelIndex& index);
    void release_model() override;
    yb_gTreeModelFS* get_fs_model() const { return fs_model; }

private:
    using yb_gViewList::set_model;
    yb_gTreeModelFS* fs_model = nullptr;
};
