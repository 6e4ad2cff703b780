// The flat list view: one level of a yb_gTreeModel at a time, with a column per property.
// Moving into a folder makes its row the root; the root follows a current row that the
// program sets under another parent. Sorting by a header section rebuilds the rows under the
// root from the model's sorted copy. The context menu stays the page's.
#pragma once
#include <QStandardItem>

#include "yb_gViewBase.h"

class yb_gItemDelegate;

class yb_gViewList : public yb_gViewBase {
    Q_OBJECT
public:
    yb_gViewList(QWidget* parent, const QString& name, const QStringList& propnames,
                 const QStringList& headers, int mode);
    ~yb_gViewList() override;

    // Replaces the top level by copies of list; *out (when given and valid after the update)
    // or the first row becomes current. The frame shows only for a non-empty list.
    bool update(yb_list* list, yb_elem* target, QModelIndex* out);
    // Inserts copies at top-level row (appends for a negative row); never hides the frame.
    bool insert_list(int row, yb_list* list, yb_elem* target, QModelIndex* out);
    bool insert_elem(int row, yb_elem* elem);
    // The new model first receives the display settings of the one shown until now.
    bool set_model(yb_gTreeModel* model) override;

    yb_list* get_current_list();
    QVariant get_index_value(const QModelIndex& index, int n);
    QStandardItem* item_from_elem(const QModelIndex& parent, yb_elem* elem);

    bool set_current(bool first);
    bool remove_current_elem();
    // Removes the selected rows (column 0 of each) through the model.
    bool remove_selected_index();

    bool set_root_index(const QModelIndex& index);
    bool go_up();
    bool go_top();

public Q_SLOTS:
    // Sorts the rows under the root: inside a folder only that folder's rows are replaced,
    // at the top level the whole level.
    void sort(int column, Qt::SortOrder order) override;

protected:
    bool reports_change(const QModelIndex& current, const QModelIndex& previous) override;
    QFont::Weight empty_weight() const override { return QFont::Thin; }

    yb_gItemDelegate* delegate = nullptr;
};
