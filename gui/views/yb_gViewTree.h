// The expandable tree view over a yb_gTreeModel: rows with children get a branch handle and
// open or close on a double click. Element interface, events, painting and overlay frame as the
// list view's; the root never moves, nothing is sorted, and the view owns its context menu.
// An optional tool-tip callback decides, per row under the mouse, whether a window of the
// page's (not owned) is shown there.
#pragma once
#include "yb_gViewBase.h"

class yb_gViewTree : public yb_gViewBase {
    Q_OBJECT
public:
    // Non-zero: show the tool-tip window for this row (its index and the model's element).
    using tooltip_callback = int (*)(const QModelIndex& index, yb_elem* elem);

    yb_gViewTree(QWidget* parent, const QString& name, const QStringList& propnames,
                 const QStringList& headers, int mode);
    ~yb_gViewTree() override;

    // Replaces the top level by copies of list; the first row becomes current.
    bool update(yb_list* list);
    // Inserts copies at top-level row (appends for a negative row); *out when valid, else the
    // first row, becomes current.
    bool update(int row, yb_list* list, yb_elem* target, QModelIndex* out);
    QModelIndex index_from_elem_property(const QModelIndex& parent, const char* name,
                                         const char* value);
    bool set_child_list(const QModelIndex& parent, yb_list* list);
    bool insert_child_list(const QModelIndex& parent, int row, yb_list* list);
    bool remove_child_list(const QModelIndex& parent, int first, int last);
    int get_index_state(const QModelIndex& index);
    yb_elem* elem_from_index(const QModelIndex& index);
    // Makes the row holding elem current: searched under the root, then at the top level;
    // nothing changes when no row holds it. True.
    bool set_current_elem(yb_elem* elem);
    // Removes every selected row once; a failing row does not stop the others.
    bool remove_selected_index();

    bool set_tooltip_func(tooltip_callback func);
    bool set_tooltip_obj(QWidget* window);

public Q_SLOTS:
    // Trees are not sorted: nothing.
    void sort(int column, Qt::SortOrder order) override;

protected:
    bool viewportEvent(QEvent* event) override;
    bool reports_change(const QModelIndex& current, const QModelIndex& previous) override;
    QFont::Weight empty_weight() const override { return QFont::Light; }

    tooltip_callback tooltip_func = nullptr;
    QWidget* tooltip_obj = nullptr;
};
