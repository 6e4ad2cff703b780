/*
 * Shows a record list as rows of a Qt item model: the items built for a row point to one shared
 * element, and a cell's text is looked up there when a view asks. Lists enter through update at
 * the top level and through the child-list methods below it; both build their rows first and then
 * put them in place. data and setData combine the element, the stored ticks and listed_paths into
 * texts, sizes and check states. Sorting changes nothing in place: sort emits a signal, and
 * do_sort returns a sorted list of copies. prootlist holds a separate copy of the top-level
 * records.
 */
#include "yb_gTreeModel.h"

#include "yb_gFile.h"

#include <QApplication>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QImageReader>
#include <QSignalBlocker>
#include <QStyle>
#include <QtMath>

#include <algorithm>
#include <cstdlib>
#include <vector>
#include <cstring>

#include "yb_gConnectRole.h"
#include "yb_gSortHost.h"
#include "yb_gStandardItem.h"
#include "yb_gWidget.h"
#include "yb_gEvent.h"
#include "yb_log.h"
#include "yb_mem.h"

namespace {

// A row without the property shows an empty cell and sorts as an empty text: nothing is
// logged, since the views ask for every cell at every paint and a sort compares each row
// many times.
const char* prop_or_empty(yb_elem* e, const char* name) {
    const char* v = yb_list_getprop(e, name);
    return v ? v : "";
}

// Reads a leading signed decimal number; 0 when the text begins with none.
long long as_number(const char* s) { return strtoll(s, nullptr, 10); }

// Orders two elements by the values va and vb already read from them. As numbers 9 comes before
// 10, while as text "10" comes before "9". The numbers are compared rather than subtracted, so
// large values cannot overflow. With type_first the values decide only between rows of equal
// CPNT_TYPE, a missing type counting as empty.
int compare(int type, yb_elem* a, yb_elem* b, const char* va, const char* vb) {
    if (type == yb_gSort::number) {
        long long na = as_number(va), nb = as_number(vb);
        return na > nb ? 1 : (na < nb ? -1 : 0);
    }
    if (type == yb_gSort::type_first) {
        const char* ta = yb_list_getprop(a, "CPNT_TYPE");
        const char* tb = yb_list_getprop(b, "CPNT_TYPE");
        int r = strcmp(ta ? ta : "", tb ? tb : "");
        return r != 0 ? r : strcmp(va, vb);
    }
    return strcmp(va, vb);
}

// Empties the list without freeing its elements, for lists that merely link elements owned by the
// rows. Each removal moves phead on, which ends the loop.
void unlink_all(yb_list* list) {
    while (list->phead) yb_list_removelem(list, list->phead);
}

}  // namespace

yb_gTreeModel::yb_gTreeModel(QObject* parent, yb_list* list, const QStringList& propnames_,
                             const QStringList& headers_)
    : QStandardItemModel(parent),
      font(QStringLiteral("Arial"), 8),
      propnames(propnames_),
      headers(headers_) {
    YB_LOG_AS("yb_gTreeModel::yb_gTreeModel", 7, "Entering");
    prootlist = yb_list_newlist();
    if (!prootlist) YB_LOG_AS("yb_gTreeModel::yb_gTreeModel", 1, "Failed to initialize starting list");
    setColumnCount(int(headers.count()));
    supported_formats = QImageReader::supportedImageFormats();
    // The parent does the sorting; a parent in no sorting role leaves the signal unconnected.
    yb_gConnectRole(this, &yb_gTreeModel::treemodel_sort, parent, &yb_gSortHost::sort);
    // The first filling comes last, because update refuses to run without prootlist and the rows
    // need the headers.
    if (list && !update(list, nullptr, nullptr))
        YB_LOG_AS("yb_gTreeModel::yb_gTreeModel", 1, "Failed to initialize starting list");
    YB_LOG_AS("yb_gTreeModel::yb_gTreeModel", 7, "Exiting");
}

yb_gTreeModel::~yb_gTreeModel() {
    YB_LOG_AS("yb_gTreeModel::~yb_gTreeModel", 7, "Entering");
    // The items die while this part of the model still stands, so the owning items free their
    // elements and a pending one reaches this class's remove_item.
    QStandardItemModel::clear();
    if (prootlist) yb_list_del(prootlist);
    prootlist = nullptr;
    YB_LOG_AS("yb_gTreeModel::~yb_gTreeModel", 7, "Normal end");
}

