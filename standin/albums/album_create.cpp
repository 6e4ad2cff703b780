// The group daemon's album creation: ALBUM_CREATE (u4 group, l) with the new album's settings as
// the list's properties (ALBUM_NAME, ALBUM_COMMENT, ALBUM_PHOTO, ALBUM_ACTIVE, ALBUM_AUTOSYNC,
// ALBUM_AGROUP, ALBUMMGT_HOSTID, ALBUM_USERID). Answers (i4 0, u4 the new album's id, s "ok").
//
// The owner named by ALBUM_USERID must be the logged-in user and a member of the group, the
// album needs a name, and a managing host, when given, must be one of the user's hosts; else
// (i4 5, s text) and nothing is stored.
#include <cstdint>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "album_access.h"
#include "answer.h"
#include "db.h"
#include "standin.h"
#include "yb_list.h"

namespace {

struct NewAlbum {
    std::vector<std::pair<const char*, std::string>> settings;  // column, value
    std::string name, user, mgt_host;
    bool named = false, has_user = false;
};

NewAlbum read_new_album(yb_list* l) {
    NewAlbum a;
    static const struct {
        const char* prop;
        const char* column;
    } kSettings[] = {{"ALBUM_COMMENT", "comment"}, {"ALBUM_PHOTO", "photo"},   {"ALBUM_ACTIVE", "active"},
                     {"ALBUM_AUTOSYNC", "autosync"}, {"ALBUM_AGROUP", "agroup"}};
    for (const auto& s : kSettings)
        if (const char* v = yb_list_getlprop(l, s.prop)) a.settings.emplace_back(s.column, v);
    if (const char* v = yb_list_getlprop(l, "ALBUM_NAME")) {
        a.named = *v != '\0';
        a.name = v;
    }
    if (const char* v = yb_list_getlprop(l, "ALBUM_USERID")) {
        a.has_user = true;
        a.user = v;
    }
    if (const char* v = yb_list_getlprop(l, "ALBUMMGT_HOSTID")) a.mgt_host = v;
    return a;
}

}  // namespace

int standin_album_create(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    yb_trans_args args{count, values, types};
    uint32_t group = 0;
    yb_list* l = arg_list(count, values, types, 1);
    const bool ok = count == 2 && arg_u4(count, values, types, 0, &group) && l;
    NewAlbum a;
    if (ok) a = read_new_album(l);
    if (!ok) return standin_album_refuse(t, "ALBUM_CREATE takes a group and a list");
    int answered = 0;
    const uint32_t uid = standin_album_group_user(t, cert, group, &answered);
    if (!uid) return answered;
    uint32_t owner = 0;
    if (!a.has_user || !parse_u32(a.user.c_str(), &owner) || owner != uid)
        return standin_album_refuse(t, "Invalid user");
    if (!a.named) return standin_album_refuse(t, "An album needs a name");
    uint32_t mgt = 0;
    if (!a.mgt_host.empty() && (!parse_u32(a.mgt_host.c_str(), &mgt) || !standin_host_of_user(mgt, uid)))
        return standin_album_refuse(t, "ALBUMMGT_HOSTID is not a host of yours");
    DbTxn txn;
    if (!txn.ok()) return standin_album_refuse(t, "State not writable");
    const int64_t now = time(nullptr);
    if (!db_exec("INSERT INTO albums(grp, owner, name, created, updated) VALUES(?, ?, ?, ?, ?)",
                 {static_cast<int64_t>(group), static_cast<int64_t>(uid), a.name, now, now}))
        return standin_album_refuse(t, "State not writable");
    const int64_t album = db_last_id();
    for (const auto& [column, value] : a.settings) {
        // Column names come from the fixed table of read_new_album.
        const std::string sql = std::string("UPDATE albums SET ") + column + " = ? WHERE id = ?";
        if (!db_exec(sql.c_str(), {value, album})) return standin_album_refuse(t, "State not writable");
    }
    if (album <= 0 || album > UINT32_MAX || !txn.commit()) return standin_album_refuse(t, "State not writable");
    return Answer().i4(TRANS_OK).u4(static_cast<uint32_t>(album)).s("ok").send(t);
}
