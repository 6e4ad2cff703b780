// What the view sets of gui_probe show share: their rows and their closing summary.
#pragma once
#include <QAbstractItemView>

#include <initializer_list>
#include <memory>

#include "yb_list.h"

struct ProbeListDeleter {
    void operator()(yb_list* l) const { yb_list_del(l); }
};
using ProbeList = std::unique_ptr<yb_list, ProbeListDeleter>;

// One row per name: CPNT_NAME the name, SIZE "1", TYPE "D" for a one-letter name, else "F".
ProbeList probe_view_rows(std::initializer_list<const char*> names);

// ROWS (the CPNT_NAMEs under the root) and CURRENT (the current row's CPNT_NAME or -) of v.
void probe_view_summary(QAbstractItemView* v);