// Makes one item per header, all pointing to the same element. With take the element itself goes
// into the row, otherwise a copy does, and the caller keeps its own. From then on the column-0
// item owns the element, so deleting the items of a row that was never placed frees it too.
QList<QStandardItem*> yb_gTreeModel::build_row(yb_elem* e, bool take) {
    YB_LOG_AS("yb_gTreeModel::build_row", 9, "Adding a PELEM");
    QList<QStandardItem*> items;
    yb_elem* copy = take ? e : yb_list_newelem();
    if (!copy) return items;
    if (!take && !yb_list_copy_elem2elem(copy, e)) {
        YB_LOG_AS("yb_gTreeModel::build_row", 1, "Failed to copy an elem");
        yb_list_displayelem(e, 0);
        yb_list_free_elem(copy);
        return items;
    }
    const int n = int(headers.count());
    for (int c = 0; c < n; ++c) {
        auto* item = new yb_gStandardItem(this, c == 0);
        item->setData(QVariant::fromValue(static_cast<void*>(copy)), YB_ROLE_ELEM);
        items.append(item);
    }
    // A model without columns has no item to own the copy.
    if (n == 0) yb_list_free_elem(copy);
    return items;
}

// An invalid index stands for the top level, as is usual in Qt; an index of another model gives
// null, which callers must test.
QStandardItem* yb_gTreeModel::parent_item(const QModelIndex& parent) const {
    if (!parent.isValid()) return invisibleRootItem();
    return parent.model() == this ? itemFromIndex(parent) : nullptr;
}

// Builds the rows for a whole list before any of them is placed, so a failure half way leaves no
// partial block in the model. On failure the rows built so far are deleted, and their elements
// with them.
bool yb_gTreeModel::build_rows(yb_list* list, std::vector<QList<QStandardItem*>>* rows,
                               const char* label, bool take) {
    for (yb_elem* e = list ? list->phead : nullptr; e;) {
        // Read before the element is unlinked or handed to a row, since pnext cannot be relied on
        // afterwards.
        yb_elem* next = e->pnext;
        // A taken element leaves the list before its row owns it.
        if (take) yb_list_removelem(list, e);
        QList<QStandardItem*> items = build_row(e, take);
        // An empty row means failure only when there are headers; without headers it is the normal
        // result.
        if (items.isEmpty() && !headers.isEmpty()) {
            if (take) yb_list_free_elem(e);
            for (const QList<QStandardItem*>& built : *rows) qDeleteAll(built);
            rows->clear();
            YB_BADEND_AS(label, 7);
            return false;
        }
        rows->push_back(items);
        e = next;
    }
    return true;
}

// Puts rows[from] and those after it into empty rows that already exist, starting at row first.
// The caller must have made the rows and columns beforehand, so that the views have been told of
// the insertion.
void yb_gTreeModel::fill_new_rows(QStandardItem* parent, int first,
                                  const std::vector<QList<QStandardItem*>>& rows, size_t from) {
    if (from >= rows.size()) return;
    // With first 3, four rows and from 2, two rows are placed and last is 3 + 2 - 1 = 4.
    const int last = first + int(rows.size() - from) - 1;
    {
        // Qt announces every cell put in place as a change of the layout and of its data; no
        // view has seen these rows yet, so the cells go in silently and one change over the
        // whole block follows.
        const QSignalBlocker quiet(this);
        for (size_t i = from; i < rows.size(); ++i)
            for (int c = 0; c < rows[i].count(); ++c)
                parent->setChild(first + int(i - from), c, rows[i][c]);
    }
    const QModelIndex above = parent == invisibleRootItem() ? QModelIndex() : parent->index();
    Q_EMIT dataChanged(index(first, 0, above), index(last, parent->columnCount() - 1, above));
}

// Puts the list's rows under parent from position row on. Rows standing there are overwritten, not
// pushed down. For example, four new rows at row 1 of a parent with three rows replace rows 1 and
// 2, after which the parent grows to five rows and fill_new_rows fills rows 3 and 4. The index of
// target's row goes to *out.
bool yb_gTreeModel::place_rows(QStandardItem* parent, int row, yb_list* list, yb_elem* target,
                               QModelIndex* out, const char* label, bool take) {
    // The target's position, found before a taken list is emptied.
    int at = -1;
    // Counts the elements before target. A target that is not in the list ends with the list's
    // length, which the range test at the end turns down, so *out stays as it was.
    if (target && out) {
        at = 0;
        for (yb_elem* e = list ? list->phead : nullptr; e && e != target; e = e->pnext) ++at;
    }
    std::vector<QList<QStandardItem*>> rows;
    if (!build_rows(list, &rows, label, take)) return false;
    if (headers.isEmpty() || rows.empty()) return true;
    // Rows that stand already are replaced in place; the rest are made in one insertion
    // (10,000 files of a folder are one insertion, not 10,000), any gap before them left
    // empty.
    const int standing = parent->rowCount();
    size_t i = 0;
    for (; i < rows.size() && row + int(i) < standing; ++i)
        for (int c = 0; c < rows[i].count(); ++c) parent->setChild(row + int(i), c, rows[i][c]);
    if (i < rows.size()) {
        // A parent that never had children has no columns, and clear takes the top level's columns
        // away, so the width is restored before the cells go in.
        if (parent->columnCount() < int(headers.count())) parent->setColumnCount(int(headers.count()));
        parent->setRowCount(row + int(rows.size()));
        fill_new_rows(parent, row + int(i), rows, i);
    }
    if (at >= 0 && at < int(rows.size())) *out = rows[size_t(at)][0]->index();
    return true;
}

