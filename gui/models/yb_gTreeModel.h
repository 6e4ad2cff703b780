// The item model over record lists: one row per element, one column per header label, each
// cell showing one named property of the row's element. Every row holds its own copy of the
// element it was built from (the caller keeps and frees its list); the column-0 item owns that
// copy. The model also keeps a root list: a second copy of every element handed to update.
//
// Ownership of what the operations hand out: elem_from_index and elem_from_row give the model's
// own element, valid while its row lives; get_child_list links those elements into a new list
// that the caller must empty (yb_list_removelem) before yb_list_del; do_sort gives a list of
// copies that the caller frees; the VIEW_IS argument of setData is deleted by the model once
// the event has been delivered.
//
// Sorting is left to the model's parent: sort() only emits treemodel_sort, which the
// constructor connects to the parent's sort when the parent is a yb_gSortHost; that sort asks
// do_sort for a sorted copy and refills the model with it.
//
// GUI thread only.
#pragma once
#include <QByteArray>
#include <QFont>
#include <QList>
#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QSize>
#include <QStandardItemModel>
#include <QStringList>

#include <cstdint>
#include <vector>

#include "yb_list.h"

// Item data roles.
inline constexpr int YB_ROLE_ELEM = Qt::UserRole + 1;           // the row's yb_elem*, void*
inline constexpr int YB_ROLE_IMAGE = Qt::UserRole + 2;          // a loaded thumbnail
inline constexpr int YB_ROLE_IMAGE_PENDING = Qt::UserRole + 3;  // a thumbnail load is queued
inline constexpr int YB_ROLE_CURSOR = 133;                      // cursor shape over the row

// How a column sorts its rows: by the text of its sort property, by the number the text
// begins with, or by the component type (CPNT_TYPE) first and then the text.
namespace yb_gSort {
enum Kind : int { text = 1, number = 2, type_first = 3 };
}

class yb_gTreeModel : public QStandardItemModel {
    Q_OBJECT
public:
    yb_gTreeModel(QObject* parent, yb_list* list, const QStringList& propnames,
                  const QStringList& headers);
    ~yb_gTreeModel() override;

    // Display text: the property propnames[column] of the row's element (empty when absent;
    // none in icon mode without text); the size hint of column 0 from the display settings;
    // the model's font in icon mode; the stored check state when checkable.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // Only the check state of a checkable model's rows: a tick is kept and reports the row's
    // element to the parent as VIEW_IS (by_user 1); its path joins the listed paths. An untick
    // reports VIEW_IU; it is kept, and the path leaves the listed ones, only for a row listed
    // itself: a row ticked through a listed folder stays ticked (false). Anything else stores
    // nothing (false).
    bool setData(const QModelIndex& index, const QVariant& value,
                 int role = Qt::EditRole) override;
    // The header labels, horizontally for the display role; no value past the last.
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    // Selectable and enabled, plus user-checkable and tristate when checkable; any index.
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Hands the request to the parent through treemodel_sort; sorts nothing itself.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // Stores the thumbnail size. True.
    virtual bool set_image_size(int width, int height);
    // Cancels the thumbnail load of index; nothing here (the thumbnail models cancel it).
    virtual void remove_item(QPersistentModelIndex* index);
    // Stops every thumbnail load; nothing here. True.
    virtual bool stop_loading();
    // Removes every item (their elements are freed); the column count drops to 0 until rows
    // come again; headers, property names and the root list stay. True.
    virtual bool clear();
    // Replaces every top-level row by one row per element of list (none for a null list) and
    // the root list by a deep copy of list, then resets the views. When target is one of
    // list's own elements and out is given, *out becomes the index of its row (column 0).
    // False when memory runs out or the model has lost its root list.
    virtual bool update(yb_list* list, yb_elem* target, QModelIndex* out);
    // The paths (CPNT_DIR and CPNT_NAME joined) that show ticked, with everything under them,
    // until the user changes them: the members of a list the rows are chosen for. Rows that
    // were ticked or unticked by hand keep their state. True.
    bool set_listed_paths(const QStringList& paths);
    // The rows (column 0) whose box the user ticked and that stay ticked, each before its
    // children; rows shown ticked only through the listed paths are not among them.
    QModelIndexList ticked_rows() const;
    // The local path a row stands for: CPNT_DIR and CPNT_NAME joined, "/" for the machine's
    // top row; empty when it has none.
    static QString row_path(yb_elem* elem);
    // The listed path that the row of elem belongs to: its own, or that of a listed folder
    // above it; empty when none.
    QString listed_by(yb_elem* elem) const;
    // The check state asked of an index: Qt::Checked (2) here, whatever the index.
    virtual int get_index_state(const QModelIndex& index);

    // The request registered for item's pending thumbnail load, handed to remove_item when the
    // item dies with its row; null here (the thumbnail models keep the registry).
    virtual QPersistentModelIndex* pending_request(const QStandardItem* item);

