// filewright: the file worker of one task (backup, restore, file sending and reception).
// The process frame is yb_worker's; this program adds its identity and its transaction table.
#pragma once
#include "yb_trans.h"
#include "yb_worker.h"

// Handlers of the table, each in a file of its own, declared here as they are added.
