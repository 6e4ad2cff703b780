// The rendezvous server's task transactions and the pairing of task ends.
#pragma once
#include <cstdint>

#include "yb_list.h"
#include "yb_trans.h"

// Registers the RDVS_ task transactions.
void pairing_register(void);

// Answers RDVS_PEER_INFO for a task of the database (after the wait for the partner end): 1
// when answered, -1 when the task is not one of the database's.
int pairing_peer_info(PTRANS ptrans, yb_list* request, uint32_t cert);

// One look of the group server's watch at the tasks handed out and not started: a task whose
// connectors have all ended, or never came, without starting it is failed with its reason; a
// direct task whose two hosts paired and could not meet is handed on to a relay host of the
// group as a new task (the failed one's RELAY_TASK); a task that waited for a slot of its
// storage host (or relay) while that host took no task for the slot wait is failed saying so.
void pairing_watch_once(void);
