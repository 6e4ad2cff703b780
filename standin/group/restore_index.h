// The backup index on the group role's "serv_rstmaster" (DORV_NAV_INDEX, DORV_NAV_TREE,
// DORV_NAV_FILEID) and `standin admin index add|show` (restore_index.cpp).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "yb_trans.h"

void standin_register_index_transactions(void);
// True when a names `index`, *status then holding the exit status.
bool standin_admin_index(const std::vector<std::string>& a, int* status);