bool yb_gTreeModel::set_image_size(int width, int height) {
    image_size = QSize(width, height);
    return true;
}

// These three do nothing, since no images are loaded here; with them an item's destructor can
// cancel a pending load without knowing which kind of model built it.
void yb_gTreeModel::remove_item(QPersistentModelIndex*) {}

QPersistentModelIndex* yb_gTreeModel::pending_request(const QStandardItem*) { return nullptr; }

bool yb_gTreeModel::stop_loading() { return true; }

// Drops the items and the columns but leaves prootlist alone, so update still works afterwards.
bool yb_gTreeModel::clear() {
    QStandardItemModel::clear();
    return true;
}

int yb_gTreeModel::get_index_state(const QModelIndex&) { return Qt::Checked; }

// Replaces the whole top level with copies of the list's elements; a null list empties it. target
// is an element of the caller's list, and *out receives the index of the row made from it. The
// list must not be prootlist itself, which is freed before the copy is made.
bool yb_gTreeModel::update(yb_list* list, yb_elem* target, QModelIndex* out) {
    static const char* const L = "yb_gTreeModel::update";
    YB_LOG_AS(L, 7, "Entering");
    if (!prootlist) {
        YB_BADEND_AS(L, 7);
        return false;
    }
    yb_list_del(prootlist);
    prootlist = nullptr;
    // On an already empty model Qt returns false here, which is no failure, so the result is not
    // looked at.
    removeRows(0, rowCount(QModelIndex()), QModelIndex());
    if (!list) {
        YB_LOG_AS(L, 7, "list is null");
        prootlist = yb_list_newlist();
    } else {
        prootlist = yb_list_copylist(list);
    }
    if (!prootlist) {
        YB_BADEND_AS(L, 7);
        return false;
    }
    if (!place_rows(invisibleRootItem(), 0, list, target, out, L, false)) return false;
    // The rows stay; the views drop their current index and selection.
    beginResetModel();
    // The index already written to *out still names its row, since no item moves during the reset.
    endResetModel();
    YB_LOG_AS(L, 7, "Normal end");
    return true;
}

// Inserts copies of the list's elements before the given row and pushes later rows down, unlike
// place_rows, which overwrites. A null list changes nothing.
bool yb_gTreeModel::update(int row, yb_list* list, yb_elem* target, QModelIndex* out) {
    static const char* const L = "yb_gTreeModel::update";
    YB_LOG_AS(L, 7, "Entering with row=%d", row);
    if (!prootlist) {
        YB_BADEND_AS(L, 7);
        return false;
    }
    if (!list) {
        YB_LOG_AS(L, 7, "list is null");
        return true;
    }
    std::vector<QList<QStandardItem*>> rows;
    if (!build_rows(list, &rows, L, false)) return false;
    for (yb_elem* e = list->phead; e; e = e->pnext) {
        if (!yb_list_copy_elem(prootlist, e)) {
            YB_LOG_AS(L, 1, "Failed to copy an elem in prootlist");
            for (const QList<QStandardItem*>& built : rows) qDeleteAll(built);
            YB_BADEND_AS(L, 7);
            return false;
        }
    }
    QStandardItem* root = invisibleRootItem();
    // A negative row means the end: with four rows standing, -1 becomes 4.
    const int r = row < 0 ? root->rowCount() : row;
    // Qt inserts nothing past the last row; the items would then belong to nobody.
    if (r > root->rowCount() || headers.isEmpty() || rows.empty()) {
        for (const QList<QStandardItem*>& built : rows) qDeleteAll(built);
        YB_LOG_AS(L, 7, "Normal end");
        return true;
    }
    // One insertion of empty rows, then their cells.
    if (root->columnCount() < int(headers.count())) root->setColumnCount(int(headers.count()));
    root->insertRows(r, int(rows.size()));
    fill_new_rows(root, r, rows, 0);
    if (target && out) {
        int at = 0;
        for (yb_elem* e = list->phead; e && e != target; e = e->pnext) ++at;
        if (at < int(rows.size())) *out = rows[size_t(at)][0]->index();
    }
    YB_LOG_AS(L, 7, "Normal end");
    return true;
}

