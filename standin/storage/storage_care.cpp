// The group daemon's orders to its storage hosts (storage_care.h): the check of a storage
// before a backup trusts it, the block folder made again, the storage's record reloaded after
// the group changed its figures, the retention's drops; the refusal of a storage named.
#include "storage_care.h"

#include <openssl/x509_vfy.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <set>

#include "answer.h"
#include "block_queries.h"
#include "blocks.h"
#include "care_trans.h"
#include "db.h"
#include "driver.h"
#include "group.h"
#include "standin.h"
#include "storage_answers.h"
#include "vault_trans.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_log_repeat.h"
#include "yb_trans.h"
#include "yb_waits.h"

namespace {

int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The error code of vaultwright's walk whose block folder cannot be opened.
constexpr int32_t kFolderNotReached = 6;
// Refusals of a server host are counted over at least this long before its task is failed.
constexpr int64_t kRefuseMs = 10 * 1000;

struct Order {
    int64_t task = 0, backup = 0, storage = 0, initiator = 0, grp = 0, host = 0;
    std::string what;
};

bool load_order(int64_t task, Order* o) {
    std::vector<DbRow> rows;
    if (!care_schema() ||
        !db_exec("SELECT o.task, o.what, o.backup, o.storage, o.initiator, t.grp, t.initiator "
                 "FROM care_orders o JOIN tasks t ON t.id = o.task WHERE o.task = ?",
                 {task}, &rows) ||
        rows.empty())
        return false;
    o->task = db_as_int(rows[0][0]);
    o->what = db_as_text(rows[0][1]);
    o->backup = db_as_int(rows[0][2]);
    o->storage = db_as_int(rows[0][3]);
    o->initiator = db_as_int(rows[0][4]);
    o->grp = db_as_int(rows[0][5]);
    o->host = db_as_int(rows[0][6]);
    return true;
}

const char* service_of_order(const std::string& what) {
    return what == "path" || what == "reload" ? "serv_mt" : "serv_sn";
}

// A new order on the storage's host; its task id, 0 on failure. in_txn: the caller holds the
// write transaction, in which the order is made (committed with the caller's).
int64_t queue_order(const std::string& what, int64_t storage, int64_t backup, int64_t initiator,
                    bool in_txn = false) {
    std::vector<DbRow> rows;
    db_exec("SELECT grp, host FROM storages WHERE id = ?", {storage}, &rows);
    if (rows.empty()) return 0;
    const int64_t grp = db_as_int(rows[0][0]), host = db_as_int(rows[0][1]);
    std::optional<DbTxn> txn;
    if (!in_txn) txn.emplace();
    if ((txn && !txn->ok()) ||
        !db_exec("INSERT INTO tasks(grp, kind, type, initiator, ticket, storage, service) "
                 "VALUES(?, 'local', ?, ?, ?, ?, ?)",
                 {grp, kCareTaskType, host, db_new_ticket(), storage,
                  std::string(service_of_order(what))}))
        return 0;
    const int64_t task = db_last_id();
    if (!db_exec("INSERT INTO care_orders(task, what, backup, storage, initiator, queued) "
                 "VALUES(?, ?, ?, ?, ?, ?)",
                 {task, what, backup, storage, initiator, now_ms()}) ||
        (txn && !txn->commit()))
        return 0;
    YB_LOG(5, "Storage %lld: %s order queued as task %lld on host %lld",
           static_cast<long long>(storage), what.c_str(), static_cast<long long>(task),
           static_cast<long long>(host));
    return task;
}

// The order's answer recorded as its task's next answer.
void record(int64_t task, const char* name, int n, void** v, int* ty) {
    const int64_t seq = db_int("SELECT COUNT(*) FROM task_answers WHERE task = ?", {task}, 0) + 1;
    db_exec("INSERT INTO task_answers(task, seq, trans, vals) VALUES(?, ?, ?, ?)",
            {task, seq, std::string(name), db_format_values(n, v, ty)});
}

// A line of the order's own report, kept with its answers.
void note(int64_t task, const std::string& text) {
    const int64_t seq = db_int("SELECT COUNT(*) FROM task_answers WHERE task = ?", {task}, 0) + 1;
    db_exec("INSERT INTO task_answers(task, seq, trans, vals) VALUES(?, ?, 'NOTE', ?)",
            {task, seq, "s:" + text});
}

// The storage's record as the group holds it, for the host's storage list: its element of the
// host's list (owned by *list), null when the storage is not there.
PELEM storage_record(const Order& o, StandinList* list) {
    list->reset(standin_storage_list(static_cast<uint32_t>(o.grp), static_cast<uint32_t>(o.host)));
    for (PELEM e = *list ? (*list)->phead : nullptr; e; e = e->pnext) {
        const char* sid = yb_list_getprop(e, "STORAGEID");
        if (sid && dec(o.storage) == sid) return e;
    }
    return nullptr;
}

// What a DORV_CHECK_DB of the initiator's blocks found.
struct Checked {
    int asked = 0;                  // blocks asked about
    int64_t skipped = 0;            // found whole since the last check of the same folder set
    std::vector<int64_t> snids;     // those asked about
    std::string identity;           // the folder set's (backup_identity)
    std::vector<int64_t> missing;   // no block file under the number
    std::vector<int64_t> damaged;   // a block file whose size is not the one stored
    int32_t code = 0;               // the node's failure code when it did not answer the list
};

// What identifies the folder set of the order's backup, whose checks follow one another: a
// user's backup by its definition (the ACTIONID its saved selection has, whatever components
// it holds at the time), a task queued with its folders by those folders; empty when neither
// is known (every block is then asked about).
std::string backup_identity(const Order& o) {
    if (!o.backup) return std::string();
    // The backup's own file keeps which saved selection queued the task (backup_tasks); the
    // table is read here rather than through that file, which stands above the storage's care.
    const bool selections =
        db_int("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'backup_tasks'",
               {}, 0) > 0;
    if (const int64_t action =
            selections ? db_int("SELECT action FROM backup_tasks WHERE task = ?", {o.backup}, 0)
                       : 0)
        return "backup " + dec(action);
    const std::string folders = db_text("SELECT folder FROM tasks WHERE id = ?", {o.backup}, "");
    return folders.empty() ? std::string() : "folders " + folders;
}

// DORV_CHECK_DB over the blocks recorded stored for the initiator's backups on the storage
// (those its next backup trusts as stored, and that its restores read), but for those that a
// check of any of its backups found whole since the last check of this backup's folder set
// (each of the initiator's backups checks every block at least once between two of its own
// checks, and a block is not read again for each of them): each block's answered size is
// compared with the size the node answered when it stored it. false when the exchange failed
// or the node did not answer the list (c->code: why).
bool check_db(PSESS s, const Order& o, Checked* c) {
    std::vector<DbRow> rows;
    if (!blocks_schema()) return false;
    const std::string identity = backup_identity(o);
    const int64_t last = identity.empty() ? -1
                                          : db_int("SELECT MAX(at) FROM care_identity_checks "
                                                   "WHERE storage = ? AND initiator = ? AND "
                                                   "identity = ?",
                                                   {o.storage, o.initiator, identity}, -1);
    std::vector<DbRow> all;
    db_exec(kBlocksOfInitiatorSql, {o.storage, o.initiator}, &all);
    for (DbRow& r : all)
        if (last < 0 || db_is_null(r[2]) || db_as_int(r[2]) <= last) rows.push_back(std::move(r));
    c->skipped = static_cast<int64_t>(all.size() - rows.size());
    // Every block found whole since: the newest is asked all the same, so that the node looks
    // at the storage's block folder (a folder gone makes the storage unreachable).
    if (rows.empty() && !all.empty()) {
        rows.push_back(std::move(all.back()));
        --c->skipped;
    }
    for (const DbRow& r : rows) c->snids.push_back(db_as_int(r[0]));
    c->identity = identity;
    StandinList list(yb_list_newlist());
    if (!list) return false;
    std::map<int64_t, int64_t> sizes;  // snid -> size stored, for those whose size is known
    for (const DbRow& r : rows) {
        PELEM e = standin_new_elem(list.get());
        if (!e) return false;
        yb_list_addprop(e, "SNID", db_as_text(r[0]).c_str());
        if (!db_is_null(r[1])) sizes[db_as_int(r[0])] = db_as_int(r[1]);
    }
    c->asked = static_cast<int>(rows.size());
    bool answered = false;
    auto on_last = [&](int n, void** v, int* ty) {
        record(o.task, kDorvCheckDb.name, n, v, ty);
        std::set<int64_t> found, absent;
        std::map<int64_t, int64_t> answered_sizes;
        answered = standin_check_db_answer(n, v, ty, &found, &absent, &answered_sizes, &c->code);
        c->missing.assign(absent.begin(), absent.end());
        for (const auto& [snid, size] : answered_sizes) {
            const auto known = sizes.find(snid);
            if (known != sizes.end() && known->second != size) c->damaged.push_back(snid);
        }
    };
    // An empty list is no list on the wire: nothing to ask (the walk, when due, still finds a
    // block folder that is missing).
    if (rows.empty()) return true;
    return drive_transaction<kDorvCheckDb>(s, on_last, static_cast<uint32_t>(o.storage),
                                           list.get()) &&
           answered;
}

// DORV_RM_FILE of the storage's blocks snids on the order's session, then their records: the
// numbers removed (a missing block counts as removed). *freed: the bytes the node freed.
// false when the exchange failed.
bool remove_recorded(PSESS s, const Order& o, const std::vector<int64_t>& snids,
                     std::vector<int64_t>* removed, int64_t* freed) {
    const StandinList list = blocks_snid_list(o.storage, snids, true);
    if (!list) return false;
    bool answered = false;
    auto on_last = [&](int n, void** v, int* ty) {
        record(o.task, kDorvRmFile.name, n, v, ty);
        answered = standin_rm_file_answer(n, v, ty, -1, false, removed, freed);
    };
    if (!drive_transaction<kDorvRmFile>(s, on_last, list.get()) || !answered) return false;
    DbTxn txn;
    for (int64_t snid : *removed)
        db_exec("DELETE FROM blocks WHERE storage = ? AND snid = ?", {o.storage, snid});
    // The group's view of the used space follows what it removed.
    db_exec("UPDATE storages SET usedspace = MAX(usedspace - ?, 0), full = CASE WHEN "
            "MAX(usedspace - ?, 0) >= totalspace THEN full ELSE 0 END WHERE id = ?",
            {*freed, *freed, o.storage});
    txn.commit();
    return true;
}

// How long a check that dropped records of missing blocks keeps the storage's walk from
// removing block files that no record names: should the blocks come back (a disk put back, a
// folder restored), they are still there to be found.
constexpr int64_t kRemovalHold = 24 * 3600;
// How often a storage's block files are walked when its checks find nothing amiss.
constexpr int64_t kWalkEvery = 24 * 3600;

// The DORV_CHECK_BLOCK walk: each folder's block files reported; the reply names those that no
// record of the storage names (left by a removal that never came, or by a lost record), which
// the node removes, unless hold (they are counted in *kept); its end recounts the used space.
// *code: the node's failure code.
bool check_block(PSESS s, const Order& o, bool hold, int* removed, int* kept, int32_t* code) {
    PTRANS t = yb_trans_send_desc<kDorvCheckBlock>(s, 1, static_cast<uint32_t>(o.storage));
    if (!t) return false;
    bool ok = false;
    *code = 0;
    for (int rows = 0; rows < 1000000; ++rows) {
        yb_trans_args row;
        int last = 0;
        if (!row.read(t, &last)) break;
        if (last) {
            record(o.task, kDorvCheckBlock.name, row.count, row.values, row.types);
            const yb_trans_answer a =
                yb_trans_read_answer(&kDorvCheckBlock, row.count, row.values, row.types);
            ok = a.success;
            *code = a.code;
            break;
        }
        yb_list* found = row.count == 1 && row.types[0] == YB_LIST
                             ? static_cast<yb_list*>(row.values[0])
                             : nullptr;
        StandinList reply(yb_list_newlist());
        if (!reply) break;
        for (PELEM e = found ? found->phead : nullptr; e; e = e->pnext) {
            int64_t snid = 0;
            const char* path = yb_list_getprop(e, "PATH");
            if (!path || !parse_i64(yb_list_getprop(e, "SNID"), &snid)) continue;
            if (db_int("SELECT COUNT(*) FROM blocks WHERE storage = ? AND snid = ?",
                       {o.storage, snid}, 1) > 0)
                continue;
            if (hold) {
                ++*kept;
                continue;
            }
            PELEM r = standin_new_elem(reply.get());
            if (!r) break;
            yb_list_addprop(r, "PATH", path);
            ++*removed;
        }
        yb_list* out = reply.get();
        if (!yb_trans_write_values(t, 0, out)) break;
    }
    yb_trans_close(t);
    return ok;
}

// The storage's block folder is not there: the storage cannot be reached, its blocks are not
// lost. Its records stay and its folder is not made again (a person orders that: `care path`);
// the backup that waited for the check fails, naming it.
void storage_unreached(const Order& o) {
    const std::string why =
        "storage " + dec(o.storage) + " on host " + dec(o.host) +
        " cannot be reached: its block folder is missing (is its disk mounted?); its records are "
        "kept, and a backup onto it runs once the folder is back";
    note(o.task, why);
    YB_LOG(2, "Check of storage %lld (task %lld): %s", static_cast<long long>(o.storage),
           static_cast<long long>(o.task), why.c_str());
    if (o.backup)
        db_exec("UPDATE tasks SET state = 'failed', reason = ? WHERE id = ? AND state = 'open'",
                {why, o.backup});
}

bool run_check(PSESS s, const Order& o) {
    Checked c;
    if (!check_db(s, o, &c)) {
        if (c.code == VAULT_ERR_FOLDER_MISSING) {
            storage_unreached(o);
            return false;
        }
        note(o.task, "the storage's blocks could not be checked");
        return false;
    }
    const int64_t now = care_now();
    // The records of missing blocks go: the next backup sends their files again. Block files
    // that no record names are then left alone for a while.
    if (!c.missing.empty()) {
        DbTxn txn;
        for (int64_t snid : c.missing)
            db_exec("DELETE FROM blocks WHERE storage = ? AND snid = ? AND stored = 1",
                    {o.storage, snid});
        db_exec("INSERT OR REPLACE INTO care_removal_hold(storage, until) VALUES(?, ?)",
                {o.storage, now + kRemovalHold});
        txn.commit();
    }
    // A damaged block goes with its record: its file is sent again.
    std::vector<int64_t> removed;
    int64_t freed = 0;
    if (!c.damaged.empty() && !remove_recorded(s, o, c.damaged, &removed, &freed)) {
        note(o.task, "the damaged blocks could not be removed");
        return false;
    }
    const bool hold =
        db_int("SELECT until FROM care_removal_hold WHERE storage = ?", {o.storage}, 0) > now;
    // The walk lists every block file of the storage, every host's: it runs when this check
    // changed what the storage holds (its used space is then counted again), else at most once
    // a day, so that a backup's check does not grow with the other hosts' blocks.
    const bool walk = !c.missing.empty() || !removed.empty() ||
                      db_int("SELECT at FROM care_walks WHERE storage = ?", {o.storage}, 0) <=
                          now - kWalkEvery;
    int unnamed = 0, kept = 0;
    int32_t code = 0;
    const bool walked = !walk || check_block(s, o, hold, &unnamed, &kept, &code);
    if (walk && walked)
        db_exec("INSERT OR REPLACE INTO care_walks(storage, at) VALUES(?, ?)", {o.storage, now});
    std::string text = dec(static_cast<int64_t>(c.missing.size())) + " of " + dec(c.asked) +
                       " blocks recorded on storage " + dec(o.storage) +
                       " are gone and " + dec(static_cast<int64_t>(removed.size())) +
                       " were damaged (their size is not the one stored): their files are sent "
                       "again by the next backup; " +
                       (walk ? dec(unnamed) + " block files that no record names removed"
                             : std::string("no walk of the storage's block files (the last was "
                                           "less than a day ago)"));
    if (c.skipped)
        text += ", " + dec(c.skipped) +
                " found whole since the last check of the same backup not asked about again";
    if (kept)
        text += ", " + dec(kept) +
                " kept for now (records of missing blocks were dropped: should they come back, "
                "they are still there)";
    if (!walked && code == kFolderNotReached) {
        storage_unreached(o);
        return false;
    }
    note(o.task, text);
    if (!c.missing.empty() || !removed.empty() || unnamed || !walked)
        YB_LOG(3, "Check of storage %lld (task %lld): %s", static_cast<long long>(o.storage),
               static_cast<long long>(o.task), text.c_str());
    if (walked) {
        // The blocks found whole, and this check of the folder set, from now on.
        DbTxn txn;
        const int64_t at = now_ms();
        std::set<int64_t> bad(c.missing.begin(), c.missing.end());
        bad.insert(c.damaged.begin(), c.damaged.end());
        std::string whole = "[";
        for (int64_t snid : c.snids)
            if (!bad.count(snid)) whole += (whole.size() > 1 ? "," : "") + dec(snid);
        db_exec("INSERT OR REPLACE INTO care_block_checks(storage, snid, at) SELECT ?, value, ? "
                "FROM json_each(?)",
                {o.storage, at, whole + "]"});
        if (!c.identity.empty())
            db_exec("INSERT OR REPLACE INTO care_identity_checks(task, storage, initiator, "
                    "identity, at) VALUES(?, ?, ?, ?, ?)",
                    {o.task, o.storage, o.initiator, c.identity, at});
        db_exec("INSERT OR REPLACE INTO care_checked(task, at) VALUES(?, ?)", {o.task, at});
        // The marks of blocks whose records went, once the walk looked at the whole storage.
        if (walk)
            db_exec("DELETE FROM care_block_checks WHERE storage = ? AND NOT EXISTS (SELECT 1 "
                    "FROM blocks b WHERE b.storage = care_block_checks.storage AND b.snid = "
                    "care_block_checks.snid)",
                    {o.storage});
        txn.commit();
    }
    return walked;
}

// DORV_STORAGEPATH_CREATE or DORV_RELOAD_STORAGE with the storage's record. A folder made
// again is empty: the record says so.
bool run_record(PSESS s, const Order& o) {
    StandinList all;
    PELEM e = storage_record(o, &all);
    if (!e) {
        note(o.task, "storage " + dec(o.storage) + " is not one of its host's in the group");
        return false;
    }
    if (o.what == "path") {
        yb_list_modprop(e, "USEDSPACE", "0");
        yb_list_modprop(e, "FULL", "0");
    }
    bool done = false;
    const yb_trans_desc& desc = o.what == "path" ? kDorvStoragePathCreate : kDorvReloadStorage;
    auto on_last = [&](int n, void** v, int* ty) {
        record(o.task, desc.name, n, v, ty);
        done = yb_trans_read_answer(&desc, n, v, ty).success;
    };
    const bool ok = o.what == "path"
                        ? drive_transaction<kDorvStoragePathCreate>(s, on_last, e)
                        : drive_transaction<kDorvReloadStorage>(s, on_last, e);
    if (ok && done && o.what == "path")
        db_exec("UPDATE storages SET usedspace = 0, full = 0 WHERE id = ?", {o.storage});
    return ok && done;
}

// DORV_RM_FILE of the blocks the retention drops; the records of those removed go.
bool run_drop(PSESS s, const Order& o) {
    const std::vector<int64_t> drop = retention_take_drops(o.storage, o.initiator, o.grp);
    if (drop.empty()) {
        note(o.task, "the retention keeps every block");
        return true;
    }
    std::vector<int64_t> removed;
    int64_t freed = 0;
    if (!remove_recorded(s, o, drop, &removed, &freed)) return false;
    DbTxn txn;
    // A version of the user's backup index whose run no longer has a block of it on any
    // storage is offered no more (the backup index exists once a user's backup ran).
    if (db_int("SELECT COUNT(*) FROM sqlite_master WHERE name = 'backup_versions'", {}, 0))
        db_exec("DELETE FROM backup_versions WHERE run IN (SELECT id FROM backup_runs WHERE "
                "host = ?) AND NOT EXISTS (SELECT 1 FROM backup_runs r JOIN backup_entries e ON "
                "e.id = backup_versions.entry JOIN blocks b ON b.cpntname = e.path AND "
                "b.stored = 1 AND b.task <= r.task JOIN tasks k ON k.id = b.task AND "
                "k.kind = 'backup' AND k.initiator = r.host WHERE r.id = backup_versions.run)",
                {o.initiator});
    txn.commit();
    note(o.task, dec(static_cast<int64_t>(removed.size())) + " of " +
                     dec(static_cast<int64_t>(drop.size())) +
                     " blocks dropped by the retention removed");
    YB_LOG(5, "Storage %lld: %zu of %zu blocks dropped by the retention removed",
           static_cast<long long>(o.storage), removed.size(), drop.size());
    return removed.size() == drop.size();
}

std::string storage_refusal(int64_t task) {
    std::vector<DbRow> rows;
    db_exec("SELECT s.id, s.host, s.totalspace, s.usedspace, s.full, s.fs_full, t.kind FROM tasks "
            "t JOIN storages s ON s.id = t.storage WHERE t.id = ?",
            {task}, &rows);
    if (rows.empty()) return "its storage is unknown to the group";
    const DbRow& r = rows[0];
    const std::string which = "storage " + db_as_text(r[0]) + " on host " + db_as_text(r[1]);
    if (db_as_text(r[6]) == "restore")
        return which + " cannot be read: its host offers no storage for reading (the storage's "
                       "folder is missing or cannot be reached: is its disk mounted?)";
    if (db_as_int(r[4]) || db_as_int(r[3]) >= db_as_int(r[2]))
        return which + " is full (" + db_as_text(r[3]) + " of " + db_as_text(r[2]) +
               " bytes used, and the node keeps " + dec(VAULT_FULL_MARGIN / (1024 * 1024)) +
               " MiB of its total free as a margin): it takes no blocks until the group raises "
               "its total or the retention drops old versions";
    if (db_as_int(r[5]))
        return which + " is full: the disk that holds it has no room left (the room kept for "
                       "the system's administrator does not count)";
    return which + " takes no blocks: its host offers no storage for writing (the storage's "
                   "folder is missing or cannot be reached: is its disk mounted?)";
}

}  // namespace

