// The group daemon's backup service for a user's session on "serv_transmaster" v1, the backup
// task a saved selection queues, and `standin admin backup`.
//
// Every transaction needs a user's login (a session without a certificate) and speaks only of
// that user's hosts: the host named must belong to the user and be a member of the group, the
// user id named must be the login's. Answers are (i4 0, result, s text) or (i4 5, s text).
//
//   BKP_INT_GETINFO (u4 host, u4 group, s name): the host's backup of that name in the group,
//     made on first use (FILTER 7, MAXSIZE 300 MB, MINSIZE 100 KB in bytes, CATEGORYID 4,
//     RETENTION "M3", a new ACTIONID, no component): list-level settings and the counts of the
//     last run (TOTALFILE, DONEFILE, TOTALVOLUME, DONEVOLUME, growing while it runs), one
//     element per component
//     (CPNTNAME, HOSTID, CPNTPACKID) and one element carrying PERIODICITY when one is stored;
//     LASTSTATE, the state of the backup's last task (queued, running, done, failed,
//     cancelled), and for a failed one LASTREASON, what the journal says of it.
//   STORAGE_GROUP_GETINFO (u4 user, u4 group, u4 host): GTOTALSPACE, the space of the group's
//     storages on other users' hosts; GUSEDSPACE, the bytes of the content blocks of the user's
//     backups those storages hold (each stored once, whatever the number of runs).
//   BKP_FULL_MODIFY (l): settings, components (REMOVE "1" drops one) and schedule of the backup
//     ACTIONID; answers (0, u4 action id, "Backup configuration saved"). A selection left
//     non-empty queues a backup task of the host onto a storage of another member: the one set
//     by `standin admin backup target`, else the one of its last backup task, else the one
//     with the most room left for each host placed there (target_storage).
//   BKP_JOURNAL_GETINFO (u4 host, u4 group, u4 action id): the journal, one element per entry
//     (TIME, MSG), oldest first.
//
//   standin admin backup show HOST GROUP      NAME=VALUE lines (STORAGES: every storage that
//                                             holds runs of the backup; STORAGE: the last
//                                             run's), then "CPNT PACKID HOSTID NAME"
//   standin admin backup target GROUP HOST STORAGE
#include "backup.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "answer.h"
#include "backup_index.h"
#include "db.h"
#include "driver.h"
#include "fw_trans.h"
#include "group.h"
#include "standin.h"
#include "storage_care.h"
#include "yb_list.h"
#include "yb_log.h"

