/*
 * Presents a list of records as a table. Each row owns a copy of one element, all cells of the row
 * point at that copy, and data() reads a cell's text from it by the column's property name. The
 * update overloads replace or insert rows and keep a separate copy of the records in prootlist. A
 * sort request only goes out as a signal; do_sort builds a sorted copy and leaves the rows alone,
 * so the result has to be loaded with update to be seen. The comparator reads its key, type and
 * direction from file-level variables, so two sorts must not overlap.
 */
#include "yb_gTreeModel.h"

#include <QMetaObject>

#include <cstdlib>
#include <cstring>

#include "yb_gStandardItem.h"
#include "yb_log.h"
#include "yb_mem.h"

namespace {

// What treemodel_default_sort compares; set by do_sort just before it sorts.
char* sort_propname = nullptr;
// 2 compares numbers, 3 compares CPNT_TYPE first and then the key; every other value compares the
// key as text.
int sort_type = 1;
// 0 is ascending, 1 is descending.
int sort_order = 0;

// The pointer is nulled so that a repeated call frees nothing twice; until a new key is set, the
// comparator treats all elements as equal.
void release_sort_propname() {
    if (sort_propname) yb_free(sort_propname);
    sort_propname = nullptr;
}

// The result is never null, so callers pass it to strcmp, strtoll or fromUtf8 unchecked. A missing
// property counts as empty text, which sorts before other text and reads as 0 in a numeric sort.
const char* prop_or_empty(yb_elem* e, const char* name, const char* label) {
    const char* v = yb_list_getprop(e, name);
    if (v) return v;
    YB_LOG_AS(label, 7, "Can't get property=%s from pelem", name);
    yb_list_displayelem(e, 0);
    return "";
}

// Reads a leading signed decimal number; 0 when the text begins with none.
long long as_number(const char* s) { return strtoll(s, nullptr, 10); }

// For "9" and "10", type 2 gives -1 because 9 is less than 10, while type 1 gives a positive
// result because the character 9 follows 1. Numbers are compared rather than subtracted, as a long
// long difference could overflow or be cut to int.
int compare(int type, yb_elem* a, yb_elem* b, const char* va, const char* vb) {
    if (type == 2) {
        long long na = as_number(va), nb = as_number(vb);
        return na > nb ? 1 : (na < nb ? -1 : 0);
    }
    if (type == 3) {
        const char* ta = yb_list_getprop(a, "CPNT_TYPE");
        const char* tb = yb_list_getprop(b, "CPNT_TYPE");
        if (!ta) YB_LOG_AS("treemodel_default_sort", 7, "Can't get property=CPNT_TYPE from pelem");
        if (!tb) YB_LOG_AS("treemodel_default_sort", 7, "Can't get property=CPNT_TYPE  from pelem");
        int r = strcmp(ta ? ta : "", tb ? tb : "");
        return r != 0 ? r : strcmp(va, vb);
    }
    return strcmp(va, vb);
}

// Takes the elements out without freeing them, for lists that link elements owned by the rows.
void unlink_all(yb_list* list) {
    while (list->phead) yb_list_removelem(list, list->phead);
}

}  // namespace

yb_gTreeModel::yb_gTreeModel(QObject* parent, yb_list* list, const QStringList& propnames_,
                             const QStringList& headers_)
    : QStandardItemModel(parent), propnames(propnames_), headers(headers_) {
    YB_LOG_AS("yb_gTreeModel::yb_gTreeModel", 7, "Entering");
    // Must exist before update is called below, since update refuses to work while prootlist is
    // null.
    prootlist = yb_list_newlist();
    if (!prootlist) YB_LOG_AS("yb_gTreeModel::yb_gTreeModel", 1, "Failed to initialize starting list");
    setColumnCount(int(headers.count()));
    // The parent does the sorting; a parent without the slot leaves the signal unconnected.
    if (parent && parent->metaObject()->indexOfSlot(
                      QMetaObject::normalizedSignature("sort(int,Qt::SortOrder)")) >= 0)
        connect(this, SIGNAL(treemodel_sort(int, Qt::SortOrder)), parent,
                SLOT(sort(int, Qt::SortOrder)));
    if (list && !update(list, nullptr, nullptr))
        YB_LOG_AS("yb_gTreeModel::yb_gTreeModel", 1, "Failed to initialize starting list");
    YB_LOG_AS("yb_gTreeModel::yb_gTreeModel", 7, "Exiting");
}

