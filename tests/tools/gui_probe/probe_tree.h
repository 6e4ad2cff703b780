// gui_probe's model subcommands: the tree model's sort and the date-window proxy.
//
//   gui_probe sort TYPE ORDER VALUE...
//     One row per VALUE, CPNT_NAME "r<i>" (i from 0) and the value in property "V" (for type 3
//     a "D:" or "F:" prefix gives CPNT_TYPE "D" or "F" and is not part of the value); sorted
//     by column "V" with sort type TYPE and order ORDER (0 or 1): ROW\t<value> per row in the
//     sorted order. FAIL\t<message> and exit 1 when the sort fails.
//   gui_probe datewindow MODE MIN|- MAX|- KEY...
//     A proxy of mode MODE with the bounds given (ISO dates, "-" for none) over one row per
//     KEY: ACCEPT\t<key>\t1|0 per key, 1 when the proxy keeps the row.
#pragma once

int probe_sort(int argc, char** argv);
int probe_datewindow(int argc, char** argv);
