// The group daemon's friends' albums service, served on "serv_transmaster" to users logged in
// without a certificate: ALBUM_LIST_PER_USER (version 2), ALBUM_SUBSCRIBE, ALBUM_UNSUBSCRIBE and
// ALBUM_MODIFY_SUBSCRIPTION (version 1); and the scene's side of it: the subscription settings
// of `album subscriber` (AGROUP=, PATH=, TODOWNLOAD=), a member's PRIVACY of `user set` and the
// SUBSCRIPTION lines of `album show`.
//
// A subscription is a row of album_subscribers (its id is the row's id); its further settings
// (collaborative flag, destination folder, files still to receive) live beside it. The folder is
// stored as sent: the workers that use it check it then.
// Every answer is (i4 0, ...) or (i4 5, s text).
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "answer.h"
#include "db.h"
#include "standin.h"
#include "yb_list.h"
#include "yb_log.h"

namespace {


// Safe to repeat, since both statements use IF NOT EXISTS. Registration runs it, and so do the
// three scene-side functions at the end, so each of those works even if registration has not run
// before it. album_subscribers itself is not created here.
void subscribe_schema() {
    // The key (album, user) allows one settings row per pair, whatever the host, and the INSERT OR
    // REPLACE and INSERT OR IGNORE statements below depend on it. The defaults '2', '' and 0 equal
    // the COALESCE fallbacks of the queries, so a missing row reads the same as a default one.
    db_exec(
        "CREATE TABLE IF NOT EXISTS album_subscription_settings(album INTEGER NOT NULL, "
        "user INTEGER NOT NULL, agroup TEXT NOT NULL DEFAULT '2', path TEXT NOT NULL DEFAULT '', "
        "todownload INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(album, user))");
    db_exec("CREATE TABLE IF NOT EXISTS user_privacy(email TEXT PRIMARY KEY, privacy TEXT NOT NULL)");
}

// Compares the exact text, so "01" and an empty string both fail. A caller that lets a setting be
// left out has to test for empty first.
bool yes_no(const std::string& v) {
    return v == "1" || v == "2";
}

bool in_group(int64_t group, int64_t user) {
    return db_int("SELECT COUNT(*) FROM group_users WHERE grp = ? AND user = ?", {group, user}, 0) > 0;
}

// The session's user when he is a member of group; else 0 with the refusal sent.
int64_t member_of(PTRANS t, uint32_t cert, int64_t group, std::string* email, int* answered) {
    const char* who = standin_session_user(t, cert);
    if (!who) {
        *answered = refuse(t, "A user's login is needed");
        return 0;
    }
    const int64_t uid = standin_user_id(who);
    // An unknown account and a user outside the group get the same answer.
    if (!uid || !in_group(group, uid)) {
        *answered = refuse(t, "Invalid user");
        return 0;
    }
    *email = who;
    // On 0 the caller must return *answered and send nothing more. *email is set on success alone;
    // the subscription handlers pass it to users_host to check who a machine belongs to.
    return uid;
}

void add(PELEM e, const char* name, const std::string& value) {
    yb_list_addprop(e, name, value.c_str());
}

// The members of the group: id, login (the e-mail without one), pseudonym, first and last name,
// e-mail, privacy and photo.
void members(int64_t group, std::vector<DbRow>* rows) {
    // member_fields reads these columns by position, so the order here and there must change
    // together. The LEFT JOINs keep members who have no profile or privacy row; their missing
    // values become '', which is what member_fields tests for.
    db_exec("SELECT u.id, COALESCE(u.login, u.email), COALESCE(p.pseudo, ''), "
            "COALESCE(p.firstname, ''), COALESCE(p.lastname, ''), u.email, "
            "COALESCE(v.privacy, ''), COALESCE(p.photo, '') FROM group_users g "
            "JOIN users u ON u.id = g.user LEFT JOIN user_profiles p ON p.email = u.email "
            "LEFT JOIN user_privacy v ON v.email = u.email WHERE g.grp = ? ORDER BY u.id",
            {group}, rows);
}

// m is a row from members(). Pseudonym, privacy and photo are left out when empty, while the first
// and last names are sent even when empty.
void member_fields(PELEM e, const DbRow& m) {
    add(e, "USERID", db_as_text(m[0]));
    add(e, "LOGIN", db_as_text(m[1]));
    if (!db_as_text(m[2]).empty()) add(e, "PSEUDO", db_as_text(m[2]));
    add(e, "FIRSTNAME", db_as_text(m[3]));
    add(e, "LASTNAME", db_as_text(m[4]));
    add(e, "EMAIL", db_as_text(m[5]));
    if (!db_as_text(m[6]).empty()) add(e, "USER_PRIVACY", db_as_text(m[6]));
    if (!db_as_text(m[7]).empty()) add(e, "OWNER_PHOTO", db_as_text(m[7]));
}

// Column i is sent under kAlbumProps[i], so both lists need the same length and order.
// album_fields also picks columns by number: 0 is the id, 7 the owner, 10 the comment and 11 the
// photo. A column added in the middle shifts all of these.
constexpr const char* kAlbumColumns =
    "id, name, nbfiles, size, active, autosync, agroup, owner, created, updated, comment, "
    "COALESCE(photo, '')";
constexpr const char* kAlbumProps[] = {
    "ALBUM_ID",      "ALBUM_NAME",     "ALBUM_NBFILES", "ALBUM_SIZE",
    "ALBUM_ACTIVE",  "ALBUM_AUTOSYNC", "ALBUM_AGROUP",  "ALBUM_USERID",
    "ALBUM_CREATE_DATE", "ALBUM_UPDATE_DATE", "ALBUM_COMMENT", "PHOTO"};

// The album's fields, the user's rights on it and his subscription when he has one.
void album_fields(PELEM e, const DbRow& a, int64_t uid) {
    for (size_t i = 0; i < std::size(kAlbumProps); ++i) {
        const std::string v = db_as_text(a[i]);
        // Only the comment (10) and the photo (11) are dropped when empty; the other fields are
        // sent with an empty value.
        if ((i == 10 || i == 11) && v.empty()) continue;
        add(e, kAlbumProps[i], v);
    }
    const int64_t album = db_as_int(a[0]);
    // The owner gets both rights as "1" without a lookup, so his access does not depend on a
    // stored right. For anyone else the text of the right is passed on as it is.
    const bool own = db_as_int(a[7]) == uid;
    add(e, "ALBUMRS_READABLE", own ? "1" : standin_album_right(album, uid, "readable"));
    add(e, "ALBUMRS_WRITABLE", own ? "1" : standin_album_right(album, uid, "writable"));
    std::vector<DbRow> s;
    // The LEFT JOIN keeps a subscription that has no settings row and gives it folder '', flag '2'
    // and 0 files. The rowid goes out as ALBUMMGT_ID, the id that ALBUM_MODIFY_SUBSCRIPTION takes
    // back.
    db_exec("SELECT s.rowid, COALESCE(s.host, ''), s.active, s.autosync, s.sdate, "
            "COALESCE(x.path, ''), COALESCE(x.agroup, '2'), COALESCE(x.todownload, 0) "
            "FROM album_subscribers s LEFT JOIN album_subscription_settings x "
            "ON x.album = s.album AND x.user = s.user WHERE s.album = ? AND s.user = ?",
            {album, uid}, &s);
    // Without a subscription none of the ALBUMMGT_* fields nor NB_FILE_TO_DOWNLOAD is sent, so
    // their absence tells the reader there is none.
    if (s.empty()) return;
    const DbRow& r = s[0];
    add(e, "ALBUMMGT_ID", db_as_text(r[0]));
    add(e, "ALBUMMGT_ALBUMID", db_as_text(a[0]));
    add(e, "ALBUMMGT_HOSTID", db_as_text(r[1]));
    add(e, "ALBUMMGT_ACTIVE", db_as_text(r[2]));
    add(e, "ALBUMMGT_AUTOSYNC", db_as_text(r[3]));
    add(e, "ALBUMMGT_SDATE", db_as_text(r[4]));
    add(e, "ALBUMMGT_PATHNAME", db_as_text(r[5]));
    add(e, "ALBUMMGT_AGROUP", db_as_text(r[6]));
    add(e, "NB_FILE_TO_DOWNLOAD", db_as_text(r[7]));
}

// The rows of one member: his albums that uid may see (his own collaborative ones for uid
// himself), or one row of his fields alone. False when memory runs out.
bool member_rows(yb_list* list, const DbRow& m, int64_t group, int64_t uid) {
    const int64_t member = db_as_int(m[0]);
    std::vector<DbRow> albums;
    // Only fixed text is joined into the statement; the group and the member are bound as values.
    // Inactive albums are filtered out here, for the user's own as well.
    std::string sql = std::string("SELECT ") + kAlbumColumns +
                      " FROM albums WHERE grp = ? AND owner = ? AND active = '1'" +
                      (member == uid ? " AND agroup = '1'" : "") + " ORDER BY id";
    db_exec(sql.c_str(), {group, member}, &albums);
    bool any = false;
    for (const DbRow& a : albums) {
        // The right is checked per album, and the user's own albums skip the check. A member with
        // three albums of which one is visible gives one row; with none visible, he gives the
        // single row without album fields below.
        if (member != uid && standin_album_right(db_as_int(a[0]), uid, "visible") != "1") continue;
        PELEM e = yb_list_addelem(list, nullptr);
        if (!e) return false;
        member_fields(e, m);
        album_fields(e, a, uid);
        any = true;
    }
    if (any) return true;
    PELEM e = yb_list_addelem(list, nullptr);
    if (!e) return false;
    member_fields(e, m);
    return true;
}

// (u4 user, u4 group [, u4 member]): the rows of every member but the user, and the user's own
// once someone else is in the group; or the rows of one member.
int album_list_per_user(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    yb_trans_args args{count, values, types};
    uint32_t user = 0, group = 0, member = 0;
    // The count is tested first, so the third value is read only when three were sent.
    const bool ok = (count == 2 || count == 3) && arg_u4(count, values, types, 0, &user) &&
                    arg_u4(count, values, types, 1, &group) &&
                    (count == 2 || arg_u4(count, values, types, 2, &member));
    if (!ok) return refuse(t, "ALBUM_LIST_PER_USER takes a user, a group and maybe a member");
    std::string email;
    int answered = 0;
    const int64_t uid = member_of(t, cert, group, &email, &answered);
    if (!uid) return answered;
    // The user argument selects nothing: it must equal the session's user, and the rows are built
    // from uid.
    if (uid != user) return refuse(t, "Invalid user");
    if (count == 3 && !in_group(group, member)) return refuse(t, "Unknown member");
    std::vector<DbRow> rows;
    members(group, &rows);
    const bool alone = rows.size() <= 1;
    StandinList list(yb_list_newlist());
    if (!list) return refuse(t, "Out of memory");
    for (const DbRow& m : rows) {
        const int64_t id = db_as_int(m[0]);
        // With a member given, only his row passes, even if he is the user himself. Without one, a
        // group of users 5 and 7 asked by 5 gives rows for both, while a group of 5 alone gives an
        // empty list.
        if (count == 3 ? id != member : (id == uid && alone)) continue;
        if (!member_rows(list.get(), m, group, uid)) return refuse(t, "Out of memory");
    }
    return Answer().i4(TRANS_OK).list(list.get()).s("ok").send(t);
}

// The settings of a subscription list: each one of ALBUMMGT_*, the yes/no ones 1 or 2. *why
// tells the first fault.
struct Settings {
    // active and autosync count as 1 when the list does not name them. An empty agroup means not
    // sent: subscribing then stores "2", and modifying leaves the stored flag alone.
    std::string albumid, hostid, path, active = "1", autosync = "1", agroup;
    // Tells an empty folder that was sent from one not sent, so a modification can clear the
    // stored path.
    bool has_path = false;
};

bool read_settings(yb_list* list, Settings* s, std::string* why) {
    // Settings are properties of the list itself; a list that holds elements is refused.
    if (!list || list->phead) {
        *why = "The settings are list properties";
        return false;
    }
    // A name given twice keeps its last value. An unknown name refuses the whole list, so a
    // misspelt setting is not silently ignored.
    for (const yb_prop* p = list->pprop; p; p = p->pnext) {
        const std::string name = p->propnom ? p->propnom : "";
        const std::string v = p->propval ? p->propval : "";
        if (name == "ALBUMMGT_ALBUMID") s->albumid = v;
        else if (name == "ALBUMMGT_HOSTID") s->hostid = v;
        else if (name == "ALBUMMGT_PATHNAME") {
            s->path = v;
            s->has_path = true;
        } else if (name == "ALBUMMGT_ACTIVE") s->active = v;
        else if (name == "ALBUMMGT_AUTOSYNC") s->autosync = v;
        else if (name == "ALBUMMGT_AGROUP") s->agroup = v;
        else {
            *why = "Unknown setting " + name;
            return false;
        }
    }
    // Checked after the loop, so it sees the final values and the defaults. An empty
    // ALBUMMGT_AGROUP passes as not sent, but an empty ALBUMMGT_ACTIVE or ALBUMMGT_AUTOSYNC is
    // refused.
    if (!yes_no(s->active) || !yes_no(s->autosync) || (!s->agroup.empty() && !yes_no(s->agroup))) {
        *why = "Settings take 1 or 2";
        return false;
    }
    return true;
}

// Whether host is one of the user's machines.
bool users_host(const std::string& host, const std::string& email) {
    // The text must parse to a non-zero number before the host's USER setting is compared with the
    // e-mail.
    uint32_t id = 0;
    return parse_u32(host.c_str(), &id) && id && db_host_setting(id, "USER") == email;
}

// The album of the group as (owner, agroup, nbfiles); false when the group has none.
bool group_album(int64_t group, int64_t album, DbRow* out) {
    std::vector<DbRow> rows;
    // The group is part of the condition, so an album of another group is reported as missing.
    // Callers read the columns by position: 0 owner, 1 collaborative flag, 2 number of files.
    db_exec("SELECT owner, agroup, nbfiles FROM albums WHERE id = ? AND grp = ?", {album, group}, &rows);
    if (rows.empty()) return false;
    *out = rows[0];
    return true;
}

// Adding files to an album needs the collaborative album and the right to write to it.
bool may_add_files(const DbRow& album, int64_t id, int64_t uid) {
    // The flag comes first: even the owner gets false for an album that is not collaborative.
    return db_as_text(album[1]) == "1" &&
           (db_as_int(album[0]) == uid || standin_album_right(id, uid, "writable") == "1");
}

// (u4 group, list): (0, u4 subscription id, s).
int album_subscribe(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    yb_trans_args args{count, values, types};
    uint32_t group = 0;
    yb_list* list = arg_list(count, values, types, 1);
    Settings s;
    std::string why;
    const bool shape = count == 2 && arg_u4(count, values, types, 0, &group) && list;
    // The list is read here but its verdict waits until member_of has passed, so a caller without
    // a login or outside the group hears about that first. With a bad shape, why is still empty,
    // hence shape is tested before read.
    const bool read = shape && read_settings(list, &s, &why);
    if (!shape) return refuse(t, "ALBUM_SUBSCRIBE takes a group and a list");
    std::string email;
    int answered = 0;
    const int64_t uid = member_of(t, cert, group, &email, &answered);
    if (!uid) return answered;
    if (!read) return refuse(t, why);
    uint32_t album = 0;
    DbRow a;
    if (!parse_u32(s.albumid.c_str(), &album) || !group_album(group, album, &a))
        return refuse(t, "Unknown album");
    // The host is required here, whereas ALBUM_MODIFY_SUBSCRIPTION accepts a list without one.
    if (!users_host(s.hostid, email)) return refuse(t, "Not one of the user's hosts");
    if (db_as_int(a[0]) == uid) return refuse(t, "Own album");
    if (standin_album_right(album, uid, "readable") != "1") return refuse(t, "Album not readable");
    if (s.agroup == "1" && !may_add_files(a, album, uid)) return refuse(t, "Album not writable");
    // Opened before the duplicate check so that the check and both inserts belong to one
    // transaction. The refusals after this point return without committing.
    DbTxn txn;
    if (!txn.ok()) return refuse(t, "State busy");
    // The host is not part of the test: a user has one subscription per album, so a second machine
    // of his is refused too. The key of the settings table assumes the same.
    if (db_int("SELECT COUNT(*) FROM album_subscribers WHERE album = ? AND user = ?",
               {static_cast<int64_t>(album), uid}, 0))
        return refuse(t, "Already subscribed");
    // std::stoul throws on text that is not a number; s.hostid has already gone through parse_u32
    // in users_host.
    const int64_t host = static_cast<int64_t>(std::stoul(s.hostid));
    if (!db_exec("INSERT INTO album_subscribers(album, user, sdate, host, active, autosync) "
                 "VALUES(?, ?, ?, ?, ?, ?)",
                 {static_cast<int64_t>(album), uid, static_cast<int64_t>(time(nullptr)), host,
                  s.active, s.autosync}))
        return refuse(t, "State not writable");
    // Must be read before the next INSERT, which would change the last id.
    const int64_t id = db_last_id();
    // REPLACE overwrites any settings row still there for this pair. The files still to receive
    // start at the album's file count, so an album of 12 files begins with 12.
    if (!db_exec("INSERT OR REPLACE INTO album_subscription_settings(album, user, agroup, path, "
                 "todownload) VALUES(?, ?, ?, ?, ?)",
                 {static_cast<int64_t>(album), uid, s.agroup.empty() ? "2" : s.agroup, s.path,
                  db_as_int(a[2])}) ||
        !txn.commit())
        return refuse(t, "State not writable");
    return Answer().i4(TRANS_OK).u4(static_cast<uint32_t>(id)).s("ok").send(t);
}

// (u4 group, u4 album, u4 host): the user's subscription to the album from that host ends.
int album_unsubscribe(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    yb_trans_args args{count, values, types};
    uint32_t group = 0, album = 0, host = 0;
    const bool ok = count == 3 && arg_u4(count, values, types, 0, &group) &&
                    arg_u4(count, values, types, 1, &album) &&
                    arg_u4(count, values, types, 2, &host);
    if (!ok) return refuse(t, "ALBUM_UNSUBSCRIBE takes a group, an album and a host");
    std::string email;
    int answered = 0;
    const int64_t uid = member_of(t, cert, group, &email, &answered);
    if (!uid) return answered;
    DbRow a;
    if (!group_album(group, album, &a)) return refuse(t, "Unknown album");
    DbTxn txn;
    if (!txn.ok()) return refuse(t, "State busy");
    // The host has to match the stored one: a subscription made from host 3 is not ended by a
    // request naming host 4. The deletes can then go by album and user alone, because
    // ALBUM_SUBSCRIBE allows one row per pair.
    if (!db_int("SELECT COUNT(*) FROM album_subscribers WHERE album = ? AND user = ? AND host = ?",
                {static_cast<int64_t>(album), uid, static_cast<int64_t>(host)}, 0))
        return refuse(t, "No such subscription");
    db_exec("DELETE FROM album_subscribers WHERE album = ? AND user = ?", {static_cast<int64_t>(album), uid});
    // Removed in the same transaction as the subscription, so no settings row outlives it.
    db_exec("DELETE FROM album_subscription_settings WHERE album = ? AND user = ?",
            {static_cast<int64_t>(album), uid});
    if (!txn.commit()) return refuse(t, "State not writable");
    return Answer().i4(TRANS_OK).s("ok").send(t);
}

// (u4 group, u4 subscription id, list): the user's own subscription changes.
int album_modify_subscription(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    yb_trans_args args{count, values, types};
    uint32_t group = 0, id = 0;
    yb_list* list = arg_list(count, values, types, 2);
    Settings s;
    std::string why;
    const bool shape = count == 3 && arg_u4(count, values, types, 0, &group) &&
                       arg_u4(count, values, types, 1, &id) && list;
    const bool read = shape && read_settings(list, &s, &why);
    if (!shape) return refuse(t, "ALBUM_MODIFY_SUBSCRIPTION takes a group, a subscription and a list");
    std::string email;
    int answered = 0;
    const int64_t uid = member_of(t, cert, group, &email, &answered);
    if (!uid) return answered;
    if (!read) return refuse(t, why);
    // Opened before the row is read, so the ownership check and the updates work within the same
    // transaction.
    DbTxn txn;
    if (!txn.ok()) return refuse(t, "State busy");
    std::vector<DbRow> rows;
    db_exec("SELECT album, user FROM album_subscribers WHERE rowid = ?", {static_cast<int64_t>(id)}, &rows);
    DbRow a;
    // Someone else's subscription gets the same answer as an id that does not exist.
    if (rows.empty() || db_as_int(rows[0][1]) != uid) return refuse(t, "No such subscription");
    const int64_t album = db_as_int(rows[0][0]);
    // The album comes from the stored row and must belong to the group in the request, since
    // membership was checked for that group only.
    if (!group_album(group, album, &a)) return refuse(t, "Unknown album");
    // The list may leave the album out, but cannot move the subscription to another one. The
    // comparison is on text: for album 7, "7" passes and "07" does not.
    if (!s.albumid.empty() && s.albumid != std::to_string(album)) return refuse(t, "Another album");
    if (!s.hostid.empty() && !users_host(s.hostid, email)) return refuse(t, "Not one of the user's hosts");
    if (s.agroup == "1" && !may_add_files(a, album, uid)) return refuse(t, "Album not writable");
    // done carries the result from step to step: once one statement fails the later ones are
    // skipped, and the function refuses without committing.
    bool done = db_exec("UPDATE album_subscribers SET active = ?, autosync = ? WHERE rowid = ?",
                        {s.active, s.autosync, static_cast<int64_t>(id)});
    if (done && !s.hostid.empty())
        done = db_exec("UPDATE album_subscribers SET host = ? WHERE rowid = ?",
                       {static_cast<int64_t>(std::stoul(s.hostid)), static_cast<int64_t>(id)});
    // Makes sure a settings row exists, with the table's defaults if it is new. Without it the two
    // UPDATEs below would match no row and still succeed, losing the change.
    done = done && db_exec("INSERT OR IGNORE INTO album_subscription_settings(album, user) VALUES(?, ?)",
                           {album, uid});
    if (done && s.has_path)
        done = db_exec("UPDATE album_subscription_settings SET path = ? WHERE album = ? AND user = ?",
                       {s.path, album, uid});
    if (done && !s.agroup.empty())
        done = db_exec("UPDATE album_subscription_settings SET agroup = ? WHERE album = ? AND user = ?",
                       {s.agroup, album, uid});
    if (!done || !txn.commit()) return refuse(t, "State not writable");
    return Answer().i4(TRANS_OK).s("ok").send(t);
}

}  // namespace