bool care_schema(void) {
    static bool done = false;
    auto lock = db_lock();
    if (done) return true;
    static const char* const kTables[] = {
        "CREATE TABLE IF NOT EXISTS care_orders(task INTEGER PRIMARY KEY, what TEXT NOT NULL, "
        "backup INTEGER NOT NULL DEFAULT 0, storage INTEGER NOT NULL, "
        "initiator INTEGER NOT NULL DEFAULT 0, queued INTEGER NOT NULL)",
        "CREATE INDEX IF NOT EXISTS care_orders_backup ON care_orders(backup)",
        "CREATE TABLE IF NOT EXISTS care_runs(task INTEGER PRIMARY KEY, ended INTEGER NOT NULL)",
        "CREATE TABLE IF NOT EXISTS care_gone(storage INTEGER NOT NULL, initiator INTEGER NOT "
        "NULL, cpntname TEXT NOT NULL, since INTEGER NOT NULL, "
        "PRIMARY KEY(storage, initiator, cpntname))",
        "CREATE TABLE IF NOT EXISTS care_clock(id INTEGER PRIMARY KEY CHECK(id = 1), "
        "offset INTEGER NOT NULL)",
        "CREATE TABLE IF NOT EXISTS care_refusals(task INTEGER PRIMARY KEY, "
        "count INTEGER NOT NULL, first INTEGER NOT NULL)",
        // When each task was queued, whoever queued it; when each host last asked for its tasks;
        // the certificates of hosts that the handshake refused for their dates.
        "CREATE TABLE IF NOT EXISTS care_born(task INTEGER PRIMARY KEY, at INTEGER NOT NULL)",
        "CREATE TRIGGER IF NOT EXISTS care_task_born AFTER INSERT ON tasks BEGIN "
        "INSERT OR REPLACE INTO care_born(task, at) VALUES(NEW.id, "
        "CAST(strftime('%s', 'now') AS INTEGER)); END",
        "CREATE TABLE IF NOT EXISTS care_fetch(host INTEGER PRIMARY KEY, at INTEGER NOT NULL)",
        "CREATE TABLE IF NOT EXISTS care_certs(host INTEGER PRIMARY KEY, error INTEGER NOT NULL, "
        "not_after INTEGER NOT NULL, at INTEGER NOT NULL)",
        "CREATE TABLE IF NOT EXISTS care_settings(name TEXT PRIMARY KEY, value INTEGER NOT NULL)",
        // When each check ended done (ms), and until when (the retention's clock) a storage's
        // walk leaves alone the block files that no record names.
        "CREATE TABLE IF NOT EXISTS care_checked(task INTEGER PRIMARY KEY, at INTEGER NOT NULL)",
        // When each block was last found whole by a check (ms), and when each backup's folder
        // set (backup_identity) was checked, by which check: a block found whole since the
        // last check of a folder set is not asked about again by the next.
        "CREATE TABLE IF NOT EXISTS care_block_checks(storage INTEGER NOT NULL, snid INTEGER NOT "
        "NULL, at INTEGER NOT NULL, PRIMARY KEY(storage, snid)) WITHOUT ROWID",
        "CREATE TABLE IF NOT EXISTS care_identity_checks(task INTEGER PRIMARY KEY, storage "
        "INTEGER NOT NULL, initiator INTEGER NOT NULL, identity TEXT NOT NULL, at INTEGER NOT "
        "NULL)",
        "CREATE INDEX IF NOT EXISTS care_identity_checks_of ON care_identity_checks(storage, "
        "initiator, identity, at)",
        "CREATE TABLE IF NOT EXISTS care_removal_hold(storage INTEGER PRIMARY KEY, "
        "until INTEGER NOT NULL)",
        // When each storage's block files were last walked (the retention's clock).
        "CREATE TABLE IF NOT EXISTS care_walks(storage INTEGER PRIMARY KEY, at INTEGER NOT NULL)",
        // The last handshake that a client ended taking the group's certificate for ended.
        "CREATE TABLE IF NOT EXISTS care_refused_by(id INTEGER PRIMARY KEY CHECK (id = 1), "
        "at INTEGER NOT NULL)",
    };
    for (const char* sql : kTables)
        if (!db_exec(sql)) return false;
    done = true;
    return true;
}

