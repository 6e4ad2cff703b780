// The files of an album being created or updated: column 0 as the file-system model shows any
// file, columns 1 and 2 as one 16 x 16 icon each, telling whether the file's entry (FILE_SENT)
// and its thumbnail (IMAGE_SENT) have been sent: "0" not sent, any other number sent, no
// property or no number no icon. These columns show no text. The photo column's "not sent"
// mark has a tooltip saying the picture could not be read.
#pragma once
#include <QImage>
#include <QSize>

#include "yb_gTreeModelFS.h"

class yb_gModelAM : public yb_gTreeModelFS {
    Q_OBJECT
public:
    // The four state pictures are read once, here.
    yb_gModelAM(QObject* parent, yb_list* list, const QStringList& propnames,
                const QStringList& headers);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QVariant not_sent_tip(const QModelIndex& index) const;

    QImage file_sent_;
    QImage file_not_sent_;
    QSize file_size_{16, 16};
    QImage image_sent_;
    QImage image_not_sent_;
    QSize image_size_{16, 16};
};
