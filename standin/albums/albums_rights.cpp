// Who may see, subscribe to and write to an album, and the notices its owner sends the group,
// served by the group daemon on "serv_transmaster" v1 to users logged in without a certificate:
// GROUP_USER_LIST, ALBUM_GET_RIGHTS, ALBUM_MODIFY_RIGHTS, ALBUM_LIST_USERS, ALBUM_NOTIFY.
//
// An album has at most one rights record per user and one default record (user 0) for the rest
// of the group; each right is "1" (granted) or "2" (not). A member without a record of his own
// has the default record's rights; an album without a default record is open to the group (all
// three granted), as the album page assumes when it builds the missing record.
// Every answer is (i4 0, ...) or (i4 5, s text).
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "album_access.h"
#include "answer.h"
#include "db.h"
#include "standin.h"
#include "yb_list.h"
#include "yb_log.h"

namespace {


// Each function this file exports runs this first, so the tables exist whichever of them is called
// first; IF NOT EXISTS makes the repeats harmless. UNIQUE(album, user) does two jobs: it keeps one
// record per user and album, and it is the conflict target the INSERT ... ON CONFLICT statements
// below need.
void rights_schema() {
    db_exec(
        "CREATE TABLE IF NOT EXISTS album_rights(id INTEGER PRIMARY KEY, album INTEGER NOT NULL, "
        "user INTEGER NOT NULL, visible TEXT NOT NULL, readable TEXT NOT NULL, "
        "writable TEXT NOT NULL, UNIQUE(album, user))");
    db_exec(
        "CREATE TABLE IF NOT EXISTS album_notified(seq INTEGER PRIMARY KEY, "
        "album INTEGER NOT NULL, target TEXT NOT NULL, email INTEGER NOT NULL, "
        "message INTEGER NOT NULL, content TEXT NOT NULL)");
}

// The comparison is on the exact text, so "", "0" and "01" are refused. The value is stored as it
// was sent and later compared with "1", so no other spelling may get through.
bool is_right(const std::string& v) {
    return v == "1" || v == "2";
}

bool in_group(int64_t group, int64_t user) {
    return db_int("SELECT COUNT(*) FROM group_users WHERE grp = ? AND user = ?", {group, user},
                  0) > 0;
}

// The session's user when the session is a user's who belongs to group (any group when group
// is 0); else 0 with the refusal sent.
int64_t session_member(PTRANS t, uint32_t cert, int64_t group, int* answered) {
    // A return of 0 means the refusal has gone out, so callers must return *answered at once and
    // send nothing more. On success *answered is left untouched.
    const char* email = standin_session_user(t, cert);
    if (!email) {
        *answered = refuse(t, "A user's login is needed");
        return 0;
    }
    int64_t uid = standin_user_id(email);
    // An email without a user id is refused even when group is 0; group 0 only skips the
    // membership test, which ALBUM_NOTIFY uses because its call carries no group.
    if (!uid || (group && !in_group(group, uid))) {
        *answered = refuse(t, "Invalid user");
        return 0;
    }
    return uid;
}

// The album of the group that the session's user owns: its id, else 0 with the refusal sent.
// group 0: the album's own group.
int64_t owned_album(PTRANS t, int64_t uid, int64_t group, int64_t album, int* answered) {
    // Needs the uid that session_member returned, so it runs second, and it follows the same
    // contract: 0 means already answered.
    std::vector<DbRow> rows;
    db_exec("SELECT owner, grp FROM albums WHERE id = ?", {album}, &rows);
    // An album of another group gets the same refusal as one that doesn't exist.
    if (rows.empty() || (group && db_as_int(rows[0][1]) != group)) {
        *answered = refuse(t, "Unknown album");
        return 0;
    }
    if (db_as_int(rows[0][0]) != uid) {
        *answered = refuse(t, "Not the owner");
        return 0;
    }
    return album;
}

// The name a member is shown by: his profile's pseudonym, else his login.
constexpr const char* kMemberColumns =
    "u.id, COALESCE(p.pseudo, u.login, ''), COALESCE(p.firstname, ''), "
    "COALESCE(p.lastname, ''), COALESCE(p.photo, '')";

// The inner join drops a membership whose user has no row in users, while the left join keeps
// users without a profile. For those the COALESCEs fill in: login "ann" without a profile gives
// PSEUDO "ann" and empty name and photo columns. Only a NULL pseudonym falls back to the login; an
// empty one is kept.
void group_members(int64_t group, std::vector<DbRow>* rows) {
    std::string sql = std::string("SELECT ") + kMemberColumns +
                      " FROM group_users g JOIN users u ON u.id = g.user "
                      "LEFT JOIN user_profiles p ON p.email = u.email WHERE g.grp = ? "
                      "ORDER BY u.id";
    db_exec(sql.c_str(), {group}, rows);
}

// The answer listing the group's members: USERID and PSEUDO; for an album (not 0) also
// FIRSTNAME, LASTNAME, PHOTO when set and ALLOWED "1" for those who may read it.
int answer_members(PTRANS t, int64_t group, int64_t album) {
    // Does no access check of its own: both callers test the session's membership first. The
    // indexes r[0] to r[4] follow the order of kMemberColumns, so a change there must be made here
    // too.
    std::vector<DbRow> rows;
    group_members(group, &rows);
    StandinList list(yb_list_newlist());
    if (!list) return refuse(t, "Out of memory");
    for (const DbRow& r : rows) {
        PELEM e = yb_list_addelem(list.get(), nullptr);
        if (!e) return refuse(t, "Out of memory");
        yb_list_addprop(e, "USERID", db_as_text(r[0]).c_str());
        yb_list_addprop(e, "PSEUDO", db_as_text(r[1]).c_str());
        if (!album) continue;
        yb_list_addprop(e, "FIRSTNAME", db_as_text(r[2]).c_str());
        yb_list_addprop(e, "LASTNAME", db_as_text(r[3]).c_str());
        if (!db_as_text(r[4]).empty()) yb_list_addprop(e, "PHOTO", db_as_text(r[4]).c_str());
        // Asked once per member, so the default record counts for those without a record of their
        // own. The album's owner gets no special treatment here: he too is marked by the records
        // alone.
        if (standin_album_right(album, db_as_int(r[0]), "readable") == "1")
            yb_list_addprop(e, "ALLOWED", "1");
    }
    return Answer().i4(TRANS_OK).list(list.get()).s("ok").send(t);
}

int group_user_list(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    yb_trans_args args{count, values, types};
    uint32_t group = 0;
    bool ok = count == 1 && arg_u4(count, values, types, 0, &group);
    if (!ok) return refuse(t, "GROUP_USER_LIST takes a group");
    int answered = 0;
    if (!session_member(t, cert, group, &answered)) return answered;
    return answer_members(t, group, 0);
}

int album_get_rights(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    yb_trans_args args{count, values, types};
    uint32_t group = 0, album = 0;
    bool ok = count == 2 && arg_u4(count, values, types, 0, &group) &&
              arg_u4(count, values, types, 1, &album);
    if (!ok) return refuse(t, "ALBUM_GET_RIGHTS takes a group and an album");
    int answered = 0;
    int64_t uid = session_member(t, cert, group, &answered);
    // The || stops at the first failing check, so only one refusal is sent and *answered belongs
    // to it.
    if (!uid || !owned_album(t, uid, group, album, &answered)) return answered;
    std::vector<DbRow> rows;
    // The left joins keep records that match no user, as the default record of user 0 needs.
    // Ordering by user puts that default record first. An album without records gives an empty
    // list; the open default is not written out as a record.
    db_exec("SELECT r.id, r.user, r.visible, r.readable, r.writable, "
            "COALESCE(p.pseudo, u.login, '') FROM album_rights r "
            "LEFT JOIN users u ON u.id = r.user LEFT JOIN user_profiles p ON p.email = u.email "
            "WHERE r.album = ? ORDER BY r.user",
            {static_cast<int64_t>(album)}, &rows);
    StandinList list(yb_list_newlist());
    if (!list) return refuse(t, "Out of memory");
    for (const DbRow& r : rows) {
        PELEM e = yb_list_addelem(list.get(), nullptr);
        if (!e) return refuse(t, "Out of memory");
        yb_list_addprop(e, "ALBUMRS_ID", db_as_text(r[0]).c_str());
        yb_list_addprop(e, "ALBUMRS_USERID", db_as_text(r[1]).c_str());
        yb_list_addprop(e, "ALBUMRS_ALBUMID", dec(album).c_str());
        yb_list_addprop(e, "ALBUMRS_VISIBLE", db_as_text(r[2]).c_str());
        yb_list_addprop(e, "ALBUMRS_READABLE", db_as_text(r[3]).c_str());
        yb_list_addprop(e, "ALBUMRS_WRITABLE", db_as_text(r[4]).c_str());
        // Despite its name, LOGIN carries the profile's pseudonym when there is one and the login
        // otherwise. The default record belongs to no user and gets none.
        if (db_as_int(r[1]) != 0) yb_list_addprop(e, "LOGIN", db_as_text(r[5]).c_str());
    }
    return Answer().i4(TRANS_OK).list(list.get()).s("ok").send(t);
}

// One record of ALBUM_MODIFY_RIGHTS applied inside the caller's transaction; false with why.
bool apply_rights_record(int64_t group, int64_t album, PELEM e, int64_t* stored,
                         std::string* why) {
    // A record with ALBUMRS_ID deletes or partly updates that row; one without it inserts a row or
    // replaces the user's existing one. False makes the caller stop and leave the transaction
    // uncommitted, so records applied earlier in the list don't stand either.
    const char* id = yb_list_getprop(e, "ALBUMRS_ID");
    const char* remove = yb_list_getprop(e, "REMOVE");
    // Holds only the rights that were sent, so a missing right can be told from a refused one: an
    // update leaves it as it was, a new record stores "2".
    std::map<std::string, std::string> set;
    for (const char* name : {"ALBUMRS_VISIBLE", "ALBUMRS_READABLE", "ALBUMRS_WRITABLE"}) {
        const char* v = yb_list_getprop(e, name);
        if (!v) continue;
        // Checked before REMOVE is looked at, so a bad value fails the call even in a record that
        // is to be deleted.
        if (!is_right(v)) {
            *why = std::string(name) + " takes 1 or 2";
            return false;
        }
        set[name] = v;
    }
    if (id) {
        int64_t rid = 0;
        // The id must belong to this album. Ownership was checked for this album only, so without
        // the test an owner could change another album's record by its id.
        if (!parse_i64(id, &rid) ||
            db_int("SELECT COUNT(*) FROM album_rights WHERE id = ? AND album = ?", {rid, album},
                   0) == 0) {
            *why = std::string("Unknown rights record ") + id;
            return false;
        }
        // Deleting a user's record puts him back on the default record; deleting the default
        // record opens the album to members without one of their own. A REMOVE other than "1" is
        // ignored and the record is updated.
        if (remove && std::string(remove) == "1") {
            db_exec("DELETE FROM album_rights WHERE id = ?", {rid});
            ++*stored;
            return true;
        }
        static const std::pair<const char*, const char*> kColumns[] = {
            {"ALBUMRS_VISIBLE", "visible"},
            {"ALBUMRS_READABLE", "readable"},
            {"ALBUMRS_WRITABLE", "writable"}};
        // Each right sent is written by its own UPDATE. A record with rights 1, 1, 2 that is sent
        // only ALBUMRS_WRITABLE "1" becomes 1, 1, 1. With no rights sent nothing changes, yet the
        // record still counts as stored.
        for (const auto& [prop, column] : kColumns) {
            auto it = set.find(prop);
            if (it == set.end()) continue;
            // The column comes from the fixed table above.
            std::string sql = std::string("UPDATE album_rights SET ") + column + " = ? WHERE id = ?";
            db_exec(sql.c_str(), {it->second, rid});
        }
        ++*stored;
        return true;
    }
    // A record the page made and removed again before saving is not sent; one marked REMOVE
    // without an id has nothing to delete.
    if (remove && std::string(remove) == "1") return true;
    const char* albumid = yb_list_getprop(e, "ALBUMRS_ALBUMID");
    const char* userid = yb_list_getprop(e, "ALBUMRS_USERID");
    int64_t aid = 0, user = -1;
    if (!albumid || !parse_i64(albumid, &aid) || aid != album) {
        *why = "A new rights record needs ALBUMRS_ALBUMID of this album";
        return false;
    }
    // User 0 is let through without a membership test because it names the default record; any
    // other id must be a member of the group. The initial -1 is never a valid user.
    if (!userid || !parse_i64(userid, &user) || user < 0 || (user && !in_group(group, user))) {
        *why = std::string("Not a member of the group: ") + (userid ? userid : "(none)");
        return false;
    }
    // A right missing from a new record is not granted.
    auto value = [&](const char* prop) {
        auto it = set.find(prop);
        return it == set.end() ? std::string("2") : it->second;
    };
    // If the user already has a record, all three rights are replaced, unlike the update by id.
    // Sending only ALBUMRS_READABLE "1" for a user whose record was 1, 1, 1 leaves 2, 1, 2. The
    // row keeps its id.
    db_exec("INSERT INTO album_rights(album, user, visible, readable, writable) "
            "VALUES(?, ?, ?, ?, ?) ON CONFLICT(album, user) DO UPDATE SET "
            "visible = excluded.visible, readable = excluded.readable, "
            "writable = excluded.writable",
            {album, user, value("ALBUMRS_VISIBLE"), value("ALBUMRS_READABLE"),
             value("ALBUMRS_WRITABLE")});
    ++*stored;
    return true;
}

int album_modify_rights(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    yb_trans_args args{count, values, types};
    uint32_t group = 0, album = 0;
    yb_list* rights = arg_list(count, values, types, 2);
    bool ok = count == 3 && arg_u4(count, values, types, 0, &group) &&
              arg_u4(count, values, types, 1, &album) && rights;
    if (!ok) return refuse(t, "ALBUM_MODIFY_RIGHTS takes a group, an album and a list");
    int answered = 0;
    int64_t uid = session_member(t, cert, group, &answered);
    if (!uid || !owned_album(t, uid, group, album, &answered)) return answered;
    int64_t stored = 0;
    std::string why;
    bool done = false;
    {
        // The inner block ends the transaction's scope before an answer is sent. All records go in
        // under one commit, so the list is applied whole or not at all.
        DbTxn txn;
        bool good = txn.ok();
        for (PELEM e = rights->phead; e && good; e = e->pnext)
            good = apply_rights_record(group, album, e, &stored, &why);
        done = good && txn.commit();
        // The reason is still empty here when the transaction could not be opened, since no record
        // was tried. A failed commit leaves good true and gets its text from the fallback below.
        if (!good && why.empty()) why = "State not writable";
    }
    if (!done) return refuse(t, why.empty() ? "State not writable" : why);
    // The number counts deleted, updated and inserted records. A REMOVE without an id is accepted
    // but not counted, so two updates and one such record answer 2; an empty list answers 0.
    return Answer().i4(TRANS_OK).u4(static_cast<uint32_t>(stored)).s("ok").send(t);
}

int album_list_users(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    yb_trans_args args{count, values, types};
    uint32_t group = 0, album = 0;
    bool ok = count == 2 && arg_u4(count, values, types, 0, &group) &&
              arg_u4(count, values, types, 1, &album);
    if (!ok) return refuse(t, "ALBUM_LIST_USERS takes a group and an album");
    int answered = 0;
    if (!session_member(t, cert, group, &answered)) return answered;
    // Any member may ask, not just the owner, so the album is tied to the group here rather than
    // by owned_album.
    if (db_int("SELECT COUNT(*) FROM albums WHERE id = ? AND grp = ?",
               {static_cast<int64_t>(album), static_cast<int64_t>(group)}, 0) == 0)
        return refuse(t, "Unknown album");
    return answer_members(t, group, album);
}

int album_notify(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    yb_trans_args args{count, values, types};
    uint32_t album = 0;
    yb_list* notice = arg_list(count, values, types, 1);
    bool ok = count == 2 && arg_u4(count, values, types, 0, &album) && notice;
    // The list is read before the arguments are refused, so every access below tests ok first:
    // notice may be null until then. A flag is set only by exactly "1".
    auto flag = [&](const char* name) {
        const char* v = ok ? yb_list_getlprop(notice, name) : nullptr;
        return v && std::string(v) == "1";
    };
    const bool email = flag("TYPE_EMAIL"), message = flag("TYPE_MESSAGE");
    const bool whole = flag("NOTIFY_GROUP");
    const char* text = ok ? yb_list_getlprop(notice, "MESSAGE_CONTENT") : nullptr;
    const std::string content = text ? text : "";
    std::vector<std::string> users;
    bool bad_user = false;
    for (PELEM e = ok ? notice->phead : nullptr; e; e = e->pnext) {
        const char* u = yb_list_getprop(e, "NOTIFY_USERID");
        int64_t n = 0;
        // A bad element is only remembered here, so that the refusals for login and ownership come
        // before the one about the list.
        if (!u || !parse_i64(u, &n) || n <= 0)
            bad_user = true;
        else
            users.push_back(u);
    }
    if (!ok) return refuse(t, "ALBUM_NOTIFY takes an album and a list");
    int answered = 0;
    int64_t uid = session_member(t, cert, 0, &answered);
    if (!uid || !owned_album(t, uid, 0, album, &answered)) return answered;
    // The group comes from the album itself, and the recipients are checked against it.
    const int64_t group = db_int("SELECT grp FROM albums WHERE id = ?", {int64_t{album}}, 0);
    if (bad_user) return refuse(t, "Every element needs NOTIFY_USERID");
    // All recipients are checked before anything is written, so one who may not read the album
    // stops the whole notice. This holds for listed users even when NOTIFY_GROUP is set.
    for (const std::string& u : users) {
        int64_t n = std::stoll(u);
        if (!in_group(group, n) || standin_album_right(album, n, "readable") != "1")
            return refuse(t, "Not an allowed member: " + u);
    }
    DbTxn txn;
    if (!txn.ok()) return refuse(t, "State not writable");
    // The single target "group" replaces the listed users: users 4 and 9 with NOTIFY_GROUP "1"
    // give one row, not three. Without the flag each element gives a row, duplicates included, and
    // an empty list stores nothing and is still answered ok.
    if (whole) users.assign(1, "group");
    for (const std::string& u : users)
        db_exec("INSERT INTO album_notified(album, target, email, message, content) "
                "VALUES(?, ?, ?, ?, ?)",
                {int64_t{album}, u, int64_t{email}, int64_t{message}, content});
    if (!txn.commit()) return refuse(t, "State not writable");
    return Answer().i4(TRANS_OK).s("ok").send(t);
}

int admin_failed(const std::string& what) {
    fprintf(stderr, "standin admin: %s\n", what.c_str());
    return 1;
}

// album rights ALBUM USER V R W (USER 0: the default record; each right 1 or 2).
int album_rights(const std::vector<std::string>& a) {
    uint32_t album = 0, user = 0;
    // The words "album" and "rights" are a[0] and a[1], hence seven in all. "album rights 3 0 1 1
    // 2" makes album 3 visible and readable but not writable by default. Album 0 is refused, while
    // user 0 is valid. Bad usage returns 2, a failed operation 1.
    if (a.size() != 7 || !parse_u32(a[2].c_str(), &album) || !album ||
        !parse_u32(a[3].c_str(), &user) || !is_right(a[4]) || !is_right(a[5]) ||
        !is_right(a[6])) {
        fprintf(stderr, "usage: standin admin --db FILE album rights ALBUM USER V R W\n"
                        "  (USER 0: the group's default rights; V R W each 1 or 2)\n");
        return 2;
    }
    // Opened before the existence checks, so that they and the insert belong to one transaction.
    DbTxn txn;
    if (!txn.ok()) return admin_failed("database busy");
    if (!db_int("SELECT COUNT(*) FROM albums WHERE id = ?", {int64_t{album}}, 0))
        return admin_failed("no album " + a[2]);
    if (user && !db_int("SELECT COUNT(*) FROM users WHERE id = ?", {int64_t{user}}, 0))
        return admin_failed("no user " + a[3]);
    if (!db_exec("INSERT INTO album_rights(album, user, visible, readable, writable) "
                 "VALUES(?, ?, ?, ?, ?) ON CONFLICT(album, user) DO UPDATE SET "
                 "visible = excluded.visible, readable = excluded.readable, "
                 "writable = excluded.writable",
                 {int64_t{album}, int64_t{user}, a[4], a[5], a[6]}) ||
        !txn.commit())
        return admin_failed("can't store the rights");
    return 0;
}

// Tabs, line ends and backslashes of a free text written as \t, \n, \r and \\ on one line.
std::string one_line(const std::string& s) {
    // The backslash is escaped too, so the result stays unambiguous: a real line end prints as \n,
    // while a typed backslash followed by n prints as \\n.
    std::string out;
    for (char c : s) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

}  // namespace

std::string standin_album_right(int64_t album, int64_t user, const char* which) {
    rights_schema();
    // The column is one of three fixed names.
    const std::string w = which;
    // An unknown name counts as not granted.
    if (w != "visible" && w != "readable" && w != "writable") return "2";
    // User ids are above 0, so the descending order puts the user's own record before the default
    // one, and LIMIT 1 takes it whole. With readable "2" for user 0 and "1" for user 7, user 7
    // gets "1" and user 8 gets "2". With neither record the fallback "1" applies.
    std::string sql = "SELECT " + w +
                      " FROM album_rights WHERE album = ? AND user IN (?, 0) ORDER BY user DESC "
                      "LIMIT 1";
    return db_text(sql.c_str(), {album, user}, "1");
}

void standin_register_album_rights(void) {
    rights_schema();
    standin_add("GROUP_USER_LIST", group_user_list);
    standin_add("ALBUM_GET_RIGHTS", album_get_rights);
    standin_add("ALBUM_MODIFY_RIGHTS", album_modify_rights);
    standin_add("ALBUM_LIST_USERS", album_list_users);
    standin_add("ALBUM_NOTIFY", album_notify);
}

bool standin_admin_album_rights(const std::vector<std::string>& a, int* status) {
    // False means the command is not this one, and *status is untouched. True means it was
    // handled, even if it failed: the outcome is in *status.
    if (a.size() < 2 || a[0] != "album" || a[1] != "rights") return false;
    rights_schema();
    *status = album_rights(a);
    return true;
}

void standin_album_notified_add(int64_t album, const std::string& target, bool email, bool message,
                                const std::string& content) {
    // Stores the notice as given, without the owner and recipient checks of ALBUM_NOTIFY; those
    // are up to the caller.
    rights_schema();
    db_exec("INSERT INTO album_notified(album, target, email, message, content) VALUES(?, ?, ?, ?, ?)",
            {album, target, int64_t{email}, int64_t{message}, content});
}

void standin_album_show_rights(int64_t album) {
    rights_schema();
    db_print_query("RIGHTS",
                   "SELECT user, visible, readable, writable FROM album_rights WHERE album = ? "
                   "ORDER BY user",
                   {album});
    std::vector<DbRow> rows;
    // Fetched first rather than printed straight from the query, because the content, column 3,
    // must be rewritten before it is printed.
    db_exec("SELECT target, email, message, content FROM album_notified WHERE album = ? "
            "ORDER BY seq",
            {album}, &rows);
    // The content is free text: kept on its line.
    for (DbRow& r : rows) r[3] = one_line(db_as_text(r[3]));
    db_print_rows("NOTIFIED", rows);
}
