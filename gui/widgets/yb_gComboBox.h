// The drop-down list over a record list: one row per element, showing the element's property
// named by the first property name. The box owns a tree model holding its own copies of the
// elements; pages deal in those copies (get_current_elem, set_current_elem, the events'
// arguments), valid until the next refill or removal of their row.
//
// Events to the parent: COMBOBOX_IC (14) when the current row changes, with by_user 1 for the
// user's choice and 0 for a selection made by the box's setters; COMBOBOX_IA (36), by_user 1,
// every time the user activates an entry, the current one included. Each carries the row's
// element (kind 9). Refills, insertions and removals run with the Qt change signal
// disconnected: the rows that Qt makes current meanwhile are reported only by the box's own
// programmatic selection (update, sort), never as the user's.
#pragma once
#include <QComboBox>
#include <QList>
#include <QModelIndex>
#include <QStandardItem>
#include <QStringList>

#include "yb_gSortHost.h"
#include "yb_list.h"

class yb_gTreeModel;

class yb_gComboBox : public QComboBox, public yb_gSortHost {
    Q_OBJECT
public:
    yb_gComboBox(QWidget* parent, const QString& name, yb_list* list, const QStringList& propnames,
                 const QStringList& headers);
    ~yb_gComboBox() override;

    // Installs model and takes it over; the model held before is not deleted here (Qt deletes it
    // when the box is its parent). False for a null model.
    bool set_model(yb_gTreeModel* model);
    // A light grey-white gradient for the disabled box, in place of the whole style sheet. True.
    bool set_disabled_as_active();
    void enable(bool on);
    QWidget* getParentPage();

    // Replaces the rows by copies of list's elements and selects current (one of list's own
    // elements), or row 0 when current is null, reporting it with by_user 0. False when the
    // model refuses, when current is not in list (the rows are replaced all the same) or when
    // the selection fails. list must share no element with the box.
    bool update(yb_list* list, yb_elem* current);
    // Removes every row; nothing is reported. False when the model refuses.
    bool clear();
    // Inserts copies of list's elements at row (appended for a negative row); no selection.
    bool insert(int row, yb_list* list);
    bool insert_elem(int row, yb_elem* elem);

    yb_elem* get_current_elem();
    // Selects the row holding exactly elem (one of the box's own elements), row 0 for null,
    // reporting it with by_user 0. False, nothing changed, when no row holds elem.
    bool set_current_elem(yb_elem* elem);
    bool set_current_index(const QModelIndex& index);
    QModelIndex get_current_index();
    // A new list linking the box's own elements (not copies): unlink them before freeing it.
    yb_list* get_current_list();
    // The model's root list: its own copies, not the rows' elements; not to be freed.
    yb_list* get_root_list();
    yb_elem* elem_from_row(int row);
    QStandardItem* item_from_row(int row);
    QStandardItem* item_from_elem(yb_elem* elem);

    bool remove_index(const QModelIndex& index);
    bool remove_current_elem();
    bool remove_current_index();

    bool set_sort_tags(const QStringList& tags, const QList<int>& types);

    yb_gTreeModel* treemodel = nullptr;

Q_SIGNALS:
    void currentIndexChanged2(int index);

public Q_SLOTS:
    // Refills the box with the model's sorted copy of its rows; row 0 becomes current.
    void sort(int column, Qt::SortOrder order) override;
    // The programmatic selection: reports the row with by_user 0, even when unchanged.
    void setCurrentIndex(int index);

protected Q_SLOTS:
    void activated(int row);
    void changed(int row);
    void changed2(int row);
    void tochanged(int row, bool user);

private:
    // Runs change with the Qt change signal disconnected.
    template <typename F>
    void quietly(F&& change);
    void report(int code, int row, bool user);
};
