// The group daemon's album synchronisation to devices on "serv_transmaster" v1, for users logged
// in without a certificate: which of the user's devices receive an album
// (DEV_ALBUM_SYNCHRO_LIST) and the changes to that (DEV_ALBUM_SYNCHRO_MODIFY); and `standin
// admin device sync DEVID ALBUM` for a pair made by the scene.
//
// A pair (device, album) is a row of device_synchro; its id is the DEV_SYNCHRO_ID of the list.
// A device's HOSTID in the list is its device id. Changes are taken only for the user's own
// devices attached to the host the request comes from (its certificate's, else the connection
// header's): one element that fails refuses the whole list and nothing is changed.
// Answers are (i4 0, ...) or (i4 5, s text).
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "album_access.h"
#include "answer.h"
#include "db.h"
#include "standin.h"
#include "yb_list.h"
#include "yb_sess.h"

namespace {


void synchro_schema() {
    db_exec("CREATE TABLE IF NOT EXISTS device_synchro(id INTEGER PRIMARY KEY, "
            "device INTEGER NOT NULL, album INTEGER NOT NULL, UNIQUE(device, album))");
}

// Whether the album exists in the group (any group when group is 0) and uid may see it: his
// own, else one whose "visible" right he holds as a member of its group.
bool album_visible(int64_t album, int64_t group, uint32_t uid) {
    std::vector<DbRow> rows;
    db_exec("SELECT grp, owner FROM albums WHERE id = ?", {album}, &rows);
    if (rows.empty()) return false;
    const int64_t grp = db_as_int(rows[0][0]);
    if (group && grp != group) return false;
    if (db_as_int(rows[0][1]) == static_cast<int64_t>(uid)) return true;
    return db_int("SELECT COUNT(*) FROM group_users WHERE grp = ? AND user = ?",
                  {grp, static_cast<int64_t>(uid)}, 0) > 0 &&
           standin_album_right(album, uid, "visible") == "1";
}

// DEV_ALBUM_SYNCHRO_LIST (u4 group, u4 user, u4 album): one element per device of the user.
int synchro_list(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    yb_trans_args args{count, values, types};
    uint32_t group = 0, asked = 0, album = 0;
    const bool ok = count == 3 && arg_u4(count, values, types, 0, &group) &&
                    arg_u4(count, values, types, 1, &asked) &&
                    arg_u4(count, values, types, 2, &album);
    if (!ok) return refuse(t, "DEV_ALBUM_SYNCHRO_LIST takes a group, a user and an album");
    int answered = 0;
    const uint32_t uid = standin_album_group_user(t, cert, group, &answered);
    if (!uid) return answered;
    if (asked != uid) return refuse(t, "Not your account");
    if (!album_visible(album, group, uid)) return refuse(t, "Unknown album");
    std::vector<DbRow> rows;
    db_exec("SELECT d.id, d.name, ty.title, m.type, d.attached, s.id FROM devices d "
            "LEFT JOIN dev_models dm ON dm.id = d.model "
            "LEFT JOIN dev_manufacturers m ON m.id = dm.manufacturer "
            "LEFT JOIN dev_types ty ON ty.id = m.type "
            "LEFT JOIN device_synchro s ON s.device = d.id AND s.album = ? "
            "WHERE d.user = ? ORDER BY d.id",
            {static_cast<int64_t>(album), static_cast<int64_t>(uid)}, &rows);
    StandinList list(yb_list_newlist());
    if (!list) return refuse(t, "Out of memory");
    for (const DbRow& r : rows) {
        yb_elem* e = standin_new_elem(list.get());
        if (!e) return refuse(t, "Out of memory");
        yb_list_addprop(e, "HOSTID", db_as_text(r[0]).c_str());
        yb_list_addprop(e, "HOSTNAME", db_as_text(r[1]).c_str());
        if (!db_is_null(r[2])) yb_list_addprop(e, "TITLE", db_as_text(r[2]).c_str());
        if (!db_is_null(r[3])) yb_list_addprop(e, "TYPE", db_as_text(r[3]).c_str());
        if (!db_is_null(r[4])) {
            const uint32_t host = static_cast<uint32_t>(db_as_int(r[4]));
            yb_list_addprop(e, "ATTACHED_HOSTID", dec(host).c_str());
            const std::string name = db_host_setting(host, "HOSTNAME");
            if (!name.empty()) yb_list_addprop(e, "ATTACHED_HOSTNAME", name.c_str());
        }
        if (!db_is_null(r[5])) yb_list_addprop(e, "DEV_SYNCHRO_ID", db_as_text(r[5]).c_str());
    }
    return Answer().i4(TRANS_OK).list(list.get()).s("ok").send(t);
}

struct Change {
    int64_t device;
    bool remove;
};

// One element of the change list checked: *out the change, else the refusal text.
bool check_change(yb_elem* e, uint32_t album, uint32_t uid, uint32_t host, Change* out,
                  std::string* why) {
    const char* remove = yb_list_getprop(e, "REMOVE");
    const char* refid = yb_list_getprop(e, "DEV_SYNCHRO_REFID");
    const char* target = yb_list_getprop(e, remove ? "HOSTID" : "DEV_SYNCHRO_HOSTID");
    uint32_t dev = 0, ref = 0;
    if (remove ? std::string(remove) != "1" : !refid)
        return *why = "Every element needs DEV_SYNCHRO_REFID or REMOVE 1", false;
    if (!remove && (!parse_u32(refid, &ref) || ref != album))
        return *why = "DEV_SYNCHRO_REFID is not the album", false;
    if (!target || !parse_u32(target, &dev))
        return *why = remove ? "An element to remove needs HOSTID"
                             : "An element to add needs DEV_SYNCHRO_HOSTID",
               false;
    std::vector<DbRow> rows;
    db_exec("SELECT user, attached FROM devices WHERE id = ?", {static_cast<int64_t>(dev)}, &rows);
    if (rows.empty() || db_as_int(rows[0][0]) != static_cast<int64_t>(uid))
        return *why = "Not your device: " + dec(dev), false;
    if (db_is_null(rows[0][1]) || db_as_int(rows[0][1]) != static_cast<int64_t>(host))
        return *why = "Device " + dec(dev) + " is not attached to this host", false;
    *out = Change{static_cast<int64_t>(dev), remove != nullptr};
    return true;
}

// DEV_ALBUM_SYNCHRO_MODIFY (u4 user, u4 album, l changes).
int synchro_modify(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    yb_trans_args args{count, values, types};
    uint32_t asked = 0, album = 0;
    const bool ok = count == 3 && arg_u4(count, values, types, 0, &asked) &&
                    arg_u4(count, values, types, 1, &album) && arg_list(count, values, types, 2);
    StandinList changes(ok ? yb_list_copylist(arg_list(count, values, types, 2)) : nullptr);
    const char* email = standin_session_user(t, cert);
    const uint32_t uid = email ? standin_user_id(email) : 0;
    if (!uid) return refuse(t, "A user's login is needed");
    if (!ok || !changes) return refuse(t, "DEV_ALBUM_SYNCHRO_MODIFY takes a user, an album and a list");
    if (asked != uid) return refuse(t, "Not your account");
    if (!album_visible(album, 0, uid)) return refuse(t, "Unknown album");
    // The certificate's host, else the host the connection header names.
    uint32_t host = cert;
    if (!host && t->psess && t->psess->pconn) host = t->psess->pconn->hostid_r;
    DbTxn txn;
    if (!txn.ok()) return refuse(t, "Database busy");
    std::vector<Change> todo;
    for (yb_elem* e = changes->phead; e; e = e->pnext) {
        Change c{};
        std::string why;
        if (!check_change(e, album, uid, host, &c, &why)) return refuse(t, why);
        todo.push_back(c);
    }
    for (const Change& c : todo) {
        if (c.remove)
            db_exec("DELETE FROM device_synchro WHERE device = ? AND album = ?",
                    {c.device, static_cast<int64_t>(album)});
        else
            db_exec("INSERT OR IGNORE INTO device_synchro(device, album) VALUES(?, ?)",
                    {c.device, static_cast<int64_t>(album)});
    }
    if (!txn.commit()) return refuse(t, "Can't store the synchronisation");
    return Answer().i4(TRANS_OK).s("Synchronisation saved").send(t);
}

}  // namespace

