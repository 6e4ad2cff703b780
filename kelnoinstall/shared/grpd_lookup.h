// The fresh group-daemon address asked from the main daemon when the cached one did not
// answer (the new-machine page's and the group page's retry): dorv_get_grpd_from_daemon run on
// a yb_gThreadRun named "grpd_lookup", so the GUI thread never waits on the network. The owner
// gets THREAD_ET from that thread and takes the answer with grpd_lookup_take.
#pragma once
#include <cstdint>

#include "yb_list.h"

class QObject;
class yb_gThreadRun;

// Starts the lookup of the group's daemon for the session's login and password (copied);
// the thread (child of owner) posts THREAD_ET to owner when done. Null when one is running.
yb_gThreadRun* grpd_lookup_start(QObject* owner, uint32_t groupid, const char* email,
                                 const char* passwd);
// The answer of the finished lookup (an element: yb_list_free_elem), null when it failed;
// the credentials' copies are wiped. Only after THREAD_ET.
PELEM grpd_lookup_take();
