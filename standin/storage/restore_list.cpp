// The versions a restore reads and the elements of its list (see restore_list.h).
#include "restore_list.h"

#include "answer.h"
#include "db.h"
#include "vault_trans.h"

namespace {

constexpr int64_t kFolder = 2;

// Creates the table on first use and remembers success for the life of the process. The lock
// covers both the test and the set of done, and a failed creation leaves done false, so the next
// call tries again.
bool schema() {
    static bool done = false;
    auto lock = db_lock();
    if (!done)
        done = db_exec("CREATE TABLE IF NOT EXISTS restore_reading(task INTEGER NOT NULL, "
                       "storage INTEGER NOT NULL, snid INTEGER NOT NULL, "
                       "PRIMARY KEY(task, storage, snid))");
    return done;
}
// Values of a block row's flag. kContent equals kFolder in number, but that one is compared with
// cpnttype, another column.
constexpr int64_t kContent = 2, kCosmetic = 1;

// The words of what the storage lacks of a version.
std::string lacking(const RestoreVersion& v, int64_t storage) {
    const auto it = v.on.find(storage);
    const bool content = it != v.on.end() && it->second.content;
    const bool stat = it != v.on.end() && it->second.stat;
    const std::string where = "storage " + dec(storage);
    // A folder needs no content block, so the only thing it can lack is the cosmetic one, whatever
    // content says.
    if (v.cpnttype == kFolder || (content && !stat))
        return "its times and mode are not on " + where;
    if (stat) return "its content is not on " + where;
    return "its content and its times and mode are not on " + where;
}

}  // namespace

// A number of 0 in Held means no such block. The cosmetic block is tested first because files and
// folders both need it.
bool RestoreVersion::whole_on(int64_t storage) const {
    const auto it = on.find(storage);
    if (it == on.end() || !it->second.stat) return false;
    return cpnttype == kFolder || it->second.content;
}

// Both loops follow the map's order, so the lowest storage number wins among equals. With content
// alone on 5, the cosmetic block alone on 3 and 9 preferred, nothing is whole and 5 is returned;
// restore_list_add then makes a failed element of it.
int64_t RestoreVersion::best_storage(int64_t preferred) const {
    if (whole_on(preferred)) return preferred;
    for (const auto& [storage, held] : on)
        if (whole_on(storage)) return storage;
    for (const auto& [storage, held] : on)
        if (held.content) return storage;
    return on.empty() ? preferred : on.begin()->first;
}

RestoreBlocks::RestoreBlocks(int64_t initiator) {
    std::vector<DbRow> rows;
    // version() depends on this order: the rows of one run must lie together, newest run first,
    // and the higher block number first within a run.
    db_exec("SELECT b.cpntname, b.task, b.storage, b.flag, b.snid, b.cpnttype, b.mode_time, "
            "b.checksum FROM blocks b JOIN tasks t ON t.id = b.task WHERE b.stored = 1 AND "
            "t.kind = 'backup' AND t.initiator = ? ORDER BY b.cpntname, b.task DESC, b.snid DESC",
            {initiator}, &rows);
    for (const DbRow& r : rows)
        rows_[db_as_text(r[0])].push_back({db_as_int(r[1]), db_as_int(r[2]), db_as_int(r[3]),
                                           db_as_int(r[4]), db_as_int(r[5]), db_as_int(r[6]),
                                           db_is_null(r[7]) ? "" : db_as_text(r[7])});
}

// Walks the component's rows from the newest run down and gathers those of the first run within
// bound, split by storage. With rows of tasks 9, 9 and 7 and a bound of 8, both rows of 9 are
// passed over and the version is that of task 7.
RestoreVersion RestoreBlocks::version(const std::string& cpntname, int64_t bound) const {
    RestoreVersion v;
    v.cpntname = cpntname;
    const auto it = rows_.find(cpntname);
    if (it == rows_.end()) return v;
    for (const Row& r : it->second) {
        if (bound && r.task > bound) continue;
        if (!v.task) v.task = r.task;
        // Blocks of two runs must never be mixed in one version, so the first row of an older run
        // ends the walk.
        if (r.task != v.task) break;
        // The type starts at 1 and only rises, so one row of type 2 makes the whole version a
        // folder.
        if (r.cpnttype > v.cpnttype) v.cpnttype = r.cpnttype;
        RestoreVersion::Held& held = v.on[r.storage];
        // Two blocks of one flag from the same run on a storage: the later number counts.
        if (r.flag == kContent && !held.content) {
            held.content = r.snid;
            held.checksum = r.checksum;
            // Either block sets mode_time; when a storage has both, the one with the lower number
            // is read last and its time stays.
            held.mode_time = r.mode_time;
        } else if (r.flag == kCosmetic && !held.stat) {
            held.stat = r.snid;
            held.mode_time = r.mode_time;
        }
    }
    return v;
}