yb_gTreeModel::~yb_gTreeModel() {
    YB_LOG_AS("yb_gTreeModel::~yb_gTreeModel", 7, "Entering");
    // Deleting the items here also frees the row elements, through each row's column-0 item.
    QStandardItemModel::clear();
    if (prootlist) yb_list_del(prootlist);
    prootlist = nullptr;
    // All models share the key, but do_sort makes a new one before each sort, so the other models
    // lose nothing.
    release_sort_propname();
    YB_LOG_AS("yb_gTreeModel::~yb_gTreeModel", 7, "Normal end");
}

// Returns one item per header. An empty result means failure only when there are headers, which is
// why the callers test both.
QList<QStandardItem*> yb_gTreeModel::build_row(yb_elem* e) {
    YB_LOG_AS("yb_gTreeModel::build_row", 9, "Adding a PELEM");
    QList<QStandardItem*> items;
    yb_elem* copy = yb_list_newelem();
    if (!copy) return items;
    if (!yb_list_copy_elem2elem(copy, e)) {
        YB_LOG_AS("yb_gTreeModel::build_row", 1, "Failed to copy an elem");
        yb_list_displayelem(e, 0);
        yb_list_free_elem(copy);
        return items;
    }
    const int n = int(headers.count());
    for (int c = 0; c < n; ++c) {
        // With three headers, three items point at the same copy and only the first one frees it.
        auto* item = new yb_gStandardItem(this, c == 0);
        item->setData(QVariant::fromValue(static_cast<void*>(copy)), YB_ROLE_ELEM);
        items.append(item);
    }
    // A model without columns has no item to own the copy.
    if (n == 0) yb_list_free_elem(copy);
    return items;
}

// Replaces all rows; a null list leaves the model empty and still succeeds. *out is written only
// when target is one of the list's own elements, compared by pointer, so the caller should start
// with an invalid index.
bool yb_gTreeModel::update(yb_list* list, yb_elem* target, QModelIndex* out) {
    static const char* const L = "yb_gTreeModel::update";
    YB_LOG_AS(L, 7, "Entering");
    if (!prootlist) {
        YB_BADEND_AS(L, 7);
        return false;
    }
    // The old records and rows are freed before list is read. So list must be neither prootlist
    // nor a list linking the rows' own elements, such as get_child_list returns; the copy from
    // do_sort meets this.
    yb_list_del(prootlist);
    prootlist = nullptr;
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
    QStandardItem* root = invisibleRootItem();
    int r = 0;
    for (yb_elem* e = list ? list->phead : nullptr; e; e = e->pnext, ++r) {
        QList<QStandardItem*> items = build_row(e);
        if (items.isEmpty() && !headers.isEmpty()) {
            YB_BADEND_AS(L, 7);
            return false;
        }
        for (int c = 0; c < items.count(); ++c) root->setChild(r, c, items[c]);
        if (target && e == target && out && !items.isEmpty()) *out = items[0]->index();
    }
    // The reset makes attached views read the whole model again and invalidates persistent indexes
    // into it.
    beginResetModel();
    endResetModel();
    YB_LOG_AS(L, 7, "Normal end");
    return true;
}

