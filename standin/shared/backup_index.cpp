// The backup index tables of the state database.
#include "backup_index.h"

#include <ctime>

#include "db.h"

namespace {

// A path stored by three runs has one row in backup_entries and three in backup_versions, one per
// run. SQLite numbers a new run one above the largest id present, so a larger id means a later
// run; the queries below rely on this when they take MAX(run) or order by id to find the newest.
const char* const kTables[] = {
    "CREATE TABLE IF NOT EXISTS backup_runs(id INTEGER PRIMARY KEY, host INTEGER NOT NULL, "
    "grp INTEGER NOT NULL, action INTEGER NOT NULL DEFAULT 0, task INTEGER NOT NULL DEFAULT 0, "
    "storage INTEGER NOT NULL DEFAULT 0, started INTEGER NOT NULL, "
    "finished INTEGER NOT NULL DEFAULT 0, state TEXT NOT NULL DEFAULT 'running', "
    "totalfile INTEGER NOT NULL DEFAULT 0, donefile INTEGER NOT NULL DEFAULT 0, "
    "totalvolume INTEGER NOT NULL DEFAULT 0, donevolume INTEGER NOT NULL DEFAULT 0)",
    "CREATE TABLE IF NOT EXISTS backup_entries(id INTEGER PRIMARY KEY, host INTEGER NOT NULL, "
    "path TEXT NOT NULL, type INTEGER NOT NULL, UNIQUE(host, path))",
    "CREATE TABLE IF NOT EXISTS backup_versions(entry INTEGER NOT NULL, run INTEGER NOT NULL, "
    "size INTEGER NOT NULL, modtime INTEGER NOT NULL, PRIMARY KEY(entry, run))",
};

// Columns are read by position, so the order here has to match kRunColumns; a new column goes at
// the same place in both.
BackupRun run_of(const DbRow& r) {
    BackupRun b;
    b.backupid = db_as_int(r[0]);
    b.host = db_as_int(r[1]);
    b.grp = db_as_int(r[2]);
    b.action = db_as_int(r[3]);
    b.task = db_as_int(r[4]);
    b.storage = db_as_int(r[5]);
    b.started = db_as_int(r[6]);
    b.finished = db_as_int(r[7]);
    b.state = db_as_text(r[8]);
    b.totalfile = db_as_int(r[9]);
    b.donefile = db_as_int(r[10]);
    b.totalvolume = db_as_int(r[11]);
    b.donevolume = db_as_int(r[12]);
    return b;
}

// Ends in a space because callers append their own WHERE clause directly to it.
const char kRunColumns[] =
    "SELECT id, host, grp, action, task, storage, started, finished, state, totalfile, "
    "donefile, totalvolume, donevolume FROM backup_runs ";

// Also reads by position: each SELECT that feeds it lists id, path, type, size, modtime and run in
// that order. The first three come from the entry, the rest from one of its versions.
BackupIndexEntry entry_of(const DbRow& r) {
    BackupIndexEntry e;
    e.fileid = db_as_int(r[0]);
    e.path = db_as_text(r[1]);
    e.type = static_cast<int>(db_as_int(r[2]));
    e.size = db_as_int(r[3]);
    e.modtime = db_as_int(r[4]);
    e.backupid = db_as_int(r[5]);
    return e;
}

}  // namespace

bool backup_index_schema(void) {
    // Once per process and database connection: the tables are created with IF NOT EXISTS.
    static bool done = false;
    // The lock guards done as well as the creation of the tables. It is recursive, so db_exec can
    // take it again on this thread.
    auto lock = db_lock();
    if (done) return true;
    for (const char* sql : kTables)
        if (!db_exec(sql)) return false;
    // Set only once all the statements have succeeded, so a call that fails, for example before
    // the database is open, is tried again by the next one.
    done = true;
    return true;
}

// State, finish time and counts are left to the column defaults: 'running' and zeros.
int64_t backup_index_begin_run(int64_t host, int64_t grp, int64_t action, int64_t task,
                               int64_t storage) {
    if (!backup_index_schema()) return 0;
    // Held over both the insert and db_last_id: the last id belongs to the connection, which all
    // threads share, so another thread's insert in between would hand back the wrong run.
    auto lock = db_lock();
    if (!db_exec("INSERT INTO backup_runs(host, grp, action, task, storage, started) "
                 "VALUES(?, ?, ?, ?, ?, ?)",
                 {host, grp, action, task, storage, static_cast<int64_t>(time(nullptr))}))
        return 0;
    return db_last_id();
}

int64_t backup_index_record(int64_t backupid, int64_t host, const std::string& path, int type,
                            int64_t size, int64_t modtime) {
    if (!backup_index_schema() || path.empty()) return 0;
    // Entry and version are written together or not at all: each early return below leaves the
    // transaction uncommitted, and its destructor rolls it back. It also holds the database lock,
    // which keeps db_last_id right, and becomes a savepoint when the caller already has a
    // transaction open.
    DbTxn txn;
    if (!txn.ok()) return 0;
    // 0 stands for "not seen yet", as SQLite's automatic ids start at 1.
    int64_t fileid =
        db_int("SELECT id FROM backup_entries WHERE host = ? AND path = ?", {host, path}, 0);
    if (!fileid) {
        if (!db_exec("INSERT INTO backup_entries(host, path, type) VALUES(?, ?, ?)",
                     {host, path, static_cast<int64_t>(type)}))
            return 0;
        fileid = db_last_id();
    } else if (!db_exec("UPDATE backup_entries SET type = ? WHERE id = ?",
                        {static_cast<int64_t>(type), fileid})) {
        return 0;
    }
    // The key is (entry, run), so recording a path twice in one run keeps only the last size and
    // modtime.
    if (!db_exec("INSERT OR REPLACE INTO backup_versions(entry, run, size, modtime) "
                 "VALUES(?, ?, ?, ?)",
                 {fileid, backupid, size, modtime}))
        return 0;
    return txn.commit() ? fileid : 0;
}