// Copies the elements, so the list stays the caller's, with its contents intact.
bool yb_gTreeModel::set_child_list(const QModelIndex& parent, yb_list* list) {
    return replace_children(parent, list, false);
}

// Moves the elements into the rows instead of copying them. The list header stays with the caller,
// but pointers to its elements now belong to the model.
bool yb_gTreeModel::take_child_list(const QModelIndex& parent, yb_list* list) {
    return replace_children(parent, list, true);
}

bool yb_gTreeModel::replace_children(const QModelIndex& parent, yb_list* list, bool take) {
    static const char* const L = "yb_gTreeModel::set_child_list";
    YB_LOG_AS(L, 7, "Entering");
    // The old children go first, so a null list simply empties the parent. The parent must be a
    // real row of this model; the top level is filled by update.
    if (!parent.isValid() || parent.model() != this ||
        !remove_child_list(parent, 0, rowCount(parent))) {
        YB_BADEND_AS(L, 7);
        return false;
    }
    if (!list) {
        YB_LOG_AS(L, 7, "list is null");
        return true;
    }
    QStandardItem* p = itemFromIndex(parent);
    if (!p) {
        YB_BADEND_AS(L, 7);
        return false;
    }
    if (!place_rows(p, 0, list, nullptr, nullptr, L, take)) return false;
    YB_LOG_AS(L, 7, "Normal end");
    return true;
}

// Goes through place_rows, so children already standing at row and after it are overwritten as far
// as the new rows reach. A row past the end leaves empty rows in between.
bool yb_gTreeModel::insert_child_list(const QModelIndex& parent, int row, yb_list* list) {
    static const char* const L = "yb_gTreeModel::insert_child_list";
    YB_LOG_AS(L, 7, "Entering with row=%d", row);
    if (!parent.isValid() || parent.model() != this) {
        YB_BADEND_AS(L, 7);
        return false;
    }
    if (!list) return true;
    QStandardItem* p = itemFromIndex(parent);
    // Qt ignores a negative position: the new items would belong to nobody.
    if (!p || row < 0) {
        YB_BADEND_AS(L, 7);
        return false;
    }
    if (!place_rows(p, row, list, nullptr, nullptr, L, false)) return false;
    YB_LOG_AS(L, 7, "Normal end");
    return true;
}

// last is one past the final row removed: 2 and 5 remove rows 2, 3 and 4.
bool yb_gTreeModel::remove_child_list(const QModelIndex& parent, int first, int last) {
    static const char* const L = "yb_gTreeModel::remove_child_list";
    if (!parent.isValid() || parent.model() != this) {
        YB_BADEND_AS(L, 7);
        return false;
    }
    // Qt refuses to remove zero rows, and replace_children would then fail for a parent without
    // children.
    if (first == 0 && last == 0) {
        YB_LOG_AS(L, 7, "Nothing to remove");
        return true;
    }
    if (!itemFromIndex(parent)) {
        YB_BADEND_AS(L, 7);
        return false;
    }
    return removeRows(first, last - first, parent);
}

bool yb_gTreeModel::remove_indexes(QModelIndexList indexes) {
    static const char* const L = "yb_gTreeModel::remove_indexes";
    YB_LOG_AS(L, 7, "Entering %d", int(indexes.count()));
    // Persistent indexes follow their rows while earlier ones are removed.
    QList<QPersistentModelIndex> kept;
    for (const QModelIndex& index : indexes) {
        if (!index.isValid()) {
            YB_LOG_AS(L, 7, "Got an invalid index");
            continue;
        }
        kept.append(QPersistentModelIndex(index));
    }
    YB_LOG_AS(L, 7, "PeristentIndex list built (nb_row=%d)", int(kept.count()));
    int run = 0;
    for (const QPersistentModelIndex& p : kept) {
        YB_LOG_AS(L, 9, "run %d", run++);
        // Expected when the list names several cells of one row, or a row and its child: the first
        // removal takes the others along, and they are skipped.
        if (!p.isValid()) {
            YB_LOG_AS(L, 7, "Got an invalid persistent index");
            continue;
        }
        if (p.model() != this || !removeRows(p.row(), 1, p.parent())) {
            YB_LOG_AS(L, 1, "Failed to remove index");
            return false;
        }
    }
    return true;
}

bool yb_gTreeModel::emit_layout_changed() {
    // Qt's views and proxies expect the announcement before every layout change.
    Q_EMIT layoutAboutToBeChanged();
    Q_EMIT layoutChanged();
    return true;
}

