// probewright: the worker of the service "serv_scan". It scans a file, a tree or the Picasa
// albums through the scan plug-ins (DORV_SCAN) and lists one folder level for browsing
// (DORV_NAV). One probewright serves at a time on a machine.
#pragma once
#include "yb_trans.h"

int trans_scan(PTRANS ptrans, int count, void** values, int* types);
int trans_nav(PTRANS ptrans, int count, void** values, int* types);
