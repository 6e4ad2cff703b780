// The group information that the group daemon gives a logged-in user: GROUP_GETINFO, and the
// group's privacy setting that `standin admin group add|set ... PRIVACY=` stores.
#include <cstdint>
#include <string>

#include "answer.h"
#include "db.h"
#include "group.h"
#include "standin.h"
#include "yb_conn.h"
#include "yb_list.h"
#include "yb_log.h"

namespace {

// Private (1) unless set otherwise.
constexpr int64_t kDefaultPrivacy = 1;

// The table is made by the first PRIVACY= setting: scenes made before it existed work unchanged.
bool privacy_table() {
    return db_exec(
        "CREATE TABLE IF NOT EXISTS group_privacy(grp INTEGER PRIMARY KEY, "
        "privacy INTEGER NOT NULL)");
}

// A scene whose privacy table was never made (no PRIVACY= given) fails the query: the default.
int64_t group_privacy(uint32_t group) {
    return db_int("SELECT privacy FROM group_privacy WHERE grp = ?", {static_cast<int64_t>(group)},
                  kDefaultPrivacy);
}

// Whether this process is the daemon of the group: the group exists and the group role's
// address that the main daemon hands out names this process's host id.
bool serves_group(uint32_t group) {
    uint32_t gd_host = 0;
    int gd_port = 0;
    return db_int("SELECT COUNT(*) FROM groups WHERE id = ?", {static_cast<int64_t>(group)}, 0) &&
           db_endpoint("group", &gd_host, &gd_port) && gd_host == yb_conn_get_local_hostid();
}

int group_getinfo(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    yb_trans_args args{count, values, types};
    uint32_t group = 0;
    const bool ok = count == 1 && arg_u4(count, values, types, 0, &group);
    // A user's request: the session's login check passed, no certificate.
    const char* user = !cert && t->psess && t->psess->v_passwd ? t->user : nullptr;
    if (!user) return Answer().i4(TRANS_ERROR).s("A user's login is needed").send(t);
    if (!ok) return Answer().i4(TRANS_ERROR).s("GROUP_GETINFO takes one group id").send(t);
    const int64_t gid = group;
    const bool member =
        serves_group(group) &&
        db_int(
            "SELECT COUNT(*) FROM members m JOIN host_settings s ON s.host = m.host AND "
            "s.name = 'USER' WHERE m.grp = ? AND s.value = ?",
            {gid, std::string(user)}, 0) > 0;
    if (!member) return Answer().i4(TRANS_ERROR).s("Not a member of this group").send(t);
    // The users of the group, as the server counts them: the owners of its member hosts and
    // the users it lists (those the album pages show), each once.
    const int64_t users = db_int(
        "SELECT COUNT(*) FROM (SELECT s.value FROM members m JOIN host_settings s ON "
        "s.host = m.host AND s.name = 'USER' WHERE m.grp = ?1 UNION SELECT u.email FROM "
        "group_users g JOIN users u ON u.id = g.user WHERE g.grp = ?1)",
        {gid}, 0);
    StandinList list(yb_list_newlist());
    if (!list) return Answer().i4(TRANS_ERROR).s("Out of memory").send(t);
    yb_list_addlprop(list.get(), "NBUSERS", dec(users).c_str());
    yb_list_addlprop(list.get(), "PRIVACY", dec(group_privacy(group)).c_str());
    yb_list_addlprop(list.get(), "GROUPID", dec(gid).c_str());
    yb_list_addlprop(list.get(), "GROUP_NAME",
                     db_text("SELECT name FROM groups WHERE id = ?", {gid}, "").c_str());
    return Answer().i4(TRANS_OK).list(list.get()).s("OK").send(t);
}

}  // namespace

bool group_set_privacy(int64_t group, int64_t privacy) {
    return privacy_table() &&
           db_exec("INSERT OR REPLACE INTO group_privacy(grp, privacy) VALUES(?, ?)",
                   {group, privacy});
}

void standin_register_group_info(void) {
    standin_add("GROUP_GETINFO", group_getinfo);
}
