// Group membership and storage records.
#include "group.h"

#include <string>
#include <vector>

#include "answer.h"
#include "db.h"

// Group 0 stands for no group here, so it yields false before any query is run.
bool group_is_member(uint32_t group, uint32_t host) {
    return group && db_int("SELECT COUNT(*) FROM members WHERE grp = ? AND host = ?",
                           {static_cast<int64_t>(group), static_cast<int64_t>(host)}, 0) > 0;
}

// The default membership sorts first, then the lowest group id: a host in groups 3 and 7 gets 7 if
// that one is its default, and 3 if neither is.
uint32_t group_of_host(uint32_t host) {
    return static_cast<uint32_t>(
        db_int("SELECT grp FROM members WHERE host = ? ORDER BY is_default DESC, grp LIMIT 1",
               {static_cast<int64_t>(host)}, 0));
}

// The caller owns the returned list. A host without storages in the group gets an empty list; null
// means that the query or an allocation failed.
yb_list* standin_storage_list(uint32_t group, uint32_t host) {
    std::vector<DbRow> rows;
    if (!db_exec("SELECT id, grp, totalspace, usedspace, available, full, fs_full, status, path "
                 "FROM storages WHERE grp = ? AND host = ? ORDER BY id",
                 {static_cast<int64_t>(group), static_cast<int64_t>(host)}, &rows))
        return nullptr;
    StandinList list(yb_list_newlist());
    if (!list) return nullptr;
    // These names pair by index with the SELECT's columns, so a change to either must keep the
    // same order and the loop's bound of 9.
    static const char* const names[] = {"STORAGEID", "GROUPID",   "TOTALSPACE",
                                        "USEDSPACE", "AVAILABLE", "FULL",
                                        "FS_FULL",   "STATUS",    "PATH"};
    for (const DbRow& r : rows) {
        PELEM e = yb_list_newelem();
        // An element that was not inserted does not belong to the list yet, so it is freed by
        // hand; the list's owner releases the others.
        if (!e || !yb_list_insertelem(list.get(), e)) {
            if (e) yb_list_free_elem(e);
            return nullptr;
        }
        for (size_t i = 0; i < 9; ++i) yb_list_addprop(e, names[i], db_as_text(r[i]).c_str());
    }
    return list.release();
}

// Grouping folds the memberships of several hosts into one row: two hosts in group 4 with
// is_default 0 and 1 give one element, whose MAX is 1.
yb_list* standin_group_list(const char* where_hosts_sql, const DbValue& key) {
    // where_hosts_sql is one of the callers' fixed texts: it selects host ids with one
    // parameter, never built from a request.
    std::string sql = std::string(
                          "SELECT g.id, g.name, MAX(m.is_default) FROM groups g JOIN members m "
                          "ON m.grp = g.id WHERE m.host IN (") +
                      where_hosts_sql + ") GROUP BY g.id ORDER BY g.id";
    std::vector<DbRow> rows;
    if (!db_exec(sql.c_str(), {key}, &rows)) return nullptr;
    StandinList list(yb_list_newlist());
    if (!list) return nullptr;
    for (const DbRow& r : rows) {
        PELEM e = yb_list_newelem();
        if (!e || !yb_list_insertelem(list.get(), e)) {
            if (e) yb_list_free_elem(e);
            return nullptr;
        }
        yb_list_addprop(e, "GROUPID", db_as_text(r[0]).c_str());
        yb_list_addprop(e, "GROUP_NAME", db_as_text(r[1]).c_str());
        // Other groups carry no DEFAULT property at all, rather than a "0".
        if (db_as_int(r[2]) == 1) yb_list_addprop(e, "DEFAULT", "1");
    }
    return list.release();
}