// The map sorts paths as strings, and a folder's path is a prefix of the paths below it, which
// puts it ahead of them.
std::vector<RestoreVersion> RestoreBlocks::newest() const {
    std::vector<RestoreVersion> out;
    for (const auto& [cpntname, rows] : rows_) out.push_back(version(cpntname));
    return out;
}

int64_t restore_run_task(int64_t backupid) {
    return db_int("SELECT task FROM backup_runs WHERE id = ?", {backupid}, 0);
}

// The run's task is used as an upper bound, not as an exact match: a file the run did not store
// again is judged by its latest earlier version. One with no stored version at all is not held.
bool restore_version_held(const RestoreBlocks& blocks, const std::string& path, bool folder,
                          int64_t backupid) {
    const int64_t task = restore_run_task(backupid);
    if (folder || !task) return true;
    const RestoreVersion v = blocks.version(path, task);
    for (const auto& [storage, held] : v.on)
        if (v.whole_on(storage)) return true;
    return false;
}

// Wholeness decides both the list the element joins and its last properties: block numbers to
// read, or a result with its reason.
bool restore_list_add(const RestoreVersion& v, int64_t storage, const std::string& redir,
                      yb_list* list, yb_list* failed) {
    const bool whole = v.whole_on(storage);
    PELEM e = standin_new_elem(whole ? list : failed);
    if (!e) return false;
    const auto it = v.on.find(storage);
    // A storage without any block of the version gets an empty Held, so MODE_TIME is written as 0.
    const RestoreVersion::Held held = it == v.on.end() ? RestoreVersion::Held() : it->second;
    yb_list_addprop(e, "STORAGEID", dec(storage).c_str());
    yb_list_addprop(e, "MODE_TIME", dec(held.mode_time).c_str());
    yb_list_addprop(e, "CPNTNAME", v.cpntname.c_str());
    if (!redir.empty()) yb_list_addprop(e, "REDIR_PATH", redir.c_str());
    yb_list_addprop(e, "CPNTTYPE", dec(v.cpnttype).c_str());
    if (!whole) {
        std::string why = "The restoration of component '" + v.cpntname + "' has failed: " +
                          lacking(v, storage);
        // Names the other storages that could serve the version: when 4 and 7 hold it whole, the
        // reason ends with "(storage 4, 7 holds it)".
        std::string elsewhere;
        for (const auto& [other, h] : v.on)
            if (other != storage && v.whole_on(other))
                elsewhere += (elsewhere.empty() ? "" : ", ") + dec(other);
        if (!elsewhere.empty()) why += " (storage " + elsewhere + " holds it)";
        yb_list_addprop(e, "RESULT", "0");
        // The code of a block the storage cannot give back.
        yb_list_addprop(e, "ERR_CODE", dec(VAULT_ERR_OPEN).c_str());
        yb_list_addprop(e, "COMMENT", why.c_str());
        yb_list_addprop(e, "FILESIZE", "0");
        return true;
    }
    if (v.cpnttype != kFolder) yb_list_addprop(e, "CONTENT_SNID", dec(held.content).c_str());
    yb_list_addprop(e, "STAT_SNID", dec(held.stat).c_str());
    // The content's MD5 at backup: the restore compares what it writes with it.
    if (!held.checksum.empty()) yb_list_addprop(e, "CHECKSUM", held.checksum.c_str());
    return true;
}

// Takes the numbers back from the finished elements, so what is noted is what the list names. A
// property that is absent, as a folder's CONTENT_SNID is, gets skipped, and a number already noted
// is ignored. A null list notes nothing and succeeds.
bool restore_list_note_reading(int64_t task, int64_t storage, yb_list* list) {
    if (!schema()) return false;
    for (PELEM e = list ? list->phead : nullptr; e; e = e->pnext)
        for (const char* name : {"CONTENT_SNID", "STAT_SNID"}) {
            int64_t snid = 0;
            const char* text = yb_list_getprop(e, name);
            if (text && parse_i64(text, &snid) &&
                !db_exec("INSERT OR IGNORE INTO restore_reading(task, storage, snid) "
                         "VALUES(?, ?, ?)",
                         {task, storage, snid}))
                return false;
        }
    return true;
}

void restore_list_done(int64_t task) {
    if (schema()) db_exec("DELETE FROM restore_reading WHERE task = ?", {task});
}

// The join with open tasks makes rows left by an ended task harmless: they no longer hold back a
// block even if restore_list_done was not called for it.
std::set<int64_t> restore_list_reading(int64_t storage) {
    std::set<int64_t> out;
    std::vector<DbRow> rows;
    if (schema())
        db_exec("SELECT r.snid FROM restore_reading r JOIN tasks t ON t.id = r.task WHERE "
                "r.storage = ? AND t.state = 'open'",
                {storage}, &rows);
    for (const DbRow& r : rows) out.insert(db_as_int(r[0]));
    return out;
}