void care_before_backup(int64_t backup_task) {
    if (!care_schema() ||
        !db_int("SELECT value FROM care_settings WHERE name = 'checks'", {}, 1))
        return;
    std::vector<DbRow> rows;
    db_exec("SELECT storage, initiator FROM tasks WHERE id = ? AND kind = 'backup'",
            {backup_task}, &rows);
    if (rows.empty() || db_is_null(rows[0][0])) return;
    const int64_t storage = db_as_int(rows[0][0]), initiator = db_as_int(rows[0][1]);
    const bool recorded = db_int(kBlocksOfInitiatorAnySql, {storage, initiator}, 0) > 0;
    if (recorded) queue_order("check", storage, backup_task, initiator);
}

const char* care_not_held_sql(void) {
    return "NOT EXISTS (SELECT 1 FROM care_orders o JOIN tasks c ON c.id = o.task WHERE "
           "o.backup = tasks.id AND o.what = 'check' AND c.state = 'open' AND o.queued > ?)";
}

void care_at_slot(int64_t backup_task, bool waited) {
    if (!care_schema()) return;
    std::vector<DbRow> rows;
    db_exec("SELECT o.task, c.state, COALESCE(k.at, 0), o.storage, o.initiator FROM care_orders o "
            "JOIN tasks c ON c.id = o.task LEFT JOIN care_checked k ON k.task = o.task WHERE "
            "o.backup = ? AND o.what IN ('check', 'recheck') ORDER BY o.task DESC LIMIT 1",
            {backup_task}, &rows);
    // No check: nothing was recorded to trust when the backup was queued. One that did not
    // end done is not trusted anyway.
    if (rows.empty() || db_as_text(rows[0][1]) != "done") return;
    const int64_t age = now_ms() - db_as_int(rows[0][2]);
    if (!waited && age <= kCareFreshMs) return;
    const int64_t task = queue_order("recheck", db_as_int(rows[0][3]), backup_task,
                                     db_as_int(rows[0][4]), true);
    YB_LOG(4, "Backup task %lld taken after %s: its storage is checked again (task %lld)",
           static_cast<long long>(backup_task),
           waited ? "a wait for a slot" : (dec(age / 1000) + " s").c_str(),
           static_cast<long long>(task));
}

