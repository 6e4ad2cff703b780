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
// The checks of a request of the restore service made with (u4 group, u4 user, u4 host, ...):
// a user's login, the request's shape (shaped, else shape_text), and ids that are the login's
// own (the user the session's, the host one of his and a member of the group). false with the
// refusal sent (*answered its result).
bool restore_ids_check(PTRANS t, uint32_t cert, bool shaped, uint32_t group, uint32_t user,
                       uint32_t host, const char* shape_text, int* answered);
