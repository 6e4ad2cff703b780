#include "yb_gTreeModelDB.h"

#include <QHash>
#include <QStandardItem>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "yb_file.h"
#include "yb_gFile.h"
#include "yb_gImage.h"
#include "yb_log.h"
#include "ybp_file.h"

namespace {

const char* const kDbData = "yb_gTreeModelDB::data";
const int kCentred = int(Qt::AlignHCenter | Qt::AlignVCenter);
const int kLeft = int(Qt::AlignLeft | Qt::AlignVCenter);

// MODTIME as the backup index writes it: a signed decimal number of seconds, optionally after
// blanks. False when the text does not begin with one.
bool recorded_time(const char* text, long long* value) {
    char* end = nullptr;
    errno = 0;
    *value = strtoll(text, &end, 10);
    return end != text && errno != ERANGE;
}

// The three pictures are read and reduced once (GUI thread only): a row's status is asked
// for at every paint and measure, and decoding the picture each time made a long listing slow.
QImage status_image(const char* resource) {
    static QHash<const char*, QImage> reduced;
    auto it = reduced.find(resource);
    if (it == reduced.end())
        it = reduced.insert(resource,
                            yb_gImage::reduced_image(QString::fromLatin1(resource), 10, 10));
    return it.value();
}

}  // namespace

yb_gTreeModelDB::yb_gTreeModelDB(QObject* parent, yb_list* list, const QStringList& propnames_,
                                 const QStringList& headers_)
    : yb_gTreeModelFS(parent, list, propnames_, headers_) {}

yb_gTreeModelDB::~yb_gTreeModelDB() = default;

QVariant yb_gTreeModelDB::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return yb_gTreeModelFS::data(index, role);
    if (role == Qt::TextAlignmentRole) {
        if (index.column() == 1) return kCentred;
        if (index.column() == 2) return kLeft;
        return yb_gTreeModelFS::data(index, role);
    }
    if (role == Qt::DecorationRole && index.column() == 1) return status_picture(index);
    return yb_gTreeModelFS::data(index, role);
}

QVariant yb_gTreeModelDB::status_picture(const QModelIndex& index) const {
    QStandardItem* item = index.model() == this ? itemFromIndex(index) : nullptr;
    const QVariant value = item ? item->data(YB_ROLE_ELEM) : QVariant();
    if (!value.isValid() || !value.canConvert<void*>()) {
        YB_FAILLINE();
        YB_LOG_AS(kDbData, 9, "Bad End");
        return QVariant();
    }
    auto* elem = static_cast<yb_elem*>(value.value<void*>());
    if (!elem) {
        YB_LOG_AS(kDbData, 7, "Can't get pelem from index");
        YB_FAILLINE();
        YB_LOG_AS(kDbData, 9, "Bad End");
        return QVariant();
    }
    if (!yb_list_getprop(elem, "CPNT_TYPE")) {
        YB_LOG_AS(kDbData, 7, "Can't get property CPNT_TYPE from pelem");
        yb_list_displayelem_with_level(elem, 0, 5);
        YB_FAILLINE();
        YB_LOG_AS(kDbData, 9, "Bad End");
        return QVariant();
    }
    const char* name = yb_list_getprop(elem, "CPNT_NAME");
    if (!name) {
        YB_LOG_AS(kDbData, 7, "Can't get CPNT_NAME property");
        return QImage();
    }
    const char* dir = yb_list_getprop(elem, "CPNT_DIR");
    if (!dir) {
        YB_LOG_AS(kDbData, 7, "Can't get CPNT_DIR property");
        return QImage();
    }
    // A path that the join refuses is not looked at: it is not on this machine.
    char path[YB_CPNT_PATH_MAX];
    if (!yb_gFile::join_cpnt(dir, name, path))
        return status_image(":/images/cpnt_status_unavailable.png");
    YB_LOG_AS(kDbData, 9, "Have to display an image %s", path);
    // Looked at quietly: this runs for every row painted or measured, and a file gone from
    // the machine is an answer here, not an error for the log.
    ybp_file_info info{};
    if (ybp_file_lstat(path, &info) != 0)
        return status_image(":/images/cpnt_status_unavailable.png");
    const char* modtime = yb_list_getprop(elem, "MODTIME");
    long long recorded = 0;
    if (!modtime || !recorded_time(modtime, &recorded)) {
        YB_LOG_AS(kDbData, 7, "Can't get MODTIME property");
        return QImage();
    }
    const long long local = std::max<long long>(info.mtime, info.btime);
    return status_image(local == recorded ? ":/images/cpnt_status_unchanged.png"
                                          : ":/images/cpnt_status_modified.png");
}

QVariant yb_gTreeModelDB::headerData(int section, Qt::Orientation orientation, int role) const {
    if (section == 1) {
        if (role == Qt::DisplayRole) return QVariant();
        if (role == Qt::DecorationRole)
            return QImage(QStringLiteral(":/images/cpnt_status_header.png"));
        if (role == Qt::TextAlignmentRole) return kCentred;
    } else if (section == 2 && role == Qt::TextAlignmentRole) {
        return kLeft;
    }
    return yb_gTreeModelFS::headerData(section, orientation, role);
}
