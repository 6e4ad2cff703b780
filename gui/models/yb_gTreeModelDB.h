// The file-system tree model of the rows of the remote backup index: each row is a file or
// folder that a backup of this host recorded. It adds one status column to its base: column 1
// shows, for every row, whether the local file at the recorded path is unchanged since the
// backup, modified, or no longer there; the header of that column is a picture. Everything
// else is the file-system model's.
//
// Status of a row: the path is CPNT_DIR and CPNT_NAME joined by yb_gFile::join_cpnt (the names
// come from the group daemon; a refused path is never probed and counts as not there). A path
// that NTstat cannot find is unavailable; otherwise the later of its modification and creation
// times equals MODTIME (64-bit seconds) for unchanged, anything else is modified. An existing
// file without MODTIME, or whose MODTIME does not begin with a number, shows no picture. The
// status is computed at every request; nothing is cached in the row.
#pragma once
#include "yb_gTreeModelFS.h"

class yb_gTreeModelDB : public yb_gTreeModelFS {
    Q_OBJECT
public:
    yb_gTreeModelDB(QObject* parent, yb_list* list, const QStringList& propnames,
                    const QStringList& headers);
    ~yb_gTreeModelDB() override;

    // Column 1: the status picture (fitted into 10 x 10) and centred; column 2 left-aligned;
    // everything else as the file-system model.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // Section 1, either orientation: no text, the header picture at its own size, centred;
    // section 2 left-aligned; everything else as the file-system model.
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    QVariant status_picture(const QModelIndex& index) const;
};