// True means that the statement ran; an id that matches no run changes nothing and still gives
// true.
bool backup_index_end_run(int64_t backupid, const std::string& state, int64_t totalfile,
                          int64_t donefile, int64_t totalvolume, int64_t donevolume) {
    if (!backup_index_schema()) return false;
    return db_exec("UPDATE backup_runs SET state = ?, finished = ?, totalfile = ?, donefile = ?, "
                   "totalvolume = ?, donevolume = ? WHERE id = ?",
                   {state, static_cast<int64_t>(time(nullptr)), totalfile, donefile, totalvolume,
                    donevolume, backupid});
}

// The counts replace the stored ones rather than adding to them, so callers pass running totals.
bool backup_index_run_counts(int64_t backupid, int64_t totalfile, int64_t donefile,
                             int64_t totalvolume, int64_t donevolume) {
    if (!backup_index_schema()) return false;
    return db_exec("UPDATE backup_runs SET totalfile = ?, donefile = ?, totalvolume = ?, "
                   "donevolume = ? WHERE id = ?",
                   {totalfile, donefile, totalvolume, donevolume, backupid});
}

// A failed query gives an empty list, the same as a host without runs.
std::vector<BackupRun> backup_index_runs(int64_t host) {
    std::vector<BackupRun> out;
    std::vector<DbRow> rows;
    if (!backup_index_schema()) return out;
    db_exec((std::string(kRunColumns) + "WHERE host = ? ORDER BY id").c_str(), {host}, &rows);
    for (const DbRow& r : rows) out.push_back(run_of(r));
    return out;
}

bool backup_index_last_run(int64_t host, int64_t grp, BackupRun* out) {
    std::vector<DbRow> rows;
    if (!backup_index_schema()) return false;
    db_exec((std::string(kRunColumns) + "WHERE host = ? AND grp = ? ORDER BY id DESC LIMIT 1")
                .c_str(),
            {host, grp}, &rows);
    // *out is left untouched when there is no run.
    if (rows.empty()) return false;
    *out = run_of(rows[0]);
    return true;
}

std::vector<BackupIndexEntry> backup_index_entries(int64_t host, int64_t backupid) {
    std::vector<BackupIndexEntry> out;
    std::vector<DbRow> rows;
    if (!backup_index_schema()) return out;
    // For an entry stored by runs 3 and 5, backupid 3 gives its version from run 3 and backupid 0
    // the one from run 5. With 0 the newest run is found per entry, so a file last stored by run 3
    // is still listed after run 5 went without it.
    if (backupid)
        db_exec("SELECT e.id, e.path, e.type, v.size, v.modtime, v.run FROM backup_entries e "
                "JOIN backup_versions v ON v.entry = e.id WHERE e.host = ? AND v.run = ? "
                "ORDER BY e.path",
                {host, backupid}, &rows);
    else
        db_exec("SELECT e.id, e.path, e.type, v.size, v.modtime, v.run FROM backup_entries e "
                "JOIN backup_versions v ON v.entry = e.id WHERE e.host = ? AND v.run = "
                "(SELECT MAX(run) FROM backup_versions WHERE entry = e.id) ORDER BY e.path",
                {host}, &rows);
    for (const DbRow& r : rows) out.push_back(entry_of(r));
    return out;
}

// The comparison with after is strict, so a caller gets the next page by passing the last path it
// received.
std::vector<BackupIndexEntry> backup_index_files_under(int64_t host, const std::string& prefix,
                                                       const std::string& after, int64_t limit) {
    std::vector<BackupIndexEntry> out;
    std::vector<DbRow> rows;
    if (!backup_index_schema() || prefix.empty() || prefix.back() != '/') return out;
    // The paths under prefix are those from prefix up to, not including, prefix with its
    // closing '/' made the next byte ('0'): a range the (host, path) index walks in order.
    std::string end = prefix;
    // For prefix "/home/a/" the end is "/home/a0": "/home/a/x" sorts before it and is kept, while
    // "/home/ab" sorts after it and is left out.
    end.back() = '/' + 1;
    db_exec("SELECT e.id, e.path, e.type, v.size, v.modtime, v.run FROM backup_entries e "
            "JOIN backup_versions v ON v.entry = e.id WHERE e.host = ? AND e.path > ? AND "
            "e.path < ? AND e.type = ? AND v.run = "
            "(SELECT MAX(run) FROM backup_versions WHERE entry = e.id) ORDER BY e.path LIMIT ?",
            {host, after, end, static_cast<int64_t>(kIndexFile), limit}, &rows);
    for (const DbRow& r : rows) out.push_back(entry_of(r));
    return out;
}

// The host is matched too, so a fileid that belongs to another host gives an empty list.
std::vector<BackupIndexEntry> backup_index_versions(int64_t host, int64_t fileid) {
    std::vector<BackupIndexEntry> out;
    std::vector<DbRow> rows;
    if (!backup_index_schema()) return out;
    db_exec("SELECT e.id, e.path, e.type, v.size, v.modtime, v.run FROM backup_entries e "
            "JOIN backup_versions v ON v.entry = e.id WHERE e.host = ? AND e.id = ? "
            "ORDER BY v.run",
            {host, fileid}, &rows);
    for (const DbRow& r : rows) out.push_back(entry_of(r));
    return out;
}