void standin_register_album_subscriptions(void) {
    // The tables are created before the handlers that query them are registered.
    subscribe_schema();
    standin_add_version("ALBUM_LIST_PER_USER", 2, album_list_per_user);
    standin_add("ALBUM_SUBSCRIBE", album_subscribe);
    standin_add("ALBUM_UNSUBSCRIBE", album_unsubscribe);
    standin_add("ALBUM_MODIFY_SUBSCRIPTION", album_modify_subscription);
}

// Writes the settings row only; the row in album_subscribers is not touched. The whole row is
// replaced, so a setting left out goes back to its default: PATH alone also resets the flag to "2"
// and the count to 0.
bool standin_subscriber_settings(int64_t album, int64_t user,
                                 const std::vector<std::pair<std::string, std::string>>& settings,
                                 std::string* why) {
    subscribe_schema();
    std::string agroup = "2", path;
    int64_t todownload = 0;
    for (const auto& [k, v] : settings) {
        if (k == "AGROUP" && yes_no(v)) {
            agroup = v;
        } else if (k == "PATH") {
            path = v;
        } else if (k == "TODOWNLOAD" && parse_i64(v.c_str(), &todownload) && todownload >= 0) {
        } else {
            *why = "unknown subscriber setting " + k + "=" + v;
            return false;
        }
    }
    if (db_exec("INSERT OR REPLACE INTO album_subscription_settings(album, user, agroup, path, "
                "todownload) VALUES(?, ?, ?, ?, ?)",
                {album, user, agroup, path, todownload}))
        return true;
    *why = "can't store the subscriber";
    return false;
}

void standin_album_show_subscriptions(int64_t album) {
    subscribe_schema();
    // Starts from album_subscribers, so settings without a subscription are not printed, and a
    // subscription without settings shows the defaults.
    db_print_query("SUBSCRIPTION",
                   "SELECT s.user, s.rowid, COALESCE(x.agroup, '2'), COALESCE(x.path, ''), "
                   "COALESCE(x.todownload, 0) FROM album_subscribers s LEFT JOIN "
                   "album_subscription_settings x ON x.album = s.album AND x.user = s.user "
                   "WHERE s.album = ? ORDER BY s.user",
                   {album});
}

// Returns 0 when stored and 1 after printing an error. The row is keyed by e-mail, the column
// members() joins on, and a second call replaces the earlier value.
int standin_privacy_set(const std::string& email, const std::string& value) {
    subscribe_schema();
    if (!yes_no(value)) {
        fprintf(stderr, "standin admin: PRIVACY takes 1 or 2\n");
        return 1;
    }
    if (db_exec("INSERT OR REPLACE INTO user_privacy(email, privacy) VALUES(?, ?)", {email, value}))
        return 0;
    fprintf(stderr, "standin admin: can't change PRIVACY\n");
    return 1;
}
