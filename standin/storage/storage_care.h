// The group daemon's care of its storages: what it orders a storage host to do so that its
// records and the storage's block files stay one (storage_care.cpp), and the retention of the
// backups' old versions (retention.cpp).
//
// Each order is a local task on the storage's host (type 111, no limit of one at a time),
// driven by the task role's child like any task:
//   check   "serv_sn": DORV_CHECK_DB over the blocks recorded stored for the initiator's
//           backups on the storage, but for those a check found whole since the last check
//           of the same backup (its folder set): the records of those gone are dropped,
//           and those whose size is not the one stored are removed (DORV_RM_FILE) with their
//           records, so that the next backup sends their files again; then, when this check changed what the
//           storage holds or the last walk is a day old, a DORV_CHECK_BLOCK walk whose
//           replies name the block files that no record names (removed, unless a check
//           dropped records of missing blocks less than a day before) and whose end recounts
//           the host's used space. A block folder that is missing makes the storage
//           unreachable, never empty: the records stay, the backup fails naming it, and
//           nothing makes the folder again.
//   recheck the same, once the storage host has taken the backup, when the check made before
//           has gone stale.
//   path    "serv_mt": DORV_STORAGEPATH_CREATE with the storage's record (an empty folder),
//           on a person's word (`care path`).
//   reload  "serv_mt": DORV_RELOAD_STORAGE with the storage's record, after the group changed
//           its figures: taskwright reads it through the storage list's marker.
//   drop    "serv_sn": DORV_RM_FILE of the blocks that the backups' retention no longer keeps.
// A backup task onto a storage that holds blocks of its initiator's backups is held back
// (TASK_LIST does not list it) until the check queued with it has ended, for at most
// kCareHoldMs; it trusts a component as already stored only when that check ended done.
#pragma once
#include <cstdint>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "retention_rule.h"
#include "yb_sess.h"

// How long a backup waits for the check of its storage before it runs without it (sending
// every component again): a storage host that does not come must not hold its backups for ever.
constexpr int64_t kCareHoldMs = 120 * 1000;
// The local task type of the orders.
constexpr int64_t kCareTaskType = 111;

// Creates the tables (each function below does it too). false on failure.
bool care_schema(void);

// After a backup task was added: queues the check of its storage when the storage holds blocks
// recorded for the initiator's backups.
void care_before_backup(int64_t backup_task);

// The SQL condition, on the tasks table named "tasks", that the task is not held back by an
// order queued with it; its one parameter is care_hold_since().
const char* care_not_held_sql(void);
int64_t care_hold_since(void);

// The storage host took the backup task into one of its slots (waited: after a wait for a
// free slot). A check of its storage that ended longer than kCareFreshMs ago, or before such a
// wait, may be stale (blocks lost meanwhile): the storage is checked again, and the initiator
// is not handed the task until that check has ended (care_holds_initiator), for at most
// kCareHoldMs. Called under the caller's write transaction (the host's look), in which the
// new check is queued, so that no initiator is handed the task before it.
void care_at_slot(int64_t backup_task, bool waited);
bool care_holds_initiator(int64_t backup_task);
constexpr int64_t kCareFreshMs = 60 * 1000;

// Whether a backup task may take a component as stored by its records: true when no check was
// queued with it (there was nothing to trust) or that check ended done. A check still waiting
// when the backup starts is withdrawn, and nothing is trusted. The newest check of the task
// decides (the one made once its storage host took it, when there is one).
bool care_trusts(int64_t backup_task);

// Whether the task is one of these orders, and its driver over a session on which the order's
// service has started (true when the order was carried out).
bool care_is_task(int64_t task, std::string* service);
bool care_run_task(PSESS s, int64_t task);

// After a backup task ended: the time of its run noted and, when it ended done and the
// initiator's backup has a retention, a drop order queued on its storage.
void care_after_backup(int64_t backup_task, bool done);