namespace {

// Type of a peer backup task.
constexpr int64_t kBackupTaskType = 1;
// The settings of a new backup.
constexpr int64_t kDefaultFilter = 7, kDefaultMax = 314572800, kDefaultMin = 102400,
                  kDefaultCategory = 4;
constexpr const char* kDefaultRetention = "M3";

bool schema() {
    static bool done = false;
    auto lock = db_lock();
    if (done) return true;
    static const char* const kTables[] = {
        "CREATE TABLE IF NOT EXISTS backups(action INTEGER PRIMARY KEY, host INTEGER NOT NULL, "
        "grp INTEGER NOT NULL, name TEXT NOT NULL, filter INTEGER NOT NULL, "
        "maxsize INTEGER NOT NULL, minsize INTEGER NOT NULL, categoryid INTEGER NOT NULL, "
        "retention TEXT NOT NULL, periodicity TEXT, UNIQUE(host, grp, name))",
        "CREATE TABLE IF NOT EXISTS backup_components(packid INTEGER PRIMARY KEY, "
        "action INTEGER NOT NULL, cpntname TEXT NOT NULL, hostid INTEGER NOT NULL)",
        "CREATE TABLE IF NOT EXISTS backup_journal(seq INTEGER PRIMARY KEY, "
        "action INTEGER NOT NULL, time INTEGER NOT NULL, msg TEXT NOT NULL)",
        "CREATE TABLE IF NOT EXISTS backup_targets(grp INTEGER NOT NULL, host INTEGER NOT NULL, "
        "storage INTEGER NOT NULL, PRIMARY KEY(grp, host))",
        "CREATE TABLE IF NOT EXISTS backup_tasks(task INTEGER PRIMARY KEY, "
        "action INTEGER NOT NULL)",
    };
    for (const char* sql : kTables)
        if (!db_exec(sql)) return false;
    done = backup_index_schema();
    return done;
}

struct Backup {
    int64_t action = 0, host = 0, grp = 0, filter = 0, maxsize = 0, minsize = 0, category = 0;
    std::string name, retention, periodicity;
    bool has_periodicity = false;
};

bool load_backup(const char* where, std::initializer_list<DbValue> args, Backup* b) {
    std::vector<DbRow> rows;
    std::string sql =
        std::string("SELECT action, host, grp, name, filter, maxsize, minsize, categoryid, "
                    "retention, periodicity FROM backups WHERE ") +
        where + " ORDER BY action LIMIT 1";
    if (!db_exec(sql.c_str(), args, &rows) || rows.empty()) return false;
    const DbRow& r = rows[0];
    b->action = db_as_int(r[0]);
    b->host = db_as_int(r[1]);
    b->grp = db_as_int(r[2]);
    b->name = db_as_text(r[3]);
    b->filter = db_as_int(r[4]);
    b->maxsize = db_as_int(r[5]);
    b->minsize = db_as_int(r[6]);
    b->category = db_as_int(r[7]);
    b->retention = db_as_text(r[8]);
    b->has_periodicity = !db_is_null(r[9]);
    b->periodicity = db_as_text(r[9]);
    return true;
}

// The state of the backup's last task: "queued" (not started yet), "running", "done",
// "failed" or "cancelled"; empty when the backup never queued one. A failed task's reason is
// what the journal says of it after its start, else that it stopped before its end.
std::string last_task_state(int64_t action, std::string* reason) {
    std::vector<DbRow> rows;
    db_exec("SELECT t.id, t.state, t.started FROM backup_tasks b JOIN tasks t ON t.id = b.task "
            "WHERE b.action = ? ORDER BY b.task DESC LIMIT 1",
            {action}, &rows);
    if (rows.empty()) return std::string();
    const std::string task = db_as_text(rows[0][0]);
    std::string state = db_as_text(rows[0][1]);
    if (state == "open") return db_as_text(rows[0][2]) == "0" ? "queued" : "running";
    if (state != "failed") return state;
    std::vector<DbRow> lines;
    db_exec("SELECT msg FROM backup_journal WHERE action = ? AND seq > COALESCE((SELECT MAX(seq) "
            "FROM backup_journal WHERE action = ? AND msg = ?), 0) ORDER BY seq",
            {action, action, "Backup task " + task + " started"}, &lines);
    for (const DbRow& line : lines) {
        if (!reason->empty()) *reason += "; ";
        *reason += db_as_text(line[0]);
    }
    if (reason->empty()) *reason = "Backup task " + task + " stopped before its end";
    return state;
}

void journal(int64_t action, const std::string& msg) {
    db_exec("INSERT INTO backup_journal(action, time, msg) VALUES(?, ?, ?)",
            {action, static_cast<int64_t>(time(nullptr)), msg});
}

bool host_of_user(int64_t host, uint32_t uid) {
    const std::string owner = db_host_setting(static_cast<uint32_t>(host), "USER");
    return !owner.empty() && standin_user_id(owner.c_str()) == uid;
}

// The session's user id when the host is one of the user's and a member of the group; else 0
// with the refusal sent.
uint32_t check_user_host(PTRANS t, uint32_t cert, uint32_t host, uint32_t group, int* answered) {
    const char* email = standin_session_user(t, cert);
    uint32_t uid = email ? standin_user_id(email) : 0;
    if (!uid) {
        *answered = refuse(t, "A user's login is needed");
        return 0;
    }
    if (!host_of_user(host, uid)) {
        *answered = refuse(t, "Unknown host");
        return 0;
    }
    if (!group_is_member(group, host)) {
        *answered = refuse(t, "The host is not a member of the group");
        return 0;
    }
    return uid;
}

PELEM add_elem(yb_list* list) {
    PELEM e = yb_list_newelem();
    if (e && !yb_list_insertelem(list, e)) {
        yb_list_free_elem(e);
        return nullptr;
    }
    return e;
}

int bkp_int_getinfo(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    yb_trans_args args{count, values, types};
    uint32_t host = 0, group = 0;
    const bool shaped = count == 3 && arg_u4(count, values, types, 0, &host) &&
                        arg_u4(count, values, types, 1, &group) && types[2] == YB_PCHAR &&
                        values[2];
    const std::string name = shaped ? static_cast<const char*>(values[2]) : "";
    if (!shaped || name.empty())
        return refuse(t, "BKP_INT_GETINFO takes a host, a group and a backup name");
    int answered = 0;
    if (!check_user_host(t, cert, host, group, &answered)) return answered;
    if (!schema()) return refuse(t, "State not readable");
    Backup b;
    {
        DbTxn txn;
        if (!txn.ok()) return refuse(t, "State busy");
        if (!load_backup("host = ? AND grp = ? AND name = ?",
                         {static_cast<int64_t>(host), static_cast<int64_t>(group), name}, &b)) {
            if (!db_exec("INSERT INTO backups(host, grp, name, filter, maxsize, minsize, "
                         "categoryid, retention) VALUES(?, ?, ?, ?, ?, ?, ?, ?)",
                         {static_cast<int64_t>(host), static_cast<int64_t>(group), name,
                          kDefaultFilter, kDefaultMax, kDefaultMin, kDefaultCategory,
                          std::string(kDefaultRetention)}) ||
                !load_backup("action = ?", {db_last_id()}, &b) || !txn.commit())
                return refuse(t, "Can't make the backup");
        }
    }
    StandinList list(yb_list_newlist());
    if (!list) return refuse(t, "Out of memory");
    yb_list* l = list.get();
    yb_list_addlprop(l, "FILTER", dec(b.filter).c_str());
    yb_list_addlprop(l, "MAXSIZE", dec(b.maxsize).c_str());
    yb_list_addlprop(l, "MINSIZE", dec(b.minsize).c_str());
    yb_list_addlprop(l, "CATEGORYID", dec(b.category).c_str());
    yb_list_addlprop(l, "ACTIONID", dec(b.action).c_str());
    yb_list_addlprop(l, "RETENTION", b.retention.c_str());
    if (b.has_periodicity) yb_list_addlprop(l, "PERIODICITY", b.periodicity.c_str());
    BackupRun run;
    if (backup_index_last_run(b.host, b.grp, &run)) {
        yb_list_addlprop(l, "TOTALFILE", dec(run.totalfile).c_str());
        yb_list_addlprop(l, "DONEFILE", dec(run.donefile).c_str());
        yb_list_addlprop(l, "TOTALVOLUME", dec(run.totalvolume).c_str());
        yb_list_addlprop(l, "DONEVOLUME", dec(run.donevolume).c_str());
    }
    std::string reason;
    const std::string state = last_task_state(b.action, &reason);
    if (!state.empty()) yb_list_addlprop(l, "LASTSTATE", state.c_str());
    if (!reason.empty()) yb_list_addlprop(l, "LASTREASON", reason.c_str());
    std::vector<DbRow> rows;
    db_exec("SELECT packid, cpntname, hostid FROM backup_components WHERE action = ? "
            "ORDER BY packid",
            {b.action}, &rows);
    for (const DbRow& r : rows) {
        PELEM e = add_elem(l);
        if (!e) return refuse(t, "Out of memory");
        yb_list_addprop(e, "CPNTNAME", db_as_text(r[1]).c_str());
        yb_list_addprop(e, "HOSTID", db_as_text(r[2]).c_str());
        yb_list_addprop(e, "CPNTPACKID", db_as_text(r[0]).c_str());
    }
    if (b.has_periodicity) {
        PELEM e = add_elem(l);
        if (!e) return refuse(t, "Out of memory");
        yb_list_addprop(e, "PERIODICITY", b.periodicity.c_str());
    }
    return Answer().i4(TRANS_OK).list(l).s("ok").send(t);
}

int storage_group_getinfo(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    yb_trans_args args{count, values, types};
    uint32_t user = 0, group = 0, host = 0;
    const bool shaped = count == 3 && arg_u4(count, values, types, 0, &user) &&
                        arg_u4(count, values, types, 1, &group) &&
                        arg_u4(count, values, types, 2, &host);
    if (!shaped) return refuse(t, "STORAGE_GROUP_GETINFO takes a user, a group and a host");
    int answered = 0;
    uint32_t uid = check_user_host(t, cert, host, group, &answered);
    if (!uid) return answered;
    if (uid != user) return refuse(t, "Invalid user");
    if (!schema()) return refuse(t, "State not readable");
    const std::string email = db_text("SELECT email FROM users WHERE id = ?",
                                      {static_cast<int64_t>(uid)}, "");
    // The space of the group's storages that stand on hosts of other users.
    int64_t total = db_int(
        "SELECT COALESCE(SUM(s.totalspace), 0) FROM storages s WHERE s.grp = ? AND "
        "COALESCE((SELECT value FROM host_settings WHERE host = s.host AND name = 'USER'), '') "
        "<> ?",
        {static_cast<int64_t>(group), email}, 0);
    // What those storages hold for the user: the content blocks of his hosts' backups that
    // their answers said stored (a file unchanged since the last run is held once, a block the
    // retention removed no more; a copy on a second storage is held there too).
    int64_t used = db_int(
        "SELECT COALESCE(SUM(b.size), 0) FROM blocks b JOIN storages s ON s.id = b.storage "
        "JOIN tasks t ON t.id = b.task WHERE s.grp = ?1 AND b.stored = 1 AND b.flag = 2 AND "
        "t.kind = 'backup' AND "
        "t.initiator IN (SELECT host FROM host_settings WHERE name = 'USER' AND value = ?2) AND "
        "COALESCE((SELECT value FROM host_settings WHERE host = s.host AND name = 'USER'), '') "
        "<> ?2",
        {static_cast<int64_t>(group), email}, 0);
    StandinList list(yb_list_newlist());
    if (!list) return refuse(t, "Out of memory");
    yb_list_addlprop(list.get(), "GTOTALSPACE", dec(total).c_str());
    yb_list_addlprop(list.get(), "GUSEDSPACE", dec(used).c_str());
    return Answer().i4(TRANS_OK).list(list.get()).s("ok").send(t);
}

bool number_prop(const char* text, int64_t max, int64_t* out) {
    int64_t v = 0;
    if (!text) return true;
    if (!parse_i64(text, &v) || v < 0 || v > max) return false;
    *out = v;
    return true;
}

// The storage a task of the host's backup goes to, among the available storages of other
// members of the group: the target set for the host; else the one its last backup task went
// to, so that its versions stay together; else, for a host new to the group's storages, the
// one that leaves the most room to each host backing up there (the space left shared by the
// hosts already placed and this one), the least used first when the room is the same. 0 when
// there is none.
int64_t target_storage(int64_t group, int64_t host) {
    const char* other =
        "SELECT id FROM storages WHERE grp = ? AND host <> ? AND available = 1 AND status = 2 ";
    int64_t set = db_int("SELECT storage FROM backup_targets WHERE grp = ? AND host = ?",
                         {group, host}, 0);
    if (set && db_int((std::string(other) + "AND id = ?").c_str(), {group, host, set}, 0))
        return set;
    const int64_t last = db_int("SELECT storage FROM tasks WHERE grp = ? AND initiator = ? AND "
                                "kind = 'backup' AND storage IS NOT NULL ORDER BY id DESC LIMIT 1",
                                {group, host}, 0);
    if (last && db_int((std::string(other) + "AND id = ?").c_str(), {group, host, last}, 0))
        return last;
    return db_int(
        "SELECT s.id FROM storages s LEFT JOIN (SELECT storage, COUNT(DISTINCT initiator) AS n "
        "FROM tasks WHERE kind = 'backup' AND storage IS NOT NULL GROUP BY storage) h ON "
        "h.storage = s.id WHERE s.grp = ? AND s.host <> ? AND s.available = 1 AND "
        "s.status = 2 ORDER BY MAX(s.totalspace - s.usedspace, 0) / (COALESCE(h.n, 0) + 1) "
        "DESC, COALESCE(h.n, 0), s.id LIMIT 1",
        {group, host}, 0);
}

// Queues a backup task of the backup's host, unless one is already waiting to start.
void queue_task(const Backup& b) {
    const int64_t waiting = db_int(
        "SELECT t.id FROM tasks t JOIN backup_tasks k ON k.task = t.id WHERE k.action = ? AND "
        "t.state = 'open' AND t.started = 0",
        {b.action}, 0);
    if (waiting) {
        journal(b.action, "Backup task " + dec(waiting) + " already queued");
        return;
    }
    const int64_t storage = target_storage(b.grp, b.host);
    if (!storage) {
        journal(b.action, "No storage available in the group");
        return;
    }
    const int64_t server = db_int("SELECT host FROM storages WHERE id = ?", {storage}, 0);
    if (!db_exec("INSERT INTO tasks(grp, kind, type, initiator, server, ticket, storage) "
                 "VALUES(?, 'backup', ?, ?, ?, ?, ?)",
                 {b.grp, kBackupTaskType, b.host, server, db_new_ticket(), storage})) {
        journal(b.action, "Can't queue the backup task");
        return;
    }
    const int64_t task = db_last_id();
    db_exec("INSERT INTO backup_tasks(task, action) VALUES(?, ?)", {task, b.action});
    care_before_backup(task);
    journal(b.action, "Backup task " + dec(task) + " queued onto storage " + dec(storage));
}

// What one BKP_FULL_MODIFY list asks; filled and checked before anything is stored.
struct Change {
    Backup settings;
    std::vector<int64_t> removed;    // packids
    std::vector<std::string> added;  // component names
};

// Reads the list against the stored backup b: false with *why when it is refused.
bool read_change(yb_list* l, const Backup& b, Change* c, std::string* why) {
    c->settings = b;
    Backup& s = c->settings;
    if (!number_prop(yb_list_getlprop(l, "FILTER"), UINT32_MAX, &s.filter) ||
        !number_prop(yb_list_getlprop(l, "MAXSIZE"), INT64_MAX, &s.maxsize) ||
        !number_prop(yb_list_getlprop(l, "MINSIZE"), INT64_MAX, &s.minsize) ||
        !number_prop(yb_list_getlprop(l, "CATEGORYID"), UINT32_MAX, &s.category)) {
        *why = "Bad backup settings";
        return false;
    }
    if (s.maxsize && s.minsize > s.maxsize) {
        *why = "The minimum size is above the maximum size";
        return false;
    }
    if (const char* r = yb_list_getlprop(l, "RETENTION")) s.retention = r;
    if (const char* p = yb_list_getlprop(l, "PERIODICITY")) {
        s.periodicity = p;
        s.has_periodicity = true;
    }
    std::set<std::string> names;
    std::vector<DbRow> rows;
    db_exec("SELECT cpntname FROM backup_components WHERE action = ?", {b.action}, &rows);
    for (const DbRow& r : rows) names.insert(db_as_text(r[0]));
    bool schedule_seen = false;
    for (PELEM e = l->phead; e; e = e->pnext) {
        const char* name = yb_list_getprop(e, "CPNTNAME");
        if (!name) {
            // The schedule element: the first one that carries PERIODICITY.
            const char* p = yb_list_getprop(e, "PERIODICITY");
            if (p && !schedule_seen) {
                s.periodicity = p;
                s.has_periodicity = true;
                schedule_seen = true;
            }
            continue;
        }
        const char* host = yb_list_getprop(e, "HOSTID");
        uint32_t hid = 0;
        if (host && (!parse_u32(host, &hid) || hid != b.host)) {
            *why = "Components must be of the backup's host";
            return false;
        }
        const char* remove = yb_list_getprop(e, "REMOVE");
        if (remove && std::string(remove) == "1") {
            int64_t packid = 0;
            const char* pid = yb_list_getprop(e, "CPNTPACKID");
            if (!pid || !parse_i64(pid, &packid))
                packid = db_int("SELECT packid FROM backup_components WHERE action = ? AND "
                                "cpntname = ?",
                                {b.action, std::string(name)}, 0);
            c->removed.push_back(packid);
            continue;
        }
        if (name[0] != '/') {
            *why = std::string("Bad component name ") + name;
            return false;
        }
        if (names.insert(name).second) c->added.push_back(name);
    }
    return true;
}

int bkp_full_modify(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    // The list stays in values until the arguments are freed at the end.
    yb_trans_args args{count, values, types};
    yb_list* l = count == 1 ? arg_list(count, values, types, 0) : nullptr;
    if (!l) return refuse(t, "BKP_FULL_MODIFY takes one list");
    const char* email = standin_session_user(t, cert);
    uint32_t uid = email ? standin_user_id(email) : 0;
    if (!uid) return refuse(t, "A user's login is needed");
    if (!schema()) return refuse(t, "State not readable");
    int64_t action = 0;
    const char* aid = yb_list_getlprop(l, "ACTIONID");
    Backup b;
    if (!aid || !parse_i64(aid, &action) || !load_backup("action = ?", {action}, &b) ||
        !host_of_user(b.host, uid) ||
        !group_is_member(static_cast<uint32_t>(b.grp), static_cast<uint32_t>(b.host)))
        return refuse(t, "Unknown backup");
    DbTxn txn;
    if (!txn.ok()) return refuse(t, "State busy");
    Change c;
    std::string why;
    if (!read_change(l, b, &c, &why)) return refuse(t, why);
    const Backup& s = c.settings;
    bool ok = db_exec("UPDATE backups SET filter = ?, maxsize = ?, minsize = ?, categoryid = ?, "
                      "retention = ?, periodicity = ? WHERE action = ?",
                      {s.filter, s.maxsize, s.minsize, s.category, s.retention,
                       s.has_periodicity ? DbValue(s.periodicity) : DbValue(nullptr), b.action});
    for (int64_t packid : c.removed)
        ok = ok && db_exec("DELETE FROM backup_components WHERE action = ? AND packid = ?",
                           {b.action, packid});
    for (const std::string& name : c.added)
        ok = ok && db_exec("INSERT INTO backup_components(action, cpntname, hostid) "
                           "VALUES(?, ?, ?)",
                           {b.action, name, b.host});
    if (!ok) return refuse(t, "Can't store the backup");
    journal(b.action, "Backup configuration saved");
    if (db_int("SELECT COUNT(*) FROM backup_components WHERE action = ?", {b.action}, 0) > 0)
        queue_task(b);
    if (!txn.commit()) return refuse(t, "Can't store the backup");
    return Answer()
        .i4(TRANS_OK)
        .u4(static_cast<uint32_t>(b.action))
        .s("Backup configuration saved")
        .send(t);
}

int bkp_journal_getinfo(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    yb_trans_args args{count, values, types};
    uint32_t host = 0, group = 0, action = 0;
    const bool shaped = count == 3 && arg_u4(count, values, types, 0, &host) &&
                        arg_u4(count, values, types, 1, &group) &&
                        arg_u4(count, values, types, 2, &action);
    if (!shaped) return refuse(t, "BKP_JOURNAL_GETINFO takes a host, a group and an action id");
    int answered = 0;
    if (!check_user_host(t, cert, host, group, &answered)) return answered;
    if (!schema()) return refuse(t, "State not readable");
    Backup b;
    if (!load_backup("action = ? AND host = ? AND grp = ?",
                     {static_cast<int64_t>(action), static_cast<int64_t>(host),
                      static_cast<int64_t>(group)},
                     &b))
        return refuse(t, "Unknown backup");
    std::vector<DbRow> rows;
    db_exec("SELECT time, msg FROM backup_journal WHERE action = ? ORDER BY seq", {b.action},
            &rows);
    StandinList list(yb_list_newlist());
    if (!list) return refuse(t, "Out of memory");
    for (const DbRow& r : rows) {
        PELEM e = add_elem(list.get());
        if (!e) return refuse(t, "Out of memory");
        yb_list_addprop(e, "TIME", db_as_text(r[0]).c_str());
        yb_list_addprop(e, "MSG", db_as_text(r[1]).c_str());
    }
    return Answer().i4(TRANS_OK).list(list.get()).s("ok").send(t);
}

// The extensions (lower case) of the file types whose bits the filter sets; empty when it sets
// none of the known types, and then every file passes.
std::set<std::string> filter_extensions(int64_t filter) {
    std::set<std::string> out;
    std::vector<DbRow> rows;
    db_exec("SELECT f.power, e.ext FROM filetypes f JOIN filetype_exts e ON e.type = f.id", {},
            &rows);
    for (const DbRow& r : rows) {
        const int64_t power = db_as_int(r[0]);
        if (power < 0 || power > 31 || !((filter >> power) & 1)) continue;
        std::string ext = db_as_text(r[1]);
        for (char& ch : ext) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
        out.insert(ext);
    }
    return out;
}

// The walk of one run: blocks go through the task's own sink (snids, answers); here the
// filter, the counts and the backup index.
class SelectionRun : public BackupSink {
public:
    SelectionRun(BackupSink& blocks, const Backup& b, int64_t backupid)
        : blocks_(blocks), b_(b), backupid_(backupid), exts_(filter_extensions(b.filter)) {}