    // Inserts one row per element of list at top-level rows row, row + 1, ... (appended for a
    // negative row) and appends one more copy of each to the root list; target and out as
    // above. A null list inserts nothing and succeeds.
    bool update(int row, yb_list* list, yb_elem* target, QModelIndex* out);
    // Replaces every child row of parent (a valid index) by one row per element of list; a
    // null list only removes them.
    bool set_child_list(const QModelIndex& parent, yb_list* list);
    // The same with list's own elements, which leave list for the rows (a listing of 10,000
    // files is not copied once more); list ends empty but for the elements not taken after a
    // failure.
    bool take_child_list(const QModelIndex& parent, yb_list* list);
    // Puts element i of list at child row row + i of parent (a valid index), replacing the row
    // that stands there and growing the rows as needed. A null list changes nothing.
    bool insert_child_list(const QModelIndex& parent, int row, yb_list* list);
    // A new list linking (not copying) the elements of parent's child rows, in row order. The
    // caller unlinks every element (yb_list_removelem) before freeing the list and keeps it no
    // longer than the rows. Null on failure.
    yb_list* get_child_list(const QModelIndex& parent) const;
    // Removes the row of index, freeing its element; the root list is left as it is.
    bool remove_index(const QModelIndex& index);
    // Removes child rows first to last - 1 of parent (a valid index); 0, 0 removes nothing.
    bool remove_child_list(const QModelIndex& parent, int first, int last);
    // Removes the rows of indexes, each once, whatever the rows that move up meanwhile.
    bool remove_indexes(QModelIndexList indexes);
    // Has the views ask the size hints again after a display setting changed. True.
    bool emit_layout_changed();

    // The child item of parent (invalid: the top level) at (row, column); null when none.
    QStandardItem* item_from_row(const QModelIndex& parent, int row, int column) const;
    // The element of that item; null when none.
    yb_elem* elem_from_row(const QModelIndex& parent, int row, int column) const;
    // The element of the item at index (the model's own copy); null when none.
    yb_elem* elem_from_index(const QModelIndex& index) const;
    // The column-0 index of parent's child row that holds exactly this element pointer.
    QModelIndex index_from_elem(const QModelIndex& parent, yb_elem* elem) const;
    // The column-0 item of that row; null when none.
    QStandardItem* item_from_elem(const QModelIndex& parent, yb_elem* elem) const;
    // The column-0 index of parent's first child row whose element has property name with
    // exactly value (case-sensitive).
    QModelIndex index_from_elem_property(const QModelIndex& parent, const char* name,
                                         const char* value) const;
    // The model's index(row, column, parent).
    QModelIndex get_child_index(const QModelIndex& parent, int row, int column) const;
    // Whether the image reader supports suffix (without its dot, any case).
    bool supported_format(const QString& suffix) const;

    // Display settings, read at the views' next query. True.
    bool set_display_image(bool on);
    bool set_display_text(bool on);
    bool set_icon_size(int width, int height, bool icon_mode);

    // Per-column sort property and sort kind (yb_gSort); empty tags sort each column by its
    // own property as text. True.
    bool set_sort_tags(const QStringList& tags, const QList<int>& types);
    // A new deep copy of parent's row elements sorted by column's sort key (order 0:
    // decreasing, 1: increasing; stable). The caller frees it with yb_list_del. Null on failure;
    // the rows are never changed.
    yb_list* do_sort(const QModelIndex& parent, int column, Qt::SortOrder order);

    QList<QByteArray> supported_formats;
    bool display_image = false;
    bool display_text = true;
    QSize image_size{0, 0};
    QSize icon_size{0, 0};
    bool icon_mode = false;
    QFont font;
    yb_list* prootlist = nullptr;
    QList<int> columntype;
    QStringList tags4sort;
    QStringList propnames;
    QStringList headers;
    int32_t checkable = 0;
    QStringList listed_paths;

Q_SIGNALS:
    void treemodel_sort(int column, Qt::SortOrder order);

private:
    // The items of one row sharing a new copy of e (take: e itself, which the row then owns);
    // empty when memory runs out.
    QList<QStandardItem*> build_row(yb_elem* e, bool take);
    // dataChanged of the check state for every row below parent.
    void emit_check_changed(const QModelIndex& parent);
    // The item of parent, the invisible root item for an invalid index; null when none.
    QStandardItem* parent_item(const QModelIndex& parent) const;
    // Row of parent's first child whose column-0 element satisfies match; -1 when none or
    // when a row without element ends the scan.
    template <typename Match>
    int find_row(const QModelIndex& parent, Match match) const;
    // The rows of every element of list, in order (take: of the elements themselves, which
    // leave list); false (none kept) when memory runs out.
    bool build_rows(yb_list* list, std::vector<QList<QStandardItem*>>* rows, const char* label,
                    bool take);
    // set_child_list, of copies or (take) of list's own elements.
    bool replace_children(const QModelIndex& parent, yb_list* list, bool take);
    // rows[from..] put into the empty rows first, first + 1, ... of parent, announced as one
    // change of their data.
    void fill_new_rows(QStandardItem* parent, int first,
                       const std::vector<QList<QStandardItem*>>& rows, size_t from);
    // Puts the row of each element of list at rows row, row + 1, ... of parent: rows standing
    // there are replaced, the others made in one insertion.
    bool place_rows(QStandardItem* parent, int row, yb_list* list, yb_elem* target,
                    QModelIndex* out, const char* label, bool take);
};