bool care_holds_initiator(int64_t backup_task) {
    return care_schema() &&
           db_int("SELECT COUNT(*) FROM care_orders o JOIN tasks c ON c.id = o.task WHERE "
                  "o.backup = ? AND o.what = 'recheck' AND c.state = 'open' AND o.queued > ?",
                  {backup_task, now_ms() - kCareHoldMs}, 0) > 0;
}

int64_t care_hold_since(void) {
    care_schema();
    return now_ms() - kCareHoldMs;
}

bool care_trusts(int64_t backup_task) {
    if (!care_schema()) return false;
    std::vector<DbRow> rows;
    db_exec("SELECT c.id, c.state FROM care_orders o JOIN tasks c ON c.id = o.task "
            "WHERE o.backup = ? AND o.what IN ('check', 'recheck') ORDER BY o.task DESC",
            {backup_task}, &rows);
    if (rows.empty()) return true;
    // The newest check decides: an older one may have gone stale.
    const bool trusted = db_as_text(rows[0][1]) == "done";
    for (const DbRow& r : rows) {
        const std::string state = db_as_text(r[1]);
        if (state == "open")
            db_exec("UPDATE tasks SET state = 'failed', reason = ? WHERE id = ? AND "
                    "state = 'open'",
                    {std::string("withdrawn: backup task ") + dec(backup_task) +
                         " started before its storage was checked, and sends every component",
                     db_as_int(r[0])});
    }
    return trusted;
}