void standin_register_device_synchro(void) {
    synchro_schema();
    standin_add("DEV_ALBUM_SYNCHRO_LIST", synchro_list);
    standin_add("DEV_ALBUM_SYNCHRO_MODIFY", synchro_modify);
}

int standin_admin_device_sync(const std::vector<std::string>& a) {
    // device sync DEVID ALBUM: prints the pair's id.
    uint32_t dev = 0, album = 0;
    if (a.size() != 4 || !parse_u32(a[2].c_str(), &dev) || !parse_u32(a[3].c_str(), &album)) {
        fprintf(stderr, "usage: standin admin --db FILE device sync DEVID ALBUM\n");
        return 2;
    }
    synchro_schema();
    if (!db_int("SELECT COUNT(*) FROM devices WHERE id = ?", {static_cast<int64_t>(dev)}, 0) ||
        !db_int("SELECT COUNT(*) FROM albums WHERE id = ?", {static_cast<int64_t>(album)}, 0)) {
        fprintf(stderr, "standin admin: no device %u or no album %u\n", dev, album);
        return 1;
    }
    if (!db_exec("INSERT OR IGNORE INTO device_synchro(device, album) VALUES(?, ?)",
                 {static_cast<int64_t>(dev), static_cast<int64_t>(album)})) {
        fprintf(stderr, "standin admin: can't store the pair\n");
        return 1;
    }
    printf("%lld\n", static_cast<long long>(db_int(
                         "SELECT id FROM device_synchro WHERE device = ? AND album = ?",
                         {static_cast<int64_t>(dev), static_cast<int64_t>(album)}, 0)));
    return 0;
}
