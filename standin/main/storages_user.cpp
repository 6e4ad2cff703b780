// The main daemon's STORAGE_LIST for a user logged in without a certificate: the storages of one
// of his hosts, as the reconstruction of that host rebuilds them.
//   request (u4 user, u4 host, u4 0): user and host must be the login's, else (5, text);
//   answer (0, list, text), one element per storage of the host (by id): GROUPID, STORAGEID,
//   STATUS, NAME, GROUPNAME, PATH (may be empty), USEDSPACE, TOTALSPACE, AVAILABLE, FULL,
//   FS_FULL.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "answer.h"
#include "db.h"
#include "standin.h"
#include "yb_list.h"
#include "yb_log.h"

namespace {


void storage_names_schema() {
    db_exec(
        "CREATE TABLE IF NOT EXISTS storage_names(storage INTEGER PRIMARY KEY, "
        "name TEXT NOT NULL)");
}

int storage_list_user(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    yb_trans_args args{count, values, types};
    uint32_t user = 0, host = 0, zero = 1;
    const bool ok = count == 3 && arg_u4(count, values, types, 0, &user) &&
                    arg_u4(count, values, types, 1, &host) &&
                    arg_u4(count, values, types, 2, &zero) && zero == 0;
    const char* email = standin_session_user(t, cert);
    if (!email) return Answer().i4(kRefused).s("A user's login is needed").send(t);
    if (!ok) return Answer().i4(kRefused).s("STORAGE_LIST takes a user, a host and 0").send(t);
    if (user == 0 || standin_user_id(email) != user)
        return Answer().i4(kRefused).s("Not your account").send(t);
    if (db_host_setting(host, "USER") != email)
        return Answer().i4(kRefused).s("Not your machine").send(t);
    std::vector<DbRow> rows;
    storage_names_schema();
    if (!db_exec("SELECT s.grp, s.id, s.status, COALESCE(n.name, ''), COALESCE(g.name, ''), "
                 "s.path, s.usedspace, s.totalspace, s.available, s.full, s.fs_full "
                 "FROM storages s LEFT JOIN groups g ON g.id = s.grp "
                 "LEFT JOIN storage_names n ON n.storage = s.id WHERE s.host = ? ORDER BY s.id",
                 {static_cast<int64_t>(host)}, &rows))
        return Answer().i4(kRefused).s("State not readable").send(t);
    StandinList list(yb_list_newlist());
    if (!list) return Answer().i4(kRefused).s("Out of memory").send(t);
    static const char* const names[] = {"GROUPID",   "STORAGEID", "STATUS",    "NAME",
                                        "GROUPNAME", "PATH",      "USEDSPACE", "TOTALSPACE",
                                        "AVAILABLE", "FULL",      "FS_FULL"};
    for (const DbRow& r : rows) {
        PELEM e = yb_list_addelem(list.get(), nullptr);
        if (!e) return Answer().i4(kRefused).s("Out of memory").send(t);
        for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i)
            yb_list_addprop(e, names[i], db_as_text(r[i]).c_str());
    }
    return Answer().i4(TRANS_OK).list(list.get()).s("OK").send(t);
}

}  // namespace

bool standin_storage_set_name(int64_t storage, const std::string& name) {
    storage_names_schema();
    return db_exec("INSERT OR REPLACE INTO storage_names(storage, name) VALUES(?, ?)",
                   {storage, name});
}

void standin_register_storage_list_user(void) {
    standin_add("STORAGE_LIST", storage_list_user);
}