// Answers the font, check state, text and size itself and leaves other roles to the base class. A
// cell without an element, such as one in a gap left by place_rows, also falls back to the base
// class.
QVariant yb_gTreeModel::data(const QModelIndex& index, int role) const {
    static const char* const L = "yb_gTreeModel::data";
    if (!index.isValid()) return QStandardItemModel::data(index, role);
    if (role == Qt::FontRole && icon_mode) return font;
    if (role == Qt::CheckStateRole && checkable && index.column() == 0) {
        QStandardItem* item = itemFromIndex(index);
        if (!item) return QStandardItemModel::data(index, role);
        // A state stored by setData wins over listed_paths. Only a row never clicked works its
        // tick out from the paths, so children follow a ticked folder without storing anything.
        const QVariant stored = item->data(Qt::CheckStateRole);
        if (stored.isValid()) return stored.toInt();
        const QVariant v = item->data(YB_ROLE_ELEM);
        auto* elem = v.typeId() == QMetaType::VoidStar ? static_cast<yb_elem*>(v.value<void*>())
                                                       : nullptr;
        return int(elem && !listed_by(elem).isEmpty() ? Qt::Checked : Qt::Unchecked);
    }
    if ((role != Qt::DisplayRole && role != Qt::SizeHintRole) ||
        index.column() >= headers.count() || index.column() >= propnames.count())
        return QStandardItemModel::data(index, role);
    const QByteArray name = propnames[index.column()].toUtf8();
    YB_LOG_AS(L, 9, "Looking for propname '%s'", name.constData());
    QStandardItem* item = itemFromIndex(index);
    if (!item) return QStandardItemModel::data(index, role);
    const QVariant v = item->data(YB_ROLE_ELEM);
    if (v.typeId() != QMetaType::VoidStar) return QStandardItemModel::data(index, role);
    auto* elem = static_cast<yb_elem*>(v.value<void*>());
    if (!elem) {
        YB_LOG_AS(L, 7, "Can't get pelem from index");
        return QStandardItemModel::data(index, role);
    }
    const QString text = QString::fromUtf8(prop_or_empty(elem, name.constData()));
    if (role == Qt::DisplayRole) {
        // An invalid value makes the view draw the picture alone.
        if (icon_mode && !display_text) return QVariant();
        return text;
    }
    if (index.column() != 0) return QStandardItemModel::data(index, role);
    const int fh = QFontMetrics(font).height();
    // The box is square, so pictures of any orientation fit: an image size of 96 by 64 gives 96 by
    // 96.
    const int side = qMax(image_size.width(), image_size.height());
    const QSize box = display_image ? QSize(side, side) : icon_size;
    QSize size;
    if (!icon_mode)
        size = QSize(QFontMetrics(QApplication::font()).horizontalAdvance(text) + box.width(),
                     qMax(box.height(), fh));
    else if (!display_text)
        size = box;
    else {
        // The style draws the picture with a margin under it and the text in what is left of
        // the item: the text gets its whole line (descenders included, its height rounded up
        // as the text layout rounds it) below that margin.
        const QStyle* style = QApplication::style();
        const int margin = style ? style->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1 : 0;
        const int line = qCeil(QFontMetricsF(font).height());
        // For instance, a box of 96 by 96, a margin of 3 and a font height of 13.2 give a line of
        // 14 and an item of 96 by 113.
        size = QSize(box.width(), box.height() + margin + line);
    }
    YB_LOG_AS(L, 9, "size=(%d,%d)", size.width(), size.height());
    return size;
}

