// A restore job of chosen components, made by the new-restore wizard on the group role's
// "serv_rstmaster" (DORV_RST_START), and what its task restores when it runs.
#pragma once
#include <cstdint>
#include <string>

#include "yb_list.h"

void standin_register_restore_start(void);

// Whether the restore task was made by DORV_RST_START (its components chosen).
bool restore_is_selection_task(int64_t task);
// Appends one DORV_RST_EXEC element per chosen component that has stored blocks, in path
// order (a folder before what it holds), REDIR_PATH set to redir when it is not empty. false
// when the list cannot be filled.
bool restore_selection_elements(int64_t task, const std::string& redir, yb_list* list);