// Inserts the records and keeps the existing rows, unlike the other overload.
bool yb_gTreeModel::update(int row, yb_list* list, yb_elem* target, QModelIndex* out) {
    static const char* const L = "yb_gTreeModel::update";
    YB_LOG_AS(L, 7, "Entering with row=%d", row);
    if (!prootlist) {
        YB_BADEND_AS(L, 7);
        return false;
    }
    // Here a null list changes nothing, whereas the other overload clears the model.
    if (!list) {
        YB_LOG_AS(L, 7, "list is null");
        return true;
    }
    QStandardItem* root = invisibleRootItem();
    // A negative row appends. With five rows, inserting two elements at row 2 puts them in rows 2
    // and 3, and the old row 2 becomes row 4.
    int r = row < 0 ? root->rowCount() : row;
    for (yb_elem* e = list->phead; e; e = e->pnext, ++r) {
        QList<QStandardItem*> items = build_row(e);
        if (items.isEmpty() && !headers.isEmpty()) {
            YB_BADEND_AS(L, 7);
            return false;
        }
        if (!yb_list_copy_elem(prootlist, e)) {
            YB_LOG_AS(L, 1, "Failed to copy an elem in prootlist");
            // The items are not in the model yet, so they must be deleted here; the column-0 item
            // takes the element copy with it.
            qDeleteAll(items);
            YB_BADEND_AS(L, 7);
            return false;
        }
        // Qt inserts nothing past the last row; the items would then belong to nobody.
        if (r > root->rowCount() || items.isEmpty()) {
            qDeleteAll(items);
            continue;
        }
        root->insertRow(r, items);
        if (target && e == target && out) *out = items[0]->index();
    }
    YB_LOG_AS(L, 7, "Normal end");
    return true;
}

// Only the display text of columns that have both a header and a property name comes from the
// element; everything else is left to QStandardItemModel. The text is read afresh on each call, so
// a changed property shows at the next repaint.
QVariant yb_gTreeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || role != Qt::DisplayRole || index.column() >= headers.count() ||
        index.column() >= propnames.count())
        return QStandardItemModel::data(index, role);
    const QByteArray name = propnames[index.column()].toUtf8();
    YB_LOG_AS("yb_gTreeModel::data", 9, "Looking for propname '%s'", name.constData());
    QStandardItem* item = itemFromIndex(index);
    if (!item) return QStandardItemModel::data(index, role);
    const QVariant v = item->data(YB_ROLE_ELEM);
    auto* elem = static_cast<yb_elem*>(v.value<void*>());
    if (!elem) {
        // An item that never had an element is passed over silently; only a stored null pointer is
        // logged.
        if (v.isValid()) YB_LOG_AS("yb_gTreeModel::data", 7, "Can't get pelem from index");
        return QStandardItemModel::data(index, role);
    }
    return QString::fromUtf8(prop_or_empty(elem, name.constData(), "yb_gTreeModel::data"));
}

// An invalid parent means the top level. A row past the end is only logged here, and child() then
// returns null.
QStandardItem* yb_gTreeModel::item_from_row(const QModelIndex& parent, int row,
                                            int column) const {
    QStandardItem* p = parent.isValid() ? itemFromIndex(parent) : invisibleRootItem();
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

// The element still belongs to its row: the caller must not free it, and the pointer dies when the
// row is removed.
yb_elem* yb_gTreeModel::elem_from_index(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != this) return nullptr;
    QStandardItem* item = itemFromIndex(index);
    return item ? static_cast<yb_elem*>(item->data(YB_ROLE_ELEM).value<void*>()) : nullptr;
}

// Matches by pointer, not by content. Rows hold copies, so an element of the list once given to
// update is not found; one from elem_from_row is. The search ends at the first row without an
// element.
QModelIndex yb_gTreeModel::index_from_elem(const QModelIndex& parent, yb_elem* elem) const {
    if (!elem) return QModelIndex();
    QStandardItem* p = parent.isValid() ? itemFromIndex(parent) : invisibleRootItem();
    if (!p) return QModelIndex();
    for (int r = 0; r < p->rowCount(); ++r) {
        QStandardItem* item = p->child(r, 0);
        void* e = item ? item->data(YB_ROLE_ELEM).value<void*>() : nullptr;
        if (!e) return QModelIndex();
        if (e == elem) return item->index();
    }
    return QModelIndex();
}

