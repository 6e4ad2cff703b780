// The retention of a host's backups on a storage: which stored blocks its RETENTION text no
// longer keeps (storage_care.h), decided by retention_rule.cpp from the records alone.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "db.h"
#include "restore_list.h"
#include "retention_rule.h"
#include "storage_care.h"

namespace {

// The RETENTION text of the host's backup in the group: its backups row, empty when it has none.
std::string retention_text(int64_t host, int64_t group) {
    return db_text("SELECT retention FROM backups WHERE host = ? AND grp = ? ORDER BY action "
                   "LIMIT 1",
                   {host, group}, "");
}

// Whether path lies below one of the folders.
bool below_one_of(const std::string& path, const std::set<std::string>& folders) {
    for (size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0;
         slash = path.rfind('/', slash - 1))
        if (folders.count(path.substr(0, slash))) return true;
    return folders.count("/") && path.size() > 1 && path[0] == '/';
}

}  // namespace

bool retention_rule_of(int64_t host, int64_t group, RetentionRule* out) {
    return retention_rule_read(retention_text(host, group), out);
}

void retention_note_run(int64_t storage, int64_t initiator, int64_t group,
                        const std::set<std::string>& seen,
                        const std::set<std::string>& seen_folders) {
    RetentionRule rule;
    if (!retention_rule_of(initiator, group, &rule) || !care_schema()) return;
    std::vector<DbRow> rows;
    db_exec("SELECT DISTINCT b.cpntname FROM blocks b JOIN tasks t ON t.id = b.task WHERE "
            "b.storage = ? AND b.stored = 1 AND t.kind = 'backup' AND t.initiator = ?",
            {storage, initiator}, &rows);
    const int64_t now = care_now();
    DbTxn txn;
    if (!txn.ok()) return;
    for (const DbRow& r : rows) {
        const std::string cpnt = db_as_text(r[0]);
        if (seen.count(cpnt))
            db_exec("DELETE FROM care_gone WHERE storage = ? AND initiator = ? AND cpntname = ?",
                    {storage, initiator, cpnt});
        else if (below_one_of(cpnt, seen_folders))
            // Noted once: the time it was first found gone counts.
            db_exec("INSERT OR IGNORE INTO care_gone(storage, initiator, cpntname, since) "
                    "VALUES(?, ?, ?, ?)",
                    {storage, initiator, cpnt, now});
    }
    txn.commit();
}

std::vector<int64_t> retention_take_drops(int64_t storage, int64_t initiator, int64_t group) {
    std::vector<int64_t> out;
    RetentionRule rule;
    if (!retention_rule_of(initiator, group, &rule) || !care_schema()) return out;
    // Under the write lock: a restore that lists its blocks does it before or after, never
    // between the choice and the marks.
    DbTxn txn;
    if (!txn.ok()) return out;
    const int64_t now = care_now();
    // Every stored block of the initiator's backups, newest first per component and flag, with
    // the end of the run that stored it.
    std::vector<DbRow> rows;
    db_exec("SELECT b.snid, b.cpntname, b.flag, COALESCE(r.ended, 0) FROM blocks b "
            "JOIN tasks t ON t.id = b.task LEFT JOIN care_runs r ON r.task = b.task "
            "WHERE b.storage = ? AND b.stored = 1 AND t.kind = 'backup' AND t.initiator = ? "
            "ORDER BY b.cpntname, b.flag, b.snid DESC",
            {storage, initiator}, &rows);
    std::vector<RetentionBlock> blocks;
    blocks.reserve(rows.size());
    for (const DbRow& r : rows)
        blocks.push_back({db_as_int(r[0]), db_as_text(r[1]), db_as_int(r[2]), db_as_int(r[3])});
    std::vector<DbRow> gone_rows;
    db_exec("SELECT cpntname, since FROM care_gone WHERE storage = ? AND initiator = ?",
            {storage, initiator}, &gone_rows);
    std::map<std::string, int64_t> gone;
    for (const DbRow& r : gone_rows) gone[db_as_text(r[0])] = db_as_int(r[1]);
    // The blocks of restores running on the storage are left to the next drop.
    const std::set<int64_t> read = restore_list_reading(storage);
    for (int64_t snid : retention_decide(rule, blocks, gone, now)) {
        if (read.count(snid)) continue;
        // Not stored any more: no list names it, and should its removal not be answered the
        // storage's check removes it.
        db_exec("UPDATE blocks SET stored = 0 WHERE storage = ? AND snid = ?", {storage, snid});
        out.push_back(snid);
    }
    if (!txn.commit()) out.clear();
    return out;
}