    bool wanted(const std::string& path, const struct stat& st) override {
        const int64_t size = st.st_size;
        if (b_.maxsize && size > b_.maxsize) return false;
        if (b_.minsize && size < b_.minsize) return false;
        if (!exts_.empty()) {
            size_t slash = path.rfind('/');
            size_t dot = path.rfind('.');
            if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
                return false;
            std::string ext = path.substr(dot + 1);
            for (char& ch : ext) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
            if (!exts_.count(ext)) return false;
        }
        // A link is sent (its answer tells the user it is skipped) but never counted as a
        // file of the backup.
        if (S_ISREG(st.st_mode)) {
            ++totalfile;
            totalvolume += size;
        }
        return true;
    }
    // A component that the storage holds as it is now is not sent again; the run's index
    // still lists it (its version is the stored one), so that any run restores whole.
    bool unchanged(const std::string& path, const struct stat& st, bool folder) override {
        if (!blocks_.unchanged(path, st, folder)) return false;
        const int64_t size = folder ? 0 : static_cast<int64_t>(st.st_size);
        index_later(path, folder, size, static_cast<int64_t>(st.st_mtime), false);
        return true;
    }
    void round_begin(const std::vector<DriveBlock>& blocks) override {
        blocks_.round_begin(blocks);
    }
    void round_end() override { blocks_.round_end(); }
    void later(std::function<void()> write) override { blocks_.later(std::move(write)); }
    uint32_t block_snid(const std::string& path, uint16_t flag, uint32_t when,
                        bool folder) override {
        return blocks_.block_snid(path, flag, when, folder);
    }
    void block_answer(const std::string& path, uint16_t flag, uint32_t snid, int n, void** v,
                      int* ty) override {
        blocks_.block_answer(path, flag, snid, n, v, ty);
        if (!yb_trans_read_answer(&kDorvBkpExec, n, v, ty).success) failed_ = true;
    }
    void component_end(const std::string& path, bool folder, uint32_t when) override {
        blocks_.component_end(path, folder, when);
        struct stat st {};
        const bool seen = lstat(path.c_str(), &st) == 0;
        if (!failed_ && seen)
            index_later(path, folder, folder ? 0 : static_cast<int64_t>(st.st_size),
                        static_cast<int64_t>(st.st_mtime), true);
        failed_ = false;
        counts_told();
    }

