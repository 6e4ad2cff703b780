// A restore job of chosen components, made by the new-restore wizard on the group role's
// "serv_rstmaster" (DORV_RST_START), and what its task restores when it runs.
#pragma once
#include <cstdint>
#include <string>

#include "yb_list.h"
#include "yb_trans.h"

void standin_register_restore_start(void);

// Whether the restore task was made by DORV_RST_START (its components chosen).
bool restore_is_selection_task(int64_t task);
// The components the task restores from its storage, in path order (a folder before what it
// holds): the DORV_RST_EXEC element of each whose chosen version the storage holds whole goes
// to list, each other one to failed as a failed element with its reason (restore_list.h).
// REDIR_PATH is set to redir when it is not empty. false when the lists cannot be filled.
bool restore_selection_elements(int64_t task, int64_t storage, const std::string& redir,
                                yb_list* list, yb_list* failed);
// The checks of a request of the restore service made with (u4 group, u4 user, u4 host, ...):
// a user's login, the request's shape (shaped, else shape_text), and ids that are the login's
// own (the user the session's, the host one of his and a member of the group). false with the
// refusal sent (*answered its result).
bool restore_ids_check(PTRANS t, uint32_t cert, bool shaped, uint32_t group, uint32_t user,
                       uint32_t host, const char* shape_text, int* answered);