// The group changed a storage's total space (`standin admin care total`): the record is
// changed, FULL follows, and a reload order is queued on its host.
bool care_set_total(int64_t storage, int64_t total);
// Whether a reload order of the storage's record has not reached its host yet: the host's own
// report of its figures then still carries the total the group has changed.
bool care_reload_pending(int64_t storage);

// The TOEXEC profile of a host (its offered services as it last said them).
void care_note_offer(uint32_t host, uint32_t group, uint32_t profile);
// Whether the server host of an open backup or restore said, at its last look, that it takes
// no task of that kind (no storage for writing, or for reading): its initiator is not handed
// the task, whose connector would wait for a peer that does not come.
bool care_server_refuses(int64_t task);
// One look of the group's watch: a task whose storage host has refused it for kCareRefusals
// looks over at least ten seconds is failed with the reason (the storage full, its folder not
// reached).
void care_watch_once(void);
constexpr int kCareRefusals = 3;

// A task that one of its hosts has not asked for (TASK_LIST) since it was queued ends failed
// after the expiry (kCareExpiry, or `standin admin care expiry SECONDS`), its reason naming
// that host and what the group saw of it: its certificate refused as ended (or not valid yet),
// else that it never asked (off, cut off, uninstalled).
constexpr int64_t kCareExpiry = 300;
int64_t care_expiry(void);
// The wait of a task for a free slot of its storage host (or relay), in seconds: the bound
// YB_WAIT_TASK_SLOT, or `standin admin care slotwait SECONDS`.
int64_t care_slot_wait(void);
void care_note_fetch(uint32_t host);
void care_note_refused_certificate(uint32_t host, long error, time_t not_after);
// A client ended a handshake taking the group's certificate for ended (its clock ahead): its
// host is not known, a host that has not asked for its tasks since may be that one.
void care_note_refused_by_client(void);
void care_watch_absent_once(void);

// The clock of the retention: the machine's, stepped by `standin admin care clock SECONDS`.
int64_t care_now(void);

// `standin admin care ...`: false when a[0] is not "care".
//   care retention GROUP HOST TEXT     the RETENTION of the host's backup in the group
//   care total STORAGE BYTES           the group raises (or lowers) a storage's total
//   care clock SECONDS                 the retention's clock stepped ahead
//   care expiry SECONDS                the expiry of a task one of whose hosts never asks
//   care slotwait SECONDS              the wait of a task for a slot of its storage host
//   care checks on|off                 off: backups trust the records unchecked (a scene whose
//                                      storage hosts run stub workers that cannot check)
//   care checked STORAGE               a scene without the storage's host: its open checks
//                                      taken as passed (the records trusted)
//   care path STORAGE                  a person orders the storage's block folder made again
//                                      (a disk replaced): empty, its blocks then sent again
//   care show STORAGE                  "STORAGE USED TOTAL FULL", then "ORDER TASK WHAT
//                                      STATE" lines of the storage's orders
bool standin_admin_care(const std::vector<std::string>& a, int* status);

// retention.cpp, the retention of a host's backups (its rule and decision in retention_rule.h):
// whether the host's backup in the group has a retention rule (the one place that decides it).
bool retention_rule_of(int64_t host, int64_t group, RetentionRule* out);
// After a backup run ended done: the components of the initiator's backups on the storage that
// the run's own list no longer holds (seen: every component it found, seen_folders: its
// folders) are noted gone from that time, those it found again no longer; a component that
// lies below none of its folders is not the run's to judge. Nothing without a retention rule.
void retention_note_run(int64_t storage, int64_t initiator, int64_t group,
                        const std::set<std::string>& seen,
                        const std::set<std::string>& seen_folders);
// The blocks of one initiator's backups on the storage that its retention no longer keeps
// (retention_decide), but for those a restore running on the storage reads (left to the next
// drop): their records marked not stored, in one step with the choice, and their numbers.
std::vector<int64_t> retention_take_drops(int64_t storage, int64_t initiator, int64_t group);