    // sentvolume: the bytes of the files this run sent (the others were stored already).
    int64_t totalfile = 0, donefile = 0, totalvolume = 0, donevolume = 0, sentvolume = 0;

private:
    // The run's counts reach its record as the answers come, at most once a second (a server
    // shows a running backup's progress, not only its end).
    void counts_told() {
        const auto now = std::chrono::steady_clock::now();
        if (now - told_ < std::chrono::seconds(1)) return;
        told_ = now;
        backup_index_run_counts(backupid_, totalfile, donefile, totalvolume, donevolume);
    }
    // The run's version of the component, written with the round's answers; a file counts
    // as done once it is (sent: this run sent its blocks).
    void index_later(const std::string& path, bool folder, int64_t size, int64_t mtime,
                     bool sent) {
        later([this, path, folder, size, mtime, sent] {
            if (backup_index_record(backupid_, b_.host, path, folder ? kIndexFolder : kIndexFile,
                                    size, mtime) &&
                !folder) {
                ++donefile;
                donevolume += size;
                if (sent) sentvolume += size;
            }
            counts_told();
        });
    }

    BackupSink& blocks_;
    const Backup& b_;
    int64_t backupid_;
    std::chrono::steady_clock::time_point told_{};
    std::set<std::string> exts_;
    bool failed_ = false;
};

// Numbers in the journal's texts.
std::string size_text(int64_t bytes) {
    return dec(bytes) + " bytes";
}

int backup_show(const std::vector<std::string>& a) {
    uint32_t host = 0, group = 0;
    if (a.size() != 4 || !parse_u32(a[2].c_str(), &host) || !parse_u32(a[3].c_str(), &group)) {
        fprintf(stderr, "usage: standin admin backup show HOST GROUP\n");
        return 2;
    }
    Backup b;
    if (!schema() || !load_backup("host = ? AND grp = ?",
                                  {static_cast<int64_t>(host), static_cast<int64_t>(group)}, &b)) {
        fprintf(stderr, "standin admin: no backup of host %u in group %u\n", host, group);
        return 1;
    }
    printf("ACTIONID=%lld\nNAME=%s\nFILTER=%lld\nMAXSIZE=%lld\nMINSIZE=%lld\nCATEGORYID=%lld\n"
           "RETENTION=%s\n",
           static_cast<long long>(b.action), b.name.c_str(), static_cast<long long>(b.filter),
           static_cast<long long>(b.maxsize), static_cast<long long>(b.minsize),
           static_cast<long long>(b.category), b.retention.c_str());
    if (b.has_periodicity) printf("PERIODICITY=%s\n", b.periodicity.c_str());
    const int64_t target = db_int("SELECT storage FROM backup_targets WHERE grp = ? AND host = ?",
                                  {b.grp, b.host}, 0);
    if (target) printf("TARGET=%lld\n", static_cast<long long>(target));
    // Every storage that holds runs of the host's backup, the last run's named below.
    std::vector<DbRow> held;
    db_exec("SELECT DISTINCT storage FROM backup_runs WHERE host = ? AND grp = ? AND "
            "storage <> 0 ORDER BY storage",
            {b.host, b.grp}, &held);
    std::string storages;
    for (const DbRow& r : held) storages += (storages.empty() ? "" : ",") + db_as_text(r[0]);
    if (!storages.empty()) printf("STORAGES=%s\n", storages.c_str());
    BackupRun run;
    if (backup_index_last_run(b.host, b.grp, &run))
        printf("BACKUPID=%lld\nSTATE=%s\nSTORAGE=%lld\nTOTALFILE=%lld\nDONEFILE=%lld\n"
               "TOTALVOLUME=%lld\nDONEVOLUME=%lld\n",
               static_cast<long long>(run.backupid), run.state.c_str(),
               static_cast<long long>(run.storage), static_cast<long long>(run.totalfile),
               static_cast<long long>(run.donefile), static_cast<long long>(run.totalvolume),
               static_cast<long long>(run.donevolume));
    std::vector<DbRow> rows;
    db_exec("SELECT packid, hostid, cpntname FROM backup_components WHERE action = ? "
            "ORDER BY packid",
            {b.action}, &rows);
    for (const DbRow& r : rows)
        printf("CPNT %s %s %s\n", db_as_text(r[0]).c_str(), db_as_text(r[1]).c_str(),
               db_as_text(r[2]).c_str());
    return 0;
}

int backup_target(const std::vector<std::string>& a) {
    uint32_t group = 0, host = 0, storage = 0;
    if (a.size() != 5 || !parse_u32(a[2].c_str(), &group) || !parse_u32(a[3].c_str(), &host) ||
        !parse_u32(a[4].c_str(), &storage)) {
        fprintf(stderr, "usage: standin admin backup target GROUP HOST STORAGE\n");
        return 2;
    }
    if (!schema()) return 1;
    if (!group_is_member(group, host)) {
        fprintf(stderr, "standin admin: host %u is not a member of group %u\n", host, group);
        return 1;
    }
    const int64_t on = db_int("SELECT host FROM storages WHERE id = ? AND grp = ?",
                              {static_cast<int64_t>(storage), static_cast<int64_t>(group)}, 0);
    if (!on || on == host) {
        fprintf(stderr, "standin admin: storage %u is not another member's in group %u\n",
                storage, group);
        return 1;
    }
    return db_exec("INSERT OR REPLACE INTO backup_targets(grp, host, storage) VALUES(?, ?, ?)",
                   {static_cast<int64_t>(group), static_cast<int64_t>(host),
                    static_cast<int64_t>(storage)})
               ? 0
               : 1;
}

}  // namespace

