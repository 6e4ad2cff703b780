// The threaded tree model of component lists: files and folders of a local or remote file
// system and the pseudo-folders of hosts, volumes, users and the album library. Column 0 shows
// the component's icon, or for image files a thumbnail framed on a square transparent canvas
// (a file-type placeholder until it arrives); column 1 is right-aligned; existing folders and
// image files tell the views to show the pointing hand (YB_ROLE_CURSOR).
//
// A component's path is CPNT_DIR and CPNT_NAME joined by yb_gFile::join_cpnt; the names come
// from remote lists, so a row whose path is refused gets no cursor and no thumbnail request,
// only its placeholder. The icons of the rows' kinds are made once per kind and size and kept.
#pragma once
#include <QHash>
#include <QImage>
#include <QString>

#include <functional>

#include "yb_gTreeModelThread.h"

class yb_gTreeModelFS : public yb_gTreeModelThread {
    Q_OBJECT
public:
    yb_gTreeModelFS(QObject* parent, yb_list* list, const QStringList& propnames,
                    const QStringList& headers);
    ~yb_gTreeModelFS() override;

    // Alignment of column 1, the cursor shape and the decoration of column 0; every other
    // role as the base model.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // Section 1 right-aligned, the others left-aligned; every other role as the base model.
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // The canvas of image_size: image placed by yb_gImage::data_disp_image (with its shadow
    // when asked), then the badge reduced to 16 x 16 in the picture's bottom-right corner,
    // 3 pixels in, when the picture is at least three times its size on both sides.
    QImage data_disp_image(const QImage& image, const QImage& badge, bool shadow) const;
    // True when the row is a file whose suffix the image reader supports.
    bool is_a_valid_image(const QModelIndex& index) const;
    // For such a row, requests its thumbnail again unless a request is pending. True when the
    // row is such a file.
    bool force_loading_image(const QModelIndex& index);

    // How many icons of a kind (a folder, a volume, a file of a type, a placeholder) were made
    // since the model was built; every other row of that kind, size and mode took one made
    // already (tests and benchmarks).
    int icons_made() const { return icons_made_; }

private:
    // The icon of kind at the model's current sizes and mode: from the cache, else make()
    // made once and kept.
    QImage type_icon(const QString& kind, const std::function<QImage()>& make) const;
    // The thumbnail request of the decoration: the file's picture size into the row's
    // element as IMAGE_SIZE, then the request. data() is const, so its one write goes through
    // here.
    void request_thumbnail(const QModelIndex& index, yb_elem* elem, const QString& path);

    // The icons by kind, sizes and mode; asked from data(), hence mutable.
    mutable QHash<QString, QImage> icons_;
    mutable int icons_made_ = 0;
};
