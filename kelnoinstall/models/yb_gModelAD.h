// The devices to which a subscribed album is synchronised: one row per device of the user, a
// check box in column 0 (checked: the album goes to that device). The model serves the check
// box itself; only devices attached to this host can be ticked, the others show their state
// greyed, and a device attached nowhere cannot even be selected. This host's id is read at each
// use.
#pragma once
#include "yb_gTreeModelThread.h"

class yb_gModelAD : public yb_gTreeModelThread {
    Q_OBJECT
public:
    yb_gModelAD(QObject* parent, yb_list* list, const QStringList& propnames,
                const QStringList& headers);
    ~yb_gModelAD() override;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // The check-state role flips the stored state (checked becomes unchecked, anything else
    // checked) whatever value is passed; true. Any other role: false, nothing stored.
    bool setData(const QModelIndex& index, const QVariant& value,
                 int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    // Every column: 0x71 for a device attached to this host, 0x21 for one attached elsewhere,
    // 0 without ATTACHED_HOSTID (or without item or element).
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // The base's update, then every top-level row whose element carries DEV_SYNCHRO_ID is
    // checked. False when the base fails or a row has no item or element (the rows before it
    // keep their marks).
    bool update(yb_list* list, yb_elem* target, QModelIndex* out) override;
    using yb_gTreeModelThread::update;
    // The stored check state (0 when none); 1 for an invalid index or one without item.
    int get_index_state(const QModelIndex& index) override;
    // Stores state as the check state of a valid index's item.
    void set_index_state(const QModelIndex& index, int state);
};