void standin_register_backup_transactions(void) {
    schema();
    standin_add("BKP_INT_GETINFO", bkp_int_getinfo);
    standin_add("STORAGE_GROUP_GETINFO", storage_group_getinfo);
    standin_add("BKP_FULL_MODIFY", bkp_full_modify);
    standin_add("BKP_JOURNAL_GETINFO", bkp_journal_getinfo);
}

bool standin_admin_backup(const std::vector<std::string>& a, int* status) {
    if (a.empty() || a[0] != "backup") return false;
    if (a.size() >= 2 && a[1] == "show")
        *status = backup_show(a);
    else if (a.size() >= 2 && a[1] == "target")
        *status = backup_target(a);
    else {
        fprintf(stderr, "usage: standin admin backup show HOST GROUP | "
                        "backup target GROUP HOST STORAGE\n");
        *status = 2;
    }
    return true;
}

bool backup_admin_retention(const std::vector<std::string>& a, int* status) {
    int64_t group = 0, host = 0;
    if (a.size() != 5 || a[0] != "care" || a[1] != "retention" ||
        !parse_i64(a[2].c_str(), &group) || !parse_i64(a[3].c_str(), &host))
        return false;
    if (!group_is_member(static_cast<uint32_t>(group), static_cast<uint32_t>(host))) {
        fprintf(stderr, "standin admin: host %lld is not a member of group %lld\n",
                static_cast<long long>(host), static_cast<long long>(group));
        *status = 1;
        return true;
    }
    if (!schema()) {
        *status = 1;
        return true;
    }
    const bool has =
        db_int("SELECT COUNT(*) FROM backups WHERE host = ? AND grp = ?", {host, group}, 0) > 0;
    const bool ok =
        has ? db_exec("UPDATE backups SET retention = ? WHERE host = ? AND grp = ?",
                      {a[4], host, group})
            : db_exec("INSERT INTO backups(host, grp, name, filter, maxsize, minsize, "
                      "categoryid, retention) VALUES(?, ?, 'Backup', 7, 314572800, 102400, 4, ?)",
                      {host, group, a[4]});
    *status = ok ? 0 : 1;
    return true;
}