bool care_is_task(int64_t task, std::string* service) {
    Order o;
    if (!load_order(task, &o)) return false;
    if (service) *service = service_of_order(o.what);
    return true;
}

bool care_run_task(PSESS s, int64_t task) {
    Order o;
    if (!load_order(task, &o)) return false;
    if (o.what == "check" || o.what == "recheck") return run_check(s, o);
    if (o.what == "path" || o.what == "reload") return run_record(s, o);
    if (o.what == "drop") return run_drop(s, o);
    return false;
}

void care_after_backup(int64_t backup_task, bool done) {
    if (!care_schema()) return;
    db_exec("INSERT OR REPLACE INTO care_runs(task, ended) VALUES(?, ?)",
            {backup_task, care_now()});
    if (!done) return;
    std::vector<DbRow> rows;
    db_exec("SELECT storage, initiator, grp FROM tasks WHERE id = ?", {backup_task}, &rows);
    if (rows.empty() || db_is_null(rows[0][0])) return;
    const int64_t storage = db_as_int(rows[0][0]), initiator = db_as_int(rows[0][1]);
    RetentionRule rule;
    if (!retention_rule_of(initiator, db_as_int(rows[0][2]), &rule)) return;
    queue_order("drop", storage, 0, initiator);
}

bool care_reload_pending(int64_t storage) {
    return care_schema() &&
           db_int("SELECT COUNT(*) FROM care_orders o JOIN tasks c ON c.id = o.task WHERE "
                  "o.storage = ? AND o.what = 'reload' AND c.state = 'open'",
                  {storage}, 0) > 0;
}

