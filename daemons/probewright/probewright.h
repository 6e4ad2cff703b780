// probewright: the worker of the service "serv_scan". It scans a file, a tree or the Picasa
// albums through the scan plug-ins (DORV_SCAN) and lists one folder level for browsing
// (DORV_NAV). One probewright serves at a time on a machine.
#pragma once
#include "probe_trans.h"
#include "yb_trans.h"
#include "yb_worker.h"

int trans_scan(PTRANS ptrans, int count, void** values, int* types);
int trans_nav(PTRANS ptrans, int count, void** values, int* types);

// The table of handlers (descriptions in probe_trans.h), registered in this order.
inline constexpr yb_worker_trans kProbewrightTable[] = {
    {&kDorvNav, trans_nav, YB_WORKER_LOCAL_ONLY},
    {&kDorvScan, trans_scan, YB_WORKER_LOCAL_ONLY},
};
