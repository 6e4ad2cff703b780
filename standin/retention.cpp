// The retention of a host's backups on a storage: which stored blocks its RETENTION text no
// longer keeps (storage_care.h).
#include <sys/stat.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "db.h"
#include "storage_care.h"
#include "yb_convert.h"

namespace {

constexpr int64_t kDay = 24 * 3600;

// The duration the text keeps a replaced or deleted version, in seconds, by the smallest unit
// it sets (as the backup window shows it); 0 when it sets none.
int64_t duration_of(const yb_retention& r) {
    if (r.flag & YB_RETENTION_DAY) return r.day * kDay;
    if (r.flag & YB_RETENTION_WEEK) return r.week * 7 * kDay;
    if (r.flag & YB_RETENTION_MONTH) return r.month * 30 * kDay;
    if (r.flag & YB_RETENTION_YEAR) return r.year * 365 * kDay;
    return 0;
}

}  // namespace

std::string retention_of(int64_t host, int64_t group) {
    return db_text("SELECT retention FROM backups WHERE host = ? AND grp = ? ORDER BY action "
                   "LIMIT 1",
                   {host, group}, "");
}

std::vector<int64_t> retention_dropped(int64_t storage, int64_t initiator,
                                       const std::string& text) {
    std::vector<int64_t> out;
    yb_retention r{};
    if (text.empty() || !care_schema() || !yb_convert_strtoretention(text.c_str(), &r))
        return out;
    const bool by_versions = (r.flag & YB_RETENTION_VERSION) && r.version > 0;
    const int64_t duration = duration_of(r);
    if (!by_versions && !duration) return out;
    const int64_t now = care_now();
    // Every stored block of the initiator's backups, newest first per component and flag, with
    // the end of the run that stored it.
    std::vector<DbRow> rows;
    db_exec("SELECT b.snid, b.cpntname, b.flag, COALESCE(r.ended, 0) FROM blocks b "
            "JOIN tasks t ON t.id = b.task LEFT JOIN care_runs r ON r.task = b.task "
            "WHERE b.storage = ? AND b.stored = 1 AND t.kind = 'backup' AND t.initiator = ? "
            "ORDER BY b.cpntname, b.flag, b.snid DESC",
            {storage, initiator}, &rows);
    std::string name;
    int64_t flag = -1, index = 0, successor_time = 0;
    bool deleted_long_ago = false;
    for (const DbRow& row : rows) {
        const int64_t snid = db_as_int(row[0]), f = db_as_int(row[2]), ended = db_as_int(row[3]);
        const std::string cpnt = db_as_text(row[1]);
        if (cpnt != name) {
            name = cpnt;
            flag = -1;
            // A component no longer on the host is noted once; it loses every block when it
            // has been gone longer than the duration (kept for ever without one).
            struct stat st {};
            if (lstat(cpnt.c_str(), &st) == 0) {
                db_exec("DELETE FROM care_gone WHERE storage = ? AND initiator = ? AND "
                        "cpntname = ?",
                        {storage, initiator, cpnt});
                deleted_long_ago = false;
            } else {
                db_exec("INSERT OR IGNORE INTO care_gone(storage, initiator, cpntname, since) "
                        "VALUES(?, ?, ?, ?)",
                        {storage, initiator, cpnt, now});
                const int64_t since =
                    db_int("SELECT since FROM care_gone WHERE storage = ? AND initiator = ? AND "
                           "cpntname = ?",
                           {storage, initiator, cpnt}, now);
                deleted_long_ago = duration && now - since > duration;
            }
        }
        if (f != flag) {
            flag = f;
            index = 0;
        } else {
            ++index;
        }
        bool keep;
        if (deleted_long_ago) {
            keep = false;
        } else if (index == 0) {
            keep = true;
        } else {
            // An older version: kept while within the count, or while it was replaced less than
            // the duration ago.
            keep = (by_versions && index < r.version) ||
                   (duration && (successor_time == 0 || now - successor_time <= duration));
        }
        if (!keep) out.push_back(snid);
        successor_time = ended;
    }
    return out;
}