bool care_set_total(int64_t storage, int64_t total) {
    if (!care_schema() ||
        !db_exec("UPDATE storages SET totalspace = ?, full = CASE WHEN usedspace >= ? THEN 1 "
                 "ELSE 0 END WHERE id = ?",
                 {total, total, storage}))
        return false;
    return queue_order("reload", storage, 0, 0) != 0;
}

void care_note_offer(uint32_t host, uint32_t group, uint32_t profile) {
    if (!care_schema()) return;
    // The open backups and restores on the host's storages that no connector has started and
    // that no order holds back: each look that offers no storage for their kind counts.
    std::vector<DbRow> rows;
    const std::string sql =
        std::string("SELECT id, kind FROM tasks WHERE grp = ? AND server = ? AND kind IN "
                    "('backup', 'restore') AND state = 'open' AND started = 0 AND ") +
        care_not_held_sql();
    db_exec(sql.c_str(),
            {static_cast<int64_t>(group), static_cast<int64_t>(host), care_hold_since()}, &rows);
    for (const DbRow& r : rows) {
        const bool offered = (profile & (db_as_text(r[1]) == "backup" ? 0x2u : 0x4u)) != 0;
        if (offered)
            db_exec("DELETE FROM care_refusals WHERE task = ?", {r[0]});
        else if (!db_exec("INSERT INTO care_refusals(task, count, first) VALUES(?, 1, ?) "
                          "ON CONFLICT(task) DO UPDATE SET count = count + 1",
                          {r[0], now_ms()}))
            YB_LOG(3, "Can't note the refusal of task %s", db_as_text(r[0]).c_str());
    }
}