// Accepts only check states, and only while checkable is set; texts cannot be edited through the
// model. False means that nothing was changed on the item.
bool yb_gTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    static const char* const L = "yb_gTreeModel::setData";
    if (!checkable || role != Qt::CheckStateRole) return false;
    QStandardItem* item = index.isValid() && index.model() == this ? itemFromIndex(index) : nullptr;
    if (!item) return false;
    const QVariant v = item->data(YB_ROLE_ELEM);
    if (v.typeId() != QMetaType::VoidStar) return false;
    auto* elem = static_cast<yb_elem*>(v.value<void*>());
    if (!elem) {
        YB_LOG_AS(L, 7, "Can't get pelem from index");
        return false;
    }
    // A click on a check box: the user's act. A tick goes to the owner, which takes the row;
    // an untick too, which leaves the row out when it was listed itself. A row listed through
    // its folder stays ticked: the owner says why.
    const bool ticked = value.toInt() == Qt::Checked;
    // Both are read before listed_paths changes. by is the listed path that covers the row, own
    // the row's path; they are equal when the row was listed itself.
    const QString by = listed_by(elem);
    const QString own = row_path(elem);
    if (ticked) {
        // Stored on the item, not through this method, so it does not recurse. The item announces
        // its own change, which leaves only the rows below for emit_check_changed.
        item->setData(Qt::Checked, Qt::CheckStateRole);
        if (!own.isEmpty() && !listed_paths.contains(own)) listed_paths << own;
        yb_gWidget_send(this, VIEW_IS, yb_gWidget_arg(elem, true));
        // The rows below it show ticked through it from now on.
        emit_check_changed(index);
        return true;
    }
    // With "/data" listed, unticking "/data/a" finds by "/data" and own "/data/a": the tick stays
    // and only the message goes out. Unticking "/data" itself removes it from the list.
    const bool inherited = !by.isEmpty() && by != own;
    if (!inherited) {
        listed_paths.removeAll(own);
        item->setData(Qt::Unchecked, Qt::CheckStateRole);
    }
    yb_gWidget_send(this, VIEW_IU, yb_gWidget_arg(elem, true));
    if (inherited) return false;
    // The rows below it that showed ticked through it change with it.
    emit_check_changed(index);
    return true;
}

// Builds the path under which a row is compared with listed_paths. It is empty when the directory
// or name is missing or the two cannot be joined, and such a row is never listed.
QString yb_gTreeModel::row_path(yb_elem* elem) {
    const char* dir = elem ? yb_list_getprop(elem, "CPNT_DIR") : nullptr;
    const char* name = elem ? yb_list_getprop(elem, "CPNT_NAME") : nullptr;
    // The machine's row: "/" under "/" (or under nothing).
    if (dir && name && !strcmp(name, "/") && (!*dir || !strcmp(dir, "/"))) return QStringLiteral("/");
    char path[YB_CPNT_PATH_MAX];
    if (!dir || !name || !yb_gFile::join_cpnt(dir, name, path)) return QString();
    return QString::fromUtf8(path);
}

namespace {

// The ticked rows under parent, each before its children.
void collect_ticked(const QStandardItem* parent, QModelIndexList* out) {
    for (int r = 0; r < parent->rowCount(); ++r) {
        const QStandardItem* item = parent->child(r, 0);
        if (!item) continue;
        // Reads the stored state and not the model's data, so rows that show ticked only through
        // listed_paths are left out, and checkable plays no part.
        const QVariant state = item->data(Qt::CheckStateRole);
        if (state.isValid() && state.toInt() == Qt::Checked) out->append(item->index());
        if (item->hasChildren()) collect_ticked(item, out);
    }
}

}  // namespace

QModelIndexList yb_gTreeModel::ticked_rows() const {
    QModelIndexList out;
    // A view without boxes (the icon view) keeps the ticks made in the others.
    collect_ticked(invisibleRootItem(), &out);
    return out;
}

// Replaces the listed paths. Trailing slashes are cut, so "/data//" becomes "/data" while "/"
// stays whole; empty and repeated paths are dropped. Other code relies on this form when it
// compares paths.
bool yb_gTreeModel::set_listed_paths(const QStringList& paths) {
    listed_paths.clear();
    for (const QString& p : paths) {
        QString clean = p;
        while (clean.size() > 1 && clean.endsWith(QLatin1Char('/'))) clean.chop(1);
        if (!clean.isEmpty() && !listed_paths.contains(clean)) listed_paths << clean;
    }
    emit_check_changed(QModelIndex());
    return true;
}

// Announces the check column of everything below parent, level by level, because a change to one
// folder can alter the state shown at any depth. Qt's signal covers only rows of one parent.
void yb_gTreeModel::emit_check_changed(const QModelIndex& parent) {
    const int rows = rowCount(parent);
    if (rows <= 0) return;
    Q_EMIT dataChanged(index(0, 0, parent), index(rows - 1, 0, parent), {Qt::CheckStateRole});
    for (int r = 0; r < rows; ++r) emit_check_changed(index(r, 0, parent));
}

QString yb_gTreeModel::listed_by(yb_elem* elem) const {
    if (listed_paths.isEmpty()) return QString();
    const QString path = row_path(elem);
    if (path.isEmpty()) return QString();
    for (const QString& listed : listed_paths) {
        if (path == listed) return listed;
        // The added slash keeps a listed "/data" from covering "/database", while "/data/a" still
        // matches. A listed "/" already ends in one and covers every absolute path.
        const QString folder = listed.endsWith(QLatin1Char('/')) ? listed : listed + QLatin1Char('/');
        if (path.startsWith(folder)) return listed;
    }
    return QString();
}

