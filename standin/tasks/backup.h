// The group daemon's backup service for a user's session on "serv_transmaster" v1
// (BKP_INT_GETINFO, STORAGE_GROUP_GETINFO, BKP_FULL_MODIFY, BKP_JOURNAL_GETINFO), the backup
// task that a saved selection queues, and `standin admin backup show|target`.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "driver.h"
#include "yb_sess.h"

void standin_register_backup_transactions(void);
// `standin admin backup ...`: true when a[0] is "backup", *status then holding the exit status.
bool standin_admin_backup(const std::vector<std::string>& a, int* status);
// `standin admin care retention GROUP HOST TEXT`: the RETENTION text of the host's backup in the
// group (the backup made with the defaults when it has none). True when a is that command,
// *status then holding the exit status; any other `care` line is the storage care's.
bool backup_admin_retention(const std::vector<std::string>& a, int* status);
// Whether the task is a queued backup of a host's selection.
bool backup_is_selection_task(int64_t task);
// The backup (ACTIONID) whose saved selection queued the task; 0 for another task.
int64_t backup_selection_of(int64_t task);
// Runs that task over a session on which "serv_fs" has started: every component walked with
// the backup's filter and size bounds, its blocks handed to the task's own sink (snids,
// answers), the run recorded in the backup index and the journal. true when every file wanted
// was stored.
bool backup_run_selection_task(PSESS s, int64_t task, BackupSink& blocks);