// The list links the rows' own elements instead of copying them. Whoever receives it must unlink
// them before deleting the list, as do_sort does, or the rows would be left with freed elements.
yb_list* yb_gTreeModel::get_child_list(const QModelIndex& parent) const {
    QStandardItem* p = parent.isValid() ? itemFromIndex(parent) : invisibleRootItem();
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

// Deleting the row also frees its element, so pointers obtained from it are invalid afterwards;
// prootlist is not changed.
bool yb_gTreeModel::remove_index(const QModelIndex& index) {
    if (!index.isValid() || index.model() != this) {
        YB_BADEND_AS("yb_gTreeModel::remove_index", 7);
        return false;
    }
    return removeRows(index.row(), 1, index.parent());
}

// The lengths are checked only when do_sort runs. Empty tags make do_sort fall back to propnames
// and text order.
bool yb_gTreeModel::set_sort_tags(const QStringList& tags, const QList<int>& types) {
    tags4sort = tags;
    columntype = types;
    return true;
}

// Moves no row itself; the work falls to the parent's sort slot if the constructor found one to
// connect.
void yb_gTreeModel::sort(int column, Qt::SortOrder order) {
    YB_LOG_AS("yb_gTreeModel::sort", 7, "Entering");
    Q_EMIT treemodel_sort(column, order);
}

// The caller owns the returned list, whose elements are copies of the rows; null means the rows or
// the sort settings were unusable.
yb_list* yb_gTreeModel::do_sort(const QModelIndex& parent, int column, Qt::SortOrder order) {
    static const char* const L = "yb_gTreeModel::do_sort";
    YB_LOG_AS(L, 7, "Entering");
    yb_list* rows = get_child_list(parent);
    if (!rows) {
        YB_BADEND_AS(L, 7);
        return nullptr;
    }
    yb_list* copy = yb_list_copylist(rows);
    bool ok = copy != nullptr;
    release_sort_propname();
    QString key;
    int type = 1;
    if (ok && tags4sort.isEmpty()) {
        YB_LOG_AS(L, 7, "Using default tags to sort");
        // The column needs both a header and a property name: with three headers and two names,
        // column 2 fails.
        ok = column >= 0 && column < headers.count() && column < propnames.count();
        if (ok) key = propnames[column];
    } else if (ok) {
        YB_LOG_AS(L, 7, "Using specific sort tags");
        if (column < 0 || column >= tags4sort.count()) {
            YB_LOG_AS(L, 3, "Invalid number of tags4sort(%d) vs column(%d)",
                      int(tags4sort.count()), column);
            // A mismatch fails for every column, even one that has both a tag and a type.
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
    if (ok) {
        sort_propname = yb_mem_copy(key.toLatin1().constData());
        sort_type = type;
        sort_order = order == Qt::AscendingOrder ? 0 : 1;
        YB_LOG_AS(L, 7, "Using sort type = %d", sort_type);
        // The comparator receives just two elements, so the three variables above must be set
        // before this call.
        ok = sort_propname && yb_list_sort(copy, treemodel_default_sort);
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

int yb_gTreeModel::treemodel_default_sort(yb_elem* a, yb_elem* b) {
    static const char* const L = "treemodel_default_sort";
    if (!sort_propname) {
        YB_BADEND_AS(L, 7);
        return 0;
    }
    YB_LOG_AS(L, 9, "Working with propname '%s' and sort_order '%d'", sort_propname, sort_order);
    const char* va = prop_or_empty(a, sort_propname, L);
    const char* vb = prop_or_empty(b, sort_propname, L);
    // Descending order swaps the elements along with their values, so type 3 reverses the
    // CPNT_TYPE groups too. With type 2, a at 3 and b at 7 give -1 ascending and 1 descending.
    return sort_order ? compare(sort_type, b, a, vb, va) : compare(sort_type, a, b, va, vb);
}