bool care_server_refuses(int64_t task) {
    return care_schema() &&
           db_int("SELECT count FROM care_refusals WHERE task = ?", {task}, 0) > 0;
}

void care_watch_once(void) {
    if (!care_schema()) return;
    std::vector<DbRow> rows;
    db_exec("SELECT r.task FROM care_refusals r JOIN tasks t ON t.id = r.task WHERE "
            "t.state = 'open' AND t.started = 0 AND r.count >= ? AND r.first < ?",
            {static_cast<int64_t>(kCareRefusals), now_ms() - kRefuseMs}, &rows);
    for (const DbRow& r : rows) {
        const int64_t task = db_as_int(r[0]);
        const std::string why = storage_refusal(task);
        db_exec("UPDATE tasks SET state = 'failed', reason = ? WHERE id = ? AND state = 'open' "
                "AND started = 0",
                {why, task});
        YB_LOG(3, "Task %lld failed before it started: %s", static_cast<long long>(task),
               why.c_str());
    }
}

void care_note_fetch(uint32_t host) {
    if (care_schema())
        db_exec("INSERT OR REPLACE INTO care_fetch(host, at) VALUES(?, ?)",
                {static_cast<int64_t>(host), static_cast<int64_t>(time(nullptr))});
}

void care_note_refused_certificate(uint32_t host, long error, time_t not_after) {
    if (!care_schema()) return;
    db_exec("INSERT OR REPLACE INTO care_certs(host, error, not_after, at) VALUES(?, ?, ?, ?)",
            {static_cast<int64_t>(host), static_cast<int64_t>(error),
             static_cast<int64_t>(not_after), static_cast<int64_t>(time(nullptr))});
    // A host refused at each of its attempts: said when it starts, then with a count.
    YB_LOG_REPEAT(3, "refused certificate " + std::to_string(host),
                  "Host " + std::to_string(host) + ": its certificate was refused (" +
                      (error == X509_V_ERR_CERT_NOT_YET_VALID ? "not valid yet" : "ended") + ")");
}

void care_note_refused_by_client(void) {
    if (!care_schema()) return;
    db_exec("INSERT OR REPLACE INTO care_refused_by(id, at) VALUES(1, ?)",
            {static_cast<int64_t>(time(nullptr))});
    YB_LOG_REPEAT(3, "refused by a client",
                  "A client took the group's certificate for ended (a host whose clock is ahead)");
}

namespace {

std::string utc_text(int64_t t) {
    const time_t tt = static_cast<time_t>(t);
    struct tm tm {};
    char text[40] = "?";
    if (gmtime_r(&tt, &tm)) strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &tm);
    return text;
}

// Why a host has not asked for its tasks since `born`, from what the group saw of it.
std::string why_absent(int64_t host, int64_t born, int64_t expiry) {
    std::vector<DbRow> cert;
    db_exec("SELECT error, not_after FROM care_certs WHERE host = ? AND at >= ? - ?",
            {host, born, expiry}, &cert);
    const std::string who = "host " + dec(host);
    if (!cert.empty()) {
        if (db_as_int(cert[0][0]) == X509_V_ERR_CERT_NOT_YET_VALID)
            return who + " cannot reach the group: its certificate is not valid yet (the "
                         "host's clock or the authority's is wrong)";
        return who + " cannot reach the group: its certificate ended on " +
               utc_text(db_as_int(cert[0][1])) +
               " and the group refuses it; the host needs a new certificate: run the Kelno "
               "installation again on that host, which fetches one";
    }
    if (db_int("SELECT at FROM care_refused_by WHERE id = 1", {}, 0) >= born)
        return who + " has not asked for its tasks in the " + dec(expiry) +
               " s since the task was queued, and meanwhile a host took the group's "
               "certificate for ended, as a host whose clock is ahead does: if that is " + who +
               ", set its clock right";
    return who + " has not asked for its tasks in the " + dec(expiry) +
           " s since the task was queued: it is off, cannot reach the group, or was "
           "uninstalled";
}

}  // namespace

