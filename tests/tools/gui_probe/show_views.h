// What the view sets of gui_probe show share: their rows and their closing summary.
#pragma once
#include <QAbstractItemView>

#include <initializer_list>
#include <memory>

#include "yb_handles.h"
#include "yb_list.h"

using ProbeList = yb_list_ptr;

// One row per name: CPNT_NAME the name, SIZE "1", TYPE "D" for a one-letter name, else "F".
ProbeList probe_view_rows(std::initializer_list<const char*> names);

// ROWS (the CPNT_NAMEs under the root) and CURRENT (the current row's CPNT_NAME or -) of v.
void probe_view_summary(QAbstractItemView* v);
