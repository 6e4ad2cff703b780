// The item model over record lists: one row per element, one column per header label, each
// cell showing one named property of the row's element. Every row holds its own copy of the
// element it was built from (the caller keeps and frees its list); the column-0 item owns that
// copy. The model also keeps a root list: a second copy of every element handed to update.
//
// Sorting is left to the model's parent: sort() only emits treemodel_sort, which the
// constructor connects to the parent's sort(int, Qt::SortOrder) slot when it has one; that slot
// asks do_sort for a sorted copy and refills the model with it.
//
// GUI thread only; do_sort uses process-wide state and is not reentrant.
#pragma once
#include <QList>
#include <QModelIndex>
#include <QStandardItemModel>
#include <QStringList>

#include "yb_list.h"

// Item data roles.
inline constexpr int YB_ROLE_ELEM = Qt::UserRole + 1;           // the row's yb_elem*, void*
inline constexpr int YB_ROLE_IMAGE = Qt::UserRole + 2;          // a loaded thumbnail
inline constexpr int YB_ROLE_IMAGE_PENDING = Qt::UserRole + 3;  // a thumbnail load is queued

class yb_gTreeModel : public QStandardItemModel {
    Q_OBJECT
public:
    yb_gTreeModel(QObject* parent, yb_list* list, const QStringList& propnames,
                  const QStringList& headers);
    ~yb_gTreeModel() override;

    // Replaces every top-level row by one row per element of list (none for a null list) and
    // the root list by a deep copy of list, then resets the views. When target is one of
    // list's own elements and out is given, *out becomes the index of its row (column 0).
    // False when memory runs out or the model has lost its root list.
    virtual bool update(yb_list* list, yb_elem* target, QModelIndex* out);
    // Inserts one row per element of list at top-level rows row, row + 1, ... (appended for a
    // negative row) and appends one more copy of each to the root list; target and out as
    // above. A null list inserts nothing and succeeds.
    bool update(int row, yb_list* list, yb_elem* target, QModelIndex* out);

    // Display text: the property propnames[column] of the row's element, empty when absent.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // The child item of parent (invalid: the top level) at (row, column); null when none.
    QStandardItem* item_from_row(const QModelIndex& parent, int row, int column) const;
    // The element of that item; null when none.
    yb_elem* elem_from_row(const QModelIndex& parent, int row, int column) const;
    // The element of the item at index (the model's own copy); null when none.
    yb_elem* elem_from_index(const QModelIndex& index) const;
    // The column-0 index of parent's child row that holds exactly this element pointer.
    QModelIndex index_from_elem(const QModelIndex& parent, yb_elem* elem) const;
    // A new list linking (not copying) the elements of parent's child rows, in row order. The
    // caller unlinks every element (yb_list_removelem) before freeing the list and keeps it no
    // longer than the rows. Null on failure.
    yb_list* get_child_list(const QModelIndex& parent) const;
    // Removes the row of index, freeing its element; the root list is left as it is.
    bool remove_index(const QModelIndex& index);

    // Per-column sort property and sort type (1 text, 2 number, 3 component type then text);
    // empty tags sort each column by its own property as text. True.
    bool set_sort_tags(const QStringList& tags, const QList<int>& types);
    // A new deep copy of parent's row elements sorted by column's sort key (order 0:
    // decreasing, 1: increasing; stable). The caller frees it with yb_list_del. Null on failure;
    // the rows are never changed.
    yb_list* do_sort(const QModelIndex& parent, int column, Qt::SortOrder order);
    // Hands the request to the parent through treemodel_sort; sorts nothing itself.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // The comparator of do_sort, for yb_list_sort.
    static int treemodel_default_sort(yb_elem* a, yb_elem* b);

    yb_list* prootlist = nullptr;
    QList<int> columntype;
    QStringList tags4sort;
    QStringList propnames;
    QStringList headers;

Q_SIGNALS:
    void treemodel_sort(int column, Qt::SortOrder order);

private:
    // The items of one row sharing a new copy of e; empty when memory runs out.
    QList<QStandardItem*> build_row(yb_elem* e);
};