int64_t care_expiry(void) {
    return care_schema() ? db_int("SELECT value FROM care_settings WHERE name = 'expiry'", {},
                                  kCareExpiry)
                         : kCareExpiry;
}

int64_t care_slot_wait(void) {
    const int64_t bound = YB_WAIT_TASK_SLOT;
    return care_schema()
               ? db_int("SELECT value FROM care_settings WHERE name = 'slot_wait'", {}, bound)
               : bound;
}

void care_watch_absent_once(void) {
    if (!care_schema()) return;
    const int64_t now = static_cast<int64_t>(time(nullptr)), expiry = care_expiry();
    std::vector<DbRow> rows;
    db_exec("SELECT t.id, t.initiator, t.server, b.at FROM tasks t JOIN care_born b ON "
            "b.task = t.id WHERE t.state = 'open' AND t.started = 0 AND b.at < ?",
            {now - expiry}, &rows);
    for (const DbRow& r : rows) {
        const int64_t task = db_as_int(r[0]), born = db_as_int(r[3]);
        std::string why;
        for (int i : {1, 2}) {
            const int64_t host = db_as_int(r[i]);
            if (!host || !why.empty()) continue;
            if (db_int("SELECT at FROM care_fetch WHERE host = ?", {host}, 0) >= born) continue;
            why = why_absent(host, born, expiry);
        }
        if (why.empty()) continue;
        db_exec("UPDATE tasks SET state = 'failed', reason = ? WHERE id = ? AND state = 'open' "
                "AND started = 0",
                {why, task});
        YB_LOG(3, "Task %lld failed before it started: %s", static_cast<long long>(task),
               why.c_str());
    }
}

int64_t care_now(void) {
    care_schema();
    return static_cast<int64_t>(time(nullptr)) +
           db_int("SELECT offset FROM care_clock WHERE id = 1", {}, 0);
}

bool standin_admin_care(const std::vector<std::string>& a, int* status) {
    if (a.empty() || a[0] != "care") return false;
    *status = 2;
    if (!care_schema()) {
        *status = 1;
        return true;
    }
    int64_t x = 0, y = 0;
    if (a.size() == 4 && a[1] == "total" && parse_i64(a[2].c_str(), &x) &&
        parse_i64(a[3].c_str(), &y) && y >= 0) {
        *status = care_set_total(x, y) ? 0 : 1;
    } else if (a.size() == 3 && a[1] == "clock" && parse_i64(a[2].c_str(), &x)) {
        *status = db_exec("INSERT INTO care_clock(id, offset) VALUES(1, ?) ON CONFLICT(id) DO "
                          "UPDATE SET offset = offset + excluded.offset",
                          {x})
                      ? 0
                      : 1;
    } else if (a.size() == 3 && a[1] == "expiry" && parse_i64(a[2].c_str(), &x) && x > 0) {
        *status = db_exec("INSERT OR REPLACE INTO care_settings(name, value) VALUES('expiry', ?)",
                          {x})
                      ? 0
                      : 1;
    } else if (a.size() == 3 && a[1] == "slotwait" && parse_i64(a[2].c_str(), &x) && x > 0) {
        *status = db_exec("INSERT OR REPLACE INTO care_settings(name, value) VALUES('slot_wait', "
                          "?)",
                          {x})
                      ? 0
                      : 1;
    } else if (a.size() == 3 && a[1] == "checks" && (a[2] == "on" || a[2] == "off")) {
        *status = db_exec("INSERT OR REPLACE INTO care_settings(name, value) VALUES('checks', ?)",
                          {static_cast<int64_t>(a[2] == "on")})
                      ? 0
                      : 1;
    } else if (a.size() == 3 && a[1] == "checked" && parse_i64(a[2].c_str(), &x)) {
        // A scene without the storage's host: its open checks taken as passed.
        *status = db_exec("UPDATE tasks SET state = 'done' WHERE state = 'open' AND id IN "
                          "(SELECT task FROM care_orders WHERE storage = ? AND what IN "
                          "('check', 'recheck'))",
                          {x})
                      ? 0
                      : 1;
    } else if (a.size() == 3 && a[1] == "path" && parse_i64(a[2].c_str(), &x)) {
        // A person's word: the storage's block folder is made again, empty.
        const bool known = db_int("SELECT COUNT(*) FROM storages WHERE id = ?", {x}, 0) > 0;
        *status = known && queue_order("path", x, 0, 0) ? 0 : 1;
    } else if (a.size() == 3 && a[1] == "show" && parse_i64(a[2].c_str(), &x)) {
        db_print_query("STORAGE", "SELECT usedspace, totalspace, full FROM storages WHERE id = ?",
                       {x});
        db_print_query("ORDER",
                       "SELECT o.task, o.what, t.state FROM care_orders o JOIN tasks t ON "
                       "t.id = o.task WHERE o.storage = ? ORDER BY o.task",
                       {x});
        *status = 0;
    } else {
        fprintf(stderr, "usage: standin admin care retention GROUP HOST TEXT | care total "
                        "STORAGE BYTES | care clock SECONDS | care expiry SECONDS | care "
                        "slotwait SECONDS | care checks on|off | care checked STORAGE | care "
                        "path STORAGE | care show STORAGE\n");
    }
    return true;
}