bool backup_is_selection_task(int64_t task) {
    return backup_selection_of(task) != 0;
}

int64_t backup_selection_of(int64_t task) {
    return schema() ? db_int("SELECT action FROM backup_tasks WHERE task = ?", {task}, 0) : 0;
}

bool backup_run_selection_task(PSESS s, int64_t task, BackupSink& blocks) {
    Backup b;
    const int64_t action = db_int("SELECT action FROM backup_tasks WHERE task = ?", {task}, 0);
    const int64_t storage = db_int("SELECT storage FROM tasks WHERE id = ?", {task}, 0);
    if (!schema() || !load_backup("action = ?", {action}, &b)) return false;
    const int64_t backupid = backup_index_begin_run(b.host, b.grp, b.action, task, storage);
    if (!backupid) return false;
    journal(b.action, "Backup task " + dec(task) + " started");
    std::vector<DbRow> rows;
    db_exec("SELECT cpntname FROM backup_components WHERE action = ? ORDER BY packid",
            {b.action}, &rows);
    SelectionRun run(blocks, b, backupid);
    bool whole = true;
    for (const DbRow& r : rows) {
        std::string path = db_as_text(r[0]);
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        struct stat st {};
        bool ok;
        if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            ok = drive_backup_tree(s, static_cast<uint32_t>(storage), path, run);
        } else {
            bool skipped = false;
            ok = drive_backup_file(s, static_cast<uint32_t>(storage), path, run, &skipped);
        }
        if (!ok) {
            journal(b.action, "Can't back up " + path);
            whole = false;
        }
    }
    const bool done = whole && run.donefile == run.totalfile;
    backup_index_end_run(backupid, done ? "done" : "failed", run.totalfile, run.donefile,
                         run.totalvolume, run.donevolume);
    db_exec("UPDATE storages SET usedspace = usedspace + ? WHERE id = ?",
            {run.sentvolume, storage});
    journal(b.action, std::string(done ? "Backup task " + dec(task) + " finished: "
                                       : "Backup task " + dec(task) + " failed: ") +
                          dec(run.donefile) + " of " + dec(run.totalfile) + " files, " +
                          size_text(run.donevolume));
    YB_LOG(5, "Backup task %lld: %lld of %lld files", static_cast<long long>(task),
           static_cast<long long>(run.donefile), static_cast<long long>(run.totalfile));
    return done;
}
