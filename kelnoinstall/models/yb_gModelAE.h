// The recipients of an album notification: a group row and, below it, one row per user, each
// with a tri-state check box in column 0. Ticking the group ticks or clears every user; ticking
// users makes the group follow (all checked, none, or partly). Adds the user's photo or the
// default user picture, the group picture and tooltips.
//
// A click stores the states of the clicked row, its children and its parent; each store tells
// the views about that cell alone.
#pragma once
#include "yb_gTreeModelThread.h"

class yb_gModelAE : public yb_gTreeModelThread {
    Q_OBJECT
public:
    yb_gModelAE(QObject* parent, yb_list* list, const QStringList& propnames,
                const QStringList& headers);
    ~yb_gModelAE() override;

    // 0x71 for every index, valid or not.
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // The check-state role toggles the row (checked becomes unchecked, anything else checked,
    // the value passed is ignored) and carries the change up to its parent or down to its
    // children; true. Any other role: false, nothing changes.
    bool setData(const QModelIndex& index, const QVariant& value,
                 int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    // The stored state (0 when none); 1 for an invalid index or one without item.
    int get_index_state(const QModelIndex& index) override;
    // Stores state in the index's item; nothing for an invalid index.
    void set_index_state(const QModelIndex& index, int state);

    // Whether every child of a top-level row holds the same state (true without children);
    // false for an invalid index or a row that is not top-level.
    bool same_children_state(const QModelIndex& index);
    // Gives index's parent the common state of its children (1 when they differ) and goes on
    // upwards while parents change. The index itself when its parent kept its state; an
    // invalid index when it changed or there is none.
    QModelIndex update_parent_state(const QModelIndex& index, int state);
    // Stores state in every leaf below index (index itself when it has no children), *last
    // becoming the last leaf stored; with up, then updates index's parent as above and gives
    // that result, else gives index.
    QModelIndex update_children_state(const QModelIndex& index, QModelIndex* last, int state,
                                      bool up);
};