QVariant yb_gTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return QStandardItemModel::headerData(section, orientation, role);
    if (section < 0 || section >= headers.count()) {
        YB_LOG_AS("yb_gTreeModel::headerData", 7, "Bad End");
        return QVariant();
    }
    return headers[section];
}

// The same flags go to every index. Without checkable the box flag is missing, and the drive
// hook's check step then reports that there is no check box.
Qt::ItemFlags yb_gTreeModel::flags(const QModelIndex&) const {
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (checkable) f |= Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate;
    return f;
}

// A row past the end is logged and then gives null, because Qt's child returns null outside its
// range.
QStandardItem* yb_gTreeModel::item_from_row(const QModelIndex& parent, int row,
                                            int column) const {
    QStandardItem* p = parent_item(parent);
    if (!p) return nullptr;
    if (row >= p->rowCount())
        YB_LOG_AS("yb_gTreeModel::item_from_row", 7, "Exceeding rows limit, rowCount=%d",
                  p->rowCount());
    return p->child(row, column);
}

yb_elem* yb_gTreeModel::elem_from_row(const QModelIndex& parent, int row, int column) const {
    QStandardItem* item = item_from_row(parent, row, column);
    return item ? static_cast<yb_elem*>(item->data(YB_ROLE_ELEM).value<void*>()) : nullptr;
}

yb_elem* yb_gTreeModel::elem_from_index(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != this) return nullptr;
    QStandardItem* item = itemFromIndex(index);
    return item ? static_cast<yb_elem*>(item->data(YB_ROLE_ELEM).value<void*>()) : nullptr;
}

// Returns the first row whose element satisfies match, or -1. Only column 0 is read, since all
// items of a row share the element.
template <typename Match>
int yb_gTreeModel::find_row(const QModelIndex& parent, Match match) const {
    QStandardItem* p = parent_item(parent);
    if (!p) return -1;
    for (int r = 0; r < p->rowCount(); ++r) {
        QStandardItem* item = p->child(r, 0);
        auto* e = item ? static_cast<yb_elem*>(item->data(YB_ROLE_ELEM).value<void*>()) : nullptr;
        // A row without an element ends the search, so rows after a gap are not reached.
        if (!e) return -1;
        if (match(e)) return r;
    }
    return -1;
}

// Compares addresses, not contents. Elements of a list given to update or set_child_list are not
// found, because the rows hold copies; use an element obtained from this model.
QStandardItem* yb_gTreeModel::item_from_elem(const QModelIndex& parent, yb_elem* elem) const {
    if (!elem) return nullptr;
    const int r = find_row(parent, [elem](yb_elem* e) { return e == elem; });
    return r < 0 ? nullptr : parent_item(parent)->child(r, 0);
}

QModelIndex yb_gTreeModel::index_from_elem(const QModelIndex& parent, yb_elem* elem) const {
    QStandardItem* item = item_from_elem(parent, elem);
    return item ? item->index() : QModelIndex();
}

QModelIndex yb_gTreeModel::index_from_elem_property(const QModelIndex& parent, const char* name,
                                                    const char* value) const {
    if (!name || !value) return QModelIndex();
    const int r = find_row(parent, [name, value](yb_elem* e) {
        return yb_list_findprop(e, nullptr, name, value) != nullptr;
    });
    return r < 0 ? QModelIndex() : parent_item(parent)->child(r, 0)->index();
}

QModelIndex yb_gTreeModel::get_child_index(const QModelIndex& parent, int row, int column) const {
    return index(row, column, parent);
}

bool yb_gTreeModel::supported_format(const QString& suffix) const {
    // Qt lists its formats in lower case, so "PNG" has to be lowered to match "png".
    return supported_formats.contains(suffix.toLower().toLatin1());
}

bool yb_gTreeModel::set_display_image(bool on) {
    display_image = on;
    return true;
}

bool yb_gTreeModel::set_display_text(bool on) {
    display_text = on;
    return true;
}

// Like the other display setters, this stores the values without telling the views;
// emit_layout_changed can make them ask again.
bool yb_gTreeModel::set_icon_size(int width, int height, bool icon_mode_) {
    icon_size = QSize(width, height);
    icon_mode = icon_mode_;
    return true;
}

