// The file-system tree model of the images of a shared album as this host holds them. Each
// image row ("F") carries where the image is or is to be on this host (CPNT_DIR, CPNT_NAME,
// or an earlier folder CPNT_DIR_OLD_VERSION), the size of the shared file
// (SHAREFILE_FILESIZE), whether its download is programmed (SHARE_ID or SHARE_SD, by presence)
// and a small picture of it (PHOTO, hexadecimal text). At every decoration request the model
// decides the row's download state, writes its badge path into CPNT_IMAGE_TAG and draws the
// picture carried in the row with that badge and a drop shadow; a tooltip on every column gives
// the location of an image that is on this host.
//
// States: complete (a regular file at CPNT_DIR, or else at CPNT_DIR_OLD_VERSION, which then
// replaces CPNT_DIR in the row), partially downloaded (that file smaller than
// SHAREFILE_FILESIZE, 64-bit), download programmed and missing (found nowhere). Album rows come
// from other users: the paths are joined by yb_gFile::join_cpnt, and a row whose path is
// refused is not on this machine (nothing looked at, no tooltip, nothing rewritten).
//
// GUI thread only.
#pragma once
#include "yb_gFile.h"
#include "yb_gTreeModelFS.h"

// Where an album file is on this machine, as the album model and the album browser see it.
struct yb_gAlbumFile {
    enum Place { not_here, at_dir, at_old_dir };
    Place place = not_here;
    // The file found (UTF-8), when place is not not_here.
    char path[YB_CPNT_PATH_MAX] = {};

    // Looks for the file named name in dir, then in the row's CPNT_DIR_OLD_VERSION: a regular
    // file there. A path that the join refuses is not looked at.
    void locate(yb_elem* elem, const char* dir, const char* name);
    // The size of the file found into *size; false when it cannot be read.
    bool local_size(qint64* size) const;
    // The row's SHAREFILE_FILESIZE, read as a decimal 64-bit number (0 when it does not begin
    // with one); false when the row has none.
    static bool shared_size(yb_elem* elem, qint64* size);
    // The row says its download is programmed: SHARE_ID or SHARE_SD is present.
    static bool download_programmed(yb_elem* elem);

    // Test seam: the number of file-system queries made by locate and local_size.
    static int file_queries;
};

class yb_gTreeModelIV : public yb_gTreeModelFS {
    Q_OBJECT
public:
    yb_gTreeModelIV(QObject* parent, yb_list* list, const QStringList& propnames,
                    const QStringList& headers);
    ~yb_gTreeModelIV() override;

    // Tooltip: the location of an image on this host; decoration: the row's picture with its
    // state badge; every other role as the file-system model.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QVariant location(const QModelIndex& index) const;
    QVariant decoration(const QModelIndex& index) const;
};