// The returned list links the rows' own elements and copies nothing. The caller must unlink them,
// as do_sort does, before deleting the list, or the rows would be left pointing to freed elements.
// A row without an element makes the whole call fail.
yb_list* yb_gTreeModel::get_child_list(const QModelIndex& parent) const {
    QStandardItem* p = parent_item(parent);
    if (!p) return nullptr;
    yb_list* list = yb_list_newlist();
    if (!list) return nullptr;
    for (int r = 0; r < p->rowCount(); ++r) {
        QStandardItem* item = p->child(r, 0);
        auto* e = item ? static_cast<yb_elem*>(item->data(YB_ROLE_ELEM).value<void*>()) : nullptr;
        if (!e || !yb_list_insertelem(list, e)) {
            unlink_all(list);
            yb_list_del(list);
            YB_BADEND_AS("yb_gTreeModel::get_child_list", 7);
            return nullptr;
        }
    }
    return list;
}

bool yb_gTreeModel::remove_index(const QModelIndex& index) {
    if (!index.isValid() || index.model() != this) {
        YB_BADEND_AS("yb_gTreeModel::remove_index", 7);
        return false;
    }
    return removeRows(index.row(), 1, index.parent());
}

// The two lists run parallel to the columns, but their lengths are compared only in do_sort. Empty
// tags bring back sorting by propnames as plain text.
bool yb_gTreeModel::set_sort_tags(const QStringList& tags, const QList<int>& types) {
    tags4sort = tags;
    columntype = types;
    return true;
}

// Only passes the request on; the rows keep their order until the receiver acts.
void yb_gTreeModel::sort(int column, Qt::SortOrder order) {
    YB_LOG_AS("yb_gTreeModel::sort", 7, "Entering");
    Q_EMIT treemodel_sort(column, order);
}

// Returns a new list, owned by the caller, with copies of parent's rows in sorted order, or null
// on failure. The model's rows are left as they are.
yb_list* yb_gTreeModel::do_sort(const QModelIndex& parent, int column, Qt::SortOrder order) {
    static const char* const L = "yb_gTreeModel::do_sort";
    YB_LOG_AS(L, 7, "Entering");
    yb_list* rows = get_child_list(parent);
    if (!rows) {
        YB_BADEND_AS(L, 7);
        return nullptr;
    }
    bool ok = true;
    QString key;
    int type = yb_gSort::text;
    if (tags4sort.isEmpty()) {
        YB_LOG_AS(L, 7, "Using default tags to sort");
        ok = column >= 0 && column < headers.count() && column < propnames.count();
        if (ok) key = propnames[column];
    } else {
        YB_LOG_AS(L, 7, "Using specific sort tags");
        if (column < 0 || column >= tags4sort.count()) {
            YB_LOG_AS(L, 3, "Invalid number of tags4sort(%d) vs column(%d)",
                      int(tags4sort.count()), column);
            ok = false;
        } else if (tags4sort.count() != columntype.count()) {
            YB_LOG_AS(L, 3, "Wrong number of tags4sort(%d) vs columntype(%d)",
                      int(tags4sort.count()), int(columntype.count()));
            ok = false;
        } else {
            key = tags4sort[column];
            type = columntype[column];
        }
    }
    yb_list* copy = nullptr;
    if (ok) {
        YB_LOG_AS(L, 7, "Using sort type = %d", type);
        // The key, the kind and the order travel with the comparison: nothing is shared
        // between two sorts.
        const QByteArray name = key.toLatin1();
        const bool down = order != Qt::AscendingOrder;
        std::vector<yb_elem*> sorted;
        // Sorting pointers in a vector leaves the links between the elements untouched.
        for (yb_elem* e = rows->phead; e; e = e->pnext) sorted.push_back(e);
        // The order the list sort has always given: for Qt's ascending order a row goes
        // before another when the comparison of the other with it is negative.
        std::stable_sort(sorted.begin(), sorted.end(), [&](yb_elem* a, yb_elem* b) {
            // With numeric values 3 and 10, Qt's ascending order puts 10 first and its descending
            // order puts 3 first. Rows with equal values keep their present order either way.
            const char* va = prop_or_empty(a, name.constData());
            const char* vb = prop_or_empty(b, name.constData());
            return (down ? compare(type, a, b, va, vb) : compare(type, b, a, vb, va)) < 0;
        });
        copy = yb_list_newlist();
        ok = copy != nullptr;
        // Stops at the first copy that fails; the partial list is deleted below once the rows'
        // elements have been unlinked.
        for (size_t i = 0; ok && i < sorted.size(); ++i) ok = yb_list_copy_elem(copy, sorted[i]);
    }
    // The linked elements are the rows' own: unlink them before the list header goes.
    unlink_all(rows);
    yb_list_display_with_level(rows, "LIST MUST BE EMPTY", 0, 9);
    yb_list_del(rows);
    if (!ok) {
        if (copy) yb_list_del(copy);
        YB_BADEND_AS(L, 7);
        return nullptr;
    }
    YB_LOG_AS(L, 7, "Normal end");
    return copy;
}
