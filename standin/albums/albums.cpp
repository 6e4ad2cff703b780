// The group daemon's album service: file types and their extensions, the albums of a group,
// their subscribers and the files of their packs, served on "serv_transmaster" v1.
//
// User transactions (FILETYPE_LIST_ALL, EXTTYPE_PER_CATEGORYID, ALBUM_LIST, ALBUM_REMOVE,
// ALBUM_MODIFY, ALBUM_LIST_OF_SUBSCRIBERS) need a user's login (a session without a
// certificate); a user id other than the session's, or a group the user is not in, is refused.
// ALBUM_UPDATE_FILES comes from a host (its certificate) for a logged-in user (the request's
// e-mail and password, checked here) and carries a further block that the dispatcher has read.
// Every answer is (i4 0, result, s "ok") or (i4 code, s text).
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "album_access.h"
#include "album_block.h"
#include "answer.h"
#include "db.h"
#include "group.h"
#include "standin.h"
#include "yb_convert.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_mem.h"

namespace {

// Serves album requests out of the database and lets an administrator fill and print the same
// tables from the command line. Startup makes the tables before it registers the handlers. A
// handler for an album checks its arguments, obtains the caller's user id, looks the album or pack
// up within the caller's group and sends one answer; the file upload relies on a host certificate
// with an e-mail and password where the others rely on the session's login. The admin commands
// take plain words and return an exit status. Rows that belong together are written under one
// DbTxn, and a return before its commit leaves them unstored.
constexpr const char* kInvalidUser = "Invalid user";

// The album tables, made by whichever process opens the database first. File types Audio,
// Video and Photo exist until `filetype add` replaces them.
void album_schema() {
    // These statements run at each start and do nothing for a table that exists. A column added
    // here therefore does not reach a database made earlier; that needs a statement of its own.
    static const char* const kTables[] = {
        "CREATE TABLE IF NOT EXISTS user_profiles(email TEXT PRIMARY KEY, pseudo TEXT, "
        "firstname TEXT, lastname TEXT, photo TEXT)",
        "CREATE TABLE IF NOT EXISTS group_users(grp INTEGER NOT NULL, user INTEGER NOT NULL, "
        "PRIMARY KEY(grp, user))",
        "CREATE TABLE IF NOT EXISTS filetypes(id INTEGER PRIMARY KEY, typename TEXT NOT NULL, "
        "power INTEGER NOT NULL)",
        "CREATE TABLE IF NOT EXISTS filetype_exts(type INTEGER NOT NULL, seq INTEGER NOT NULL, "
        "ext TEXT NOT NULL, PRIMARY KEY(type, seq))",
        "CREATE TABLE IF NOT EXISTS filetype_defaults(done INTEGER PRIMARY KEY)",
        "CREATE TABLE IF NOT EXISTS albums(id INTEGER PRIMARY KEY, grp INTEGER NOT NULL, "
        "owner INTEGER NOT NULL, name TEXT NOT NULL, active TEXT NOT NULL DEFAULT '1', "
        "autosync TEXT NOT NULL DEFAULT '0', agroup TEXT NOT NULL DEFAULT '0', "
        "comment TEXT NOT NULL DEFAULT '', nbfiles INTEGER NOT NULL DEFAULT 0, "
        "size INTEGER NOT NULL DEFAULT 0, created INTEGER NOT NULL DEFAULT 0, "
        "updated INTEGER NOT NULL DEFAULT 0, photo TEXT)",
        "CREATE TABLE IF NOT EXISTS album_subscribers(album INTEGER NOT NULL, "
        "user INTEGER NOT NULL, sdate INTEGER NOT NULL DEFAULT 0, host INTEGER, "
        "active TEXT NOT NULL DEFAULT '1', autosync TEXT NOT NULL DEFAULT '0', "
        "PRIMARY KEY(album, user))",
        "CREATE TABLE IF NOT EXISTS album_notifications(seq INTEGER PRIMARY KEY, "
        "album INTEGER NOT NULL, grp INTEGER NOT NULL)",
        "CREATE TABLE IF NOT EXISTS album_packs(id INTEGER PRIMARY KEY, album INTEGER NOT NULL, "
        "pathname TEXT NOT NULL, host INTEGER NOT NULL, param TEXT, username TEXT, hostname TEXT)",
        "CREATE TABLE IF NOT EXISTS album_files(pack INTEGER NOT NULL, seq INTEGER NOT NULL, "
        "filename TEXT NOT NULL, dirname TEXT NOT NULL, size INTEGER NOT NULL, "
        "mtime INTEGER NOT NULL, checksum TEXT NOT NULL, pathname TEXT NOT NULL, photo TEXT, "
        "photo_w INTEGER, photo_h INTEGER, PRIMARY KEY(pack, seq))",
    };
    for (const char* sql : kTables) db_exec(sql);
    // Seeded once: looked at first without the writers' lock, which every process would
    // otherwise take at its start (an admin command's read waiting behind a busy writer).
    if (db_int("SELECT COUNT(*) FROM filetype_defaults", {}, 0) > 0) return;
    DbTxn txn;
    // Asked again under the lock, because another process may have seeded the tables between the
    // first look and this transaction. Without the second look the defaults could come back after
    // an administrator had replaced them.
    if (!txn.ok() || db_int("SELECT COUNT(*) FROM filetype_defaults", {}, 0) > 0) return;
    struct Default {
        int64_t id;
        const char* name;
        int64_t power;
        std::vector<const char*> exts;
    };
    const Default kDefaults[] = {{1, "Audio", 0, {"mp3", "wav"}},
                                 {2, "Video", 1, {"avi", "mpg"}},
                                 {3, "Photo", 2, {"jpg", "jpeg", "png"}}};
    for (const Default& d : kDefaults) {
        // OR IGNORE keeps a file type that already has this id.
        db_exec("INSERT OR IGNORE INTO filetypes(id, typename, power) VALUES(?, ?, ?)",
                {d.id, std::string(d.name), d.power});
        // Numbering starts again at 0 for each type, since the key is (type, seq): Photo gets jpg
        // 0, jpeg 1 and png 2. The seq value is what later restores this order.
        int64_t seq = 0;
        for (const char* e : d.exts)
            db_exec("INSERT OR IGNORE INTO filetype_exts(type, seq, ext) VALUES(?, ?, ?)",
                    {d.id, seq++, std::string(e)});
    }
    // The marker row, not the presence of file types, records that seeding is done. It is
    // committed together with the defaults, so a failed attempt leaves no marker and the next
    // start tries again.
    db_exec("INSERT INTO filetype_defaults(done) VALUES(1)");
    txn.commit();
}

// Counts the membership row for the pair, which is at most one because (grp, user) is the primary
// key. The database is asked at each request, so a new member needs no new login.
bool user_in_group(uint32_t group, uint32_t user) {
    return db_int("SELECT COUNT(*) FROM group_users WHERE grp = ? AND user = ?",
                  {static_cast<int64_t>(group), static_cast<int64_t>(user)}, 0) > 0;
}

// The session's user id when the session is a user's and may act in the group; else 0 with
// the refusal sent.
uint32_t group_user(PTRANS t, uint32_t cert, uint32_t group, int* answered) {
    // The user comes from the session, not from the request's arguments. Callers compare a user id
    // in the request with this result, so the argument cannot select someone else.
    const char* email = standin_session_user(t, cert);
    if (!email) {
        *answered = refuse(t, "A user's login is needed");
        return 0;
    }
    uint32_t uid = standin_user_id(email);
    // An unknown user and a user outside the group get the same text. The uid is tested first
    // because 0 is this function's own sign of refusal and must not leave here as a valid user.
    if (!uid || !user_in_group(group, uid)) {
        *answered = refuse(t, kInvalidUser);
        return 0;
    }
    return uid;
}

// Copies the converted text into a string before releasing the library's buffer with yb_free, the
// counterpart of its allocation. A failed conversion gives empty text. Two hex digits stand for a
// byte, so a 1000-byte photo becomes 2000 characters.
std::string hex_of(const std::string& bytes) {
    char* h = yb_convert_block2string(reinterpret_cast<const unsigned char*>(bytes.data()),
                                      static_cast<int>(bytes.size()));
    std::string out = h ? h : "";
    yb_free(h);
    return out;
}

// The album columns in the order of kAlbumProps.
constexpr const char* kAlbumColumns =
    "id, name, nbfiles, size, active, autosync, agroup, owner, created, updated, comment, photo, "
    "grp";
// Entry i names column i of kAlbumColumns, and readers rely on the position: PHOTO is 11. The
// column list has one entry more, grp at 12, which has no property here and is read by album_show.
// A new property must go before grp in the columns, and the fixed indexes 11 and 12 must move with
// it.
constexpr const char* kAlbumProps[] = {
    "ALBUM_ID",      "ALBUM_NAME",   "ALBUM_NBFILES",     "ALBUM_SIZE",
    "ALBUM_ACTIVE",  "ALBUM_AUTOSYNC", "ALBUM_AGROUP",    "ALBUM_USERID",
    "ALBUM_CREATE_DATE", "ALBUM_UPDATE_DATE", "ALBUM_COMMENT", "PHOTO"};

// The condition is pasted into the statement, so it has to be fixed text with a ? for each value;
// the values travel in args. Rows come in id order with the 13 columns of kAlbumColumns, which is
// what add_album_props and album_show expect.
bool album_rows(const std::string& where, std::initializer_list<DbValue> args,
                std::vector<DbRow>* rows) {
    std::string sql = std::string("SELECT ") + kAlbumColumns + " FROM albums WHERE " + where +
                      " ORDER BY id";
    return db_exec(sql.c_str(), args, rows);
}

// Returns the result of the refusal, so a handler can return it directly as its own.
int int_arg_error(PTRANS t, const char* name, const char* shape) {
    return refuse(t, std::string(name) + " takes " + shape);
}

// ---- transactions ------------------------------------------------------------------------

int filetype_list_all(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    yb_trans_args args{count, values, types};
    // Needs a login but no group, because file types are shared by all groups.
    if (!standin_session_user(t, cert)) return refuse(t, "A user's login is needed");
    if (count != 0) return int_arg_error(t, "FILETYPE_LIST_ALL", "no argument");
    std::vector<DbRow> rows;
    db_exec("SELECT typename, power, id FROM filetypes ORDER BY id", {}, &rows);
    StandinList list(yb_list_newlist());
    if (!list) return refuse(t, "Out of memory");
    for (const DbRow& r : rows) {
        PELEM e = yb_list_addelem(list.get(), nullptr);
        if (!e) return refuse(t, "Out of memory");
        yb_list_addprop(e, "TYPENAME", db_as_text(r[0]).c_str());
        yb_list_addprop(e, "POWER", db_as_text(r[1]).c_str());
        yb_list_addprop(e, "FILETYPEID", db_as_text(r[2]).c_str());
    }
    return Answer().i4(TRANS_OK).list(list.get()).s("ok").send(t);
}

// The category is recorded with the request; every type's extensions are given. Each pass of a
// record list through the wire or a copy turns its property chains around: the extensions are
// added last first so that the album page's copy holds them in their order.
int exttype_per_categoryid(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    yb_trans_args args{count, values, types};
    // The count is tested first, so types[0] and values[0] are not read when the request has no
    // argument.
    bool ok = count == 1 && types[0] == YB_UINT1 && values[0];
    if (!standin_session_user(t, cert)) return refuse(t, "A user's login is needed");
    if (!ok) return int_arg_error(t, "EXTTYPE_PER_CATEGORYID", "one u1 category");
    std::vector<DbRow> rows;
    // The loop below opens a new element when the id changes, so the rows of a type must be
    // adjacent: the order by f.id sees to that. The LEFT JOIN keeps a type without extensions as
    // one row with a null ext. Photo arrives as png, jpeg, jpg.
    db_exec("SELECT f.id, e.ext FROM filetypes f LEFT JOIN filetype_exts e ON e.type = f.id "
            "ORDER BY f.id, e.seq DESC",
            {}, &rows);
    StandinList list(yb_list_newlist());
    if (!list) return refuse(t, "Out of memory");
    PELEM e = nullptr;
    std::string current;
    for (const DbRow& r : rows) {
        std::string id = db_as_text(r[0]);
        // The test of e covers the first row, when no element exists yet. With the default types
        // nine properties land in three elements: two EXT for Audio, two for Video, three for
        // Photo, plus one FILETYPEID in the first two counts' elements and the third would make
        // ten.
        if (!e || id != current) {
            e = yb_list_addelem(list.get(), nullptr);
            if (!e) return refuse(t, "Out of memory");
            yb_list_addprop(e, "FILETYPEID", id.c_str());
            current = id;
        }
        if (!db_is_null(r[1])) yb_list_addprop(e, "EXT", db_as_text(r[1]).c_str());
    }
    return Answer().i4(TRANS_OK).list(list.get()).s("ok").send(t);
}

// Walks kAlbumProps and the row side by side and leaves out null columns. The last column, grp,
// lies beyond the end of the table and is not sent.
void add_album_props(PELEM e, const DbRow& r) {
    for (size_t i = 0; i < std::size(kAlbumProps); ++i) {
        if (db_is_null(r[i])) continue;
        std::string v = db_as_text(r[i]);
        // Index 11 is PHOTO: an empty photo counts as none. Other empty values, such as a comment
        // of "", are sent as they are.
        if (i == 11 && v.empty()) continue;
        yb_list_addprop(e, kAlbumProps[i], v.c_str());
    }
}

int album_list(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    yb_trans_args args{count, values, types};
    uint32_t group = 0, user = 0;
    bool ok = count == 2 && arg_u4(count, values, types, 0, &group) &&
              arg_u4(count, values, types, 1, &user);
    if (!ok) return int_arg_error(t, "ALBUM_LIST", "a group and a user");
    int answered = 0;
    uint32_t uid = group_user(t, cert, group, &answered);
    if (!uid) return answered;
    // The user argument has to repeat the session's user. It is compared after the group check, so
    // a caller outside the group learns nothing about the user id he named.
    if (uid != user) return refuse(t, kInvalidUser);
    std::vector<DbRow> rows;
    // A member sees his own albums and the collaborative ones of the group, the same rule by which
    // ALBUM_GETINFO lets him read one.
    album_rows("grp = ? AND (owner = ? OR agroup = '1')",
               {static_cast<int64_t>(group), static_cast<int64_t>(uid)}, &rows);
    StandinList list(yb_list_newlist());
    if (!list) return refuse(t, "Out of memory");
    for (const DbRow& r : rows) {
        PELEM e = yb_list_addelem(list.get(), nullptr);
        if (!e) return refuse(t, "Out of memory");
        add_album_props(e, r);
    }
    return Answer().i4(TRANS_OK).list(list.get()).s("ok").send(t);
}

// The owner of an album of the group, 0 when the group has no such album.
int64_t album_owner(uint32_t group, uint32_t album) {
    // 0 can serve as "none" because no album is stored with owner 0: ALBUM_CREATE takes the id of
    // a logged-in user and `album add` passes the owner through id_of. The group in the condition
    // makes an album of another group look unknown.
    return db_int("SELECT owner FROM albums WHERE id = ? AND grp = ?",
                  {static_cast<int64_t>(album), static_cast<int64_t>(group)}, 0);
}

void remove_album(int64_t album) {
    DbTxn txn;
    // Files must go first: they carry a pack id and no album id, so the subquery needs the pack
    // rows to find them. Were the packs deleted before, this statement would match nothing and the
    // files would stay behind.
    db_exec("DELETE FROM album_files WHERE pack IN (SELECT id FROM album_packs WHERE album = ?)",
            {album});
    db_exec("DELETE FROM album_packs WHERE album = ?", {album});
    db_exec("DELETE FROM album_subscribers WHERE album = ?", {album});
    db_exec("DELETE FROM albums WHERE id = ?", {album});
    txn.commit();
}

int album_remove(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    yb_trans_args args{count, values, types};
    uint32_t group = 0, album = 0;
    bool ok = count == 2 && arg_u4(count, values, types, 0, &group) &&
              arg_u4(count, values, types, 1, &album);
    if (!ok) return int_arg_error(t, "ALBUM_REMOVE", "a group and an album");
    int answered = 0;
    uint32_t uid = group_user(t, cert, group, &answered);
    if (!uid) return answered;
    int64_t owner = album_owner(group, album);
    if (!owner) return refuse(t, "Unknown album");
    // The owner alone may remove an album. Being collaborative opens it to the other members for
    // reading and for their packs, not for this.
    if (owner != uid) return refuse(t, "Not the owner");
    remove_album(album);
    return Answer().i4(TRANS_OK).s("ok").send(t);
}

// The activation form: list properties ALBUM_ACTIVE and NOTIFY_GROUP, no element. Any other
// list is the full form (settings and packs).
int album_modify(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    yb_trans_args args{count, values, types};
    uint32_t group = 0, album = 0, user = 0;
    yb_list* props = arg_list(count, values, types, 3);
    bool ok = count == 4 && arg_u4(count, values, types, 0, &group) &&
              arg_u4(count, values, types, 1, &album) && arg_u4(count, values, types, 2, &user) &&
              props;
    std::string active, notify;
    // An element in the list means packs, hence the full form. For a failed argument check form is
    // false and the loop below does not start, so a null props is not followed.
    bool form = ok && !props->phead;
    // One unknown property is enough to leave the activation form: ALBUM_ACTIVE with ALBUM_NAME
    // goes to the full handler, which then stores both. ALBUM_ACTIVE by itself, or with
    // NOTIFY_GROUP, stays here.
    for (const yb_prop* p = ok ? props->pprop : nullptr; p && form; p = p->pnext) {
        std::string name = p->propnom ? p->propnom : "";
        if (name == "ALBUM_ACTIVE")
            active = p->propval ? p->propval : "";
        else if (name == "NOTIFY_GROUP")
            notify = p->propval ? p->propval : "";
        else
            form = false;
    }
    // Handed over before the login check, since the full handler does its own and also admits
    // members who are not the owner. Checking here as well could send two answers to one request.
    if (ok && !form) return standin_album_modify_full(t, count, values, types, cert);
    if (!ok) return int_arg_error(t, "ALBUM_MODIFY", "a group, an album, a user and a list");
    int answered = 0;
    uint32_t uid = group_user(t, cert, group, &answered);
    if (!uid) return answered;
    if (uid != user) return refuse(t, kInvalidUser);
    // Catches a list that is empty or holds NOTIFY_GROUP alone: it passes as the activation form
    // but names no new state.
    if (!form || active.empty())
        return refuse(t, "Only the activation form (ALBUM_ACTIVE, NOTIFY_GROUP) is served");
    int64_t owner = album_owner(group, album);
    if (!owner) return refuse(t, "Unknown album");
    if (owner != uid) return refuse(t, "Not the owner");
    // The new state and its notification are committed together, so the group is not notified of a
    // change that was not stored.
    DbTxn txn;
    db_exec("UPDATE albums SET active = ?, updated = ? WHERE id = ?",
            {active, static_cast<int64_t>(time(nullptr)), static_cast<int64_t>(album)});
    // Any other text, like a missing property, means no notification.
    if (notify == "1") {
        db_exec("INSERT INTO album_notifications(album, grp) VALUES(?, ?)",
                {static_cast<int64_t>(album), static_cast<int64_t>(group)});
        // The group is told by e-mail.
        standin_album_notified_add(album, "group", true, false, "");
    }
    if (!txn.commit()) return refuse(t, "State not writable");
    return Answer().i4(TRANS_OK).s("ok").send(t);
}

int album_list_of_subscribers(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    yb_trans_args args{count, values, types};
    uint32_t group = 0, album = 0;
    bool ok = count == 2 && arg_u4(count, values, types, 0, &group) &&
              arg_u4(count, values, types, 1, &album);
    if (!ok) return int_arg_error(t, "ALBUM_LIST_OF_SUBSCRIBERS", "a group and an album");
    int answered = 0;
    // The user id is not needed further: a member of the group may list the subscribers of an
    // album he does not own.
    if (!group_user(t, cert, group, &answered)) return answered;
    if (!album_owner(group, album)) return refuse(t, "Unknown album");
    std::vector<DbRow> rows;
    // The LEFT JOINs keep a subscriber whose account or profile row is missing, so the number of
    // elements equals the number of subscriptions. Profiles are keyed by e-mail, which is why the
    // path leads through users.
    db_exec("SELECT p.pseudo, p.firstname, p.lastname, s.sdate, p.photo, u.login "
            "FROM album_subscribers s LEFT JOIN users u ON u.id = s.user "
            "LEFT JOIN user_profiles p ON p.email = u.email WHERE s.album = ? ORDER BY s.user",
            {static_cast<int64_t>(album)}, &rows);
    StandinList list(yb_list_newlist());
    if (!list) return refuse(t, "Out of memory");
    for (const DbRow& r : rows) {
        PELEM e = yb_list_addelem(list.get(), nullptr);
        if (!e) return refuse(t, "Out of memory");
        // The pseudonym of `user set PSEUDO=`, else the login of `user add LOGIN=`.
        std::string pseudo = db_is_null(r[0]) ? db_as_text(r[5]) : db_as_text(r[0]);
        yb_list_addprop(e, "PSEUDO", pseudo.c_str());
        yb_list_addprop(e, "FIRSTNAME", db_as_text(r[1]).c_str());
        yb_list_addprop(e, "LASTNAME", db_as_text(r[2]).c_str());
        yb_list_addprop(e, "ALBUMMGT_SDATE", db_as_text(r[3]).c_str());
        if (!db_as_text(r[4]).empty()) yb_list_addprop(e, "PHOTO", db_as_text(r[4]).c_str());
    }
    return Answer().i4(TRANS_OK).list(list.get()).s("ok").send(t);
}

// The files of pack replaced by rows; the album's file count and size follow.
bool store_files(int64_t pack, const std::vector<AlbumFileRow>& rows) {
    DbTxn txn;
    if (!txn.ok()) return false;
    db_exec("DELETE FROM album_files WHERE pack = ?", {pack});
    // Starting at 0 is possible because the old rows are already deleted; otherwise the key (pack,
    // seq) would collide. The sequence keeps the order in which the host sent the files.
    int64_t seq = 0;
    for (const AlbumFileRow& r : rows) {
        if (!db_exec("INSERT INTO album_files(pack, seq, filename, dirname, size, mtime, checksum, "
                     "pathname) VALUES(?, ?, ?, ?, ?, ?, ?, ?)",
                     {pack, seq++, r.filename, r.dirname, r.size, r.mtime, r.checksum, r.pathname}))
            return false;
    }
    // The totals cover all packs of the album, not just this one: a pack of 3 files next to
    // another of 5 gives nbfiles 8. The album is found through the pack, as the caller has only
    // the pack id.
    db_exec("UPDATE albums SET nbfiles = (SELECT COUNT(*) FROM album_files f JOIN album_packs p "
            "ON f.pack = p.id WHERE p.album = albums.id), size = (SELECT COALESCE(SUM(f.size), 0) "
            "FROM album_files f JOIN album_packs p ON f.pack = p.id WHERE p.album = albums.id), "
            "updated = ? WHERE id = (SELECT album FROM album_packs WHERE id = ?)",
            {static_cast<int64_t>(time(nullptr)), pack});
    return txn.commit();
}

// The miniature of each row stored on its file; false when a row names no file of the pack.
bool store_photos(int64_t pack, const std::vector<AlbumFileRow>& rows) {
    DbTxn txn;
    if (!txn.ok()) return false;
    for (const AlbumFileRow& r : rows) {
        // A file is recognised by directory and name within the pack, so its list must have been
        // stored before its miniatures. One unknown file returns before the commit, and the
        // miniatures of the rows ahead of it are not kept either.
        if (db_int("SELECT COUNT(*) FROM album_files WHERE pack = ? AND dirname = ? AND "
                   "filename = ?",
                   {pack, r.dirname, r.filename}, 0) == 0)
            return false;
        db_exec("UPDATE album_files SET photo = ?, photo_w = ?, photo_h = ? WHERE pack = ? AND "
                "dirname = ? AND filename = ?",
                {hex_of(r.photo), static_cast<int64_t>(r.photo_w),
                 static_cast<int64_t>(r.photo_h), pack, r.dirname, r.filename});
    }
    return txn.commit();
}

// Mode 1 stores a file list, mode 0 the miniatures for files already listed. The checks run from
// the caller to the pack to the block, and the block is decoded last, when the caller is known to
// own the pack.
int album_update_files(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    yb_trans_args args{count, values, types};
    uint32_t group = 0, pack = 0, mode = 0;
    bool ok = count == 3 && arg_u4(count, values, types, 0, &group) &&
              arg_u4(count, values, types, 1, &pack) && arg_u4(count, values, types, 2, &mode) &&
              mode <= 1;
    const yb_trans_args* block = standin_further_row();
    if (!ok) return int_arg_error(t, "ALBUM_UPDATE_FILES", "a group, a pack and 1 or 0");
    // The host presents its certificate; the request carries its user's login.
    if (!t->user || !t->passwd || !standin_check_user(t->user, t->passwd))
        return refuse(t, kInvalidUser);
    // A valid password is not enough: the host with this certificate must be registered to the
    // same user, so one user's login cannot be combined with another's host.
    if (db_host_setting(cert, "USER") != t->user) return refuse(t, kInvalidUser);
    uint32_t uid = standin_user_id(t->user);
    // Host and user are members separately, in different tables, and both memberships are
    // required.
    if (!group_is_member(group, cert) || !user_in_group(group, uid))
        return refuse(t, kInvalidUser);
    std::vector<DbRow> rows;
    // The join to albums ties the pack to the group of the request. Without it, a member could
    // name a pack of another group by its id.
    db_exec("SELECT p.host FROM album_packs p JOIN albums a ON a.id = p.album "
            "WHERE p.id = ? AND a.grp = ?",
            {static_cast<int64_t>(pack), static_cast<int64_t>(group)}, &rows);
    if (rows.empty()) return refuse(t, "Unknown album pack");
    // The user's other hosts are refused too: a pack lists files on one host, and that host alone
    // can report them.
    if (db_as_int(rows[0][0]) != cert) return refuse(t, "The pack is not this host's");
    std::vector<AlbumFileRow> files;
    std::string why;
    // The null test comes first, and the refusal below makes the same distinction: why has a text
    // only when there was a block to decode.
    if (!block || !album_block_rows(block->count, block->values, block->types,
                                    static_cast<int>(mode), &files, &why))
        return refuse(t, block ? why : "No block");
    bool stored = mode == 1 ? store_files(pack, files) : store_photos(pack, files);
    if (!stored) return refuse(t, mode == 1 ? "State not writable" : "Unknown file");
    // The second value is the number of rows taken from the block, in either mode.
    return Answer()
        .i4(TRANS_OK)
        .i4(static_cast<int32_t>(files.size()))
        .s("ok")
        .send(t);
}

// ---- standin admin -------------------------------------------------------------------------

constexpr int kOk = 0, kFailed = 1, kUsage = 2;

// Prints the reason to stderr and returns the exit status, so a command can end with it in one
// statement. Standard output stays free for ids and listings.
int failed(const std::string& what) {
    fprintf(stderr, "standin admin: %s\n", what.c_str());
    return kFailed;
}

// Status 2 for a malformed command keeps it apart from status 1, a well-formed one that failed.
int usage() {
    fprintf(stderr,
            "usage: standin admin --db FILE\n"
            "  group users GROUP USERID...\n"
            "  filetype add ID TYPENAME POWER EXT...\n"
            "  album add GROUP OWNER NAME=... [ACTIVE= AUTOSYNC= AGROUP= COMMENT= NBFILES= "
            "SIZE= CREATE= UPDATE= PHOTO=@FILE]\n"
            "  album set ID NAME=VALUE...\n"
            "  album subscriber ALBUM USER [SDATE= HOST= ACTIVE= AUTOSYNC= AGROUP= PATH= "
            "TODOWNLOAD=]\n"
            "  album pack ALBUM HOST PATHNAME [PARAM= USERNAME= HOSTNAME=]\n"
            "  album pack ALBUM PATHNAME HOST=N [PARAM=TEXT]\n"
            "  album rights ALBUM USER V R W\n"
            "  album file ALBUM PACK NAME=... DIR=... SIZE=...\n"
            "  album show ID\n");
    return kUsage;
}

// Accepts 1 to 4294967295. Refusing 0 matters to album_pack, which takes a host of 0 to mean that
// none was given.
bool id_of(const std::string& s, int64_t* out) {
    uint32_t v = 0;
    if (!parse_u32(s.c_str(), &v) || v == 0) return false;
    *out = v;
    return true;
}

// For counts, sizes and times, where 0 is valid and 32 bits may not be enough: a size of
// 5000000000 passes here and would fail in id_of.
bool number_of(const std::string& s, int64_t* out) {
    return parse_i64(s.c_str(), out) && *out >= 0;
}

// The bytes of FILE of a PHOTO=@FILE value, in hex; false when unreadable.
bool photo_file(const std::string& value, std::string* hex, std::string* err) {
    // Fewer than two characters means there is no file name after the @.
    if (value.size() < 2 || value[0] != '@') {
        *err = "PHOTO takes @FILE";
        return false;
    }
    std::ifstream in(value.substr(1), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The iterators read the buffer directly and do not set the stream's end flag, so a stream
    // that is neither good nor at its end here is one that failed to open.
    if (!in.good() && !in.eof()) {
        *err = "can't read " + value.substr(1);
        return false;
    }
    // An empty file is refused like an unreadable one, since empty text in the photo column counts
    // as no photo.
    if (bytes.empty()) {
        *err = "can't read " + value.substr(1);
        return false;
    }
    *hex = hex_of(bytes);
    return true;
}

int group_users(const std::vector<std::string>& a) {
    int64_t gid = 0;
    // Words 0 and 1 are the command, 2 the group and 3 onwards the users, so four words name at
    // least one user.
    if (a.size() < 4 || !id_of(a[2], &gid)) return usage();
    DbTxn txn;
    if (!txn.ok()) return failed("database busy");
    if (!db_int("SELECT COUNT(*) FROM groups WHERE id = ?", {gid}, 0))
        return failed("no group " + a[2]);
    // One unknown user returns before the commit, so the users named ahead of him are not added
    // either. Naming an existing member again changes nothing, thanks to OR IGNORE.
    for (size_t i = 3; i < a.size(); ++i) {
        int64_t uid = 0;
        if (!id_of(a[i], &uid)) return usage();
        if (!db_int("SELECT COUNT(*) FROM users WHERE id = ?", {uid}, 0))
            return failed("no user " + a[i]);
        db_exec("INSERT OR IGNORE INTO group_users(grp, user) VALUES(?, ?)", {gid, uid});
    }
    return txn.commit() ? kOk : failed("can't store the members");
}

int filetype_add(const std::vector<std::string>& a) {
    int64_t fid = 0, power = 0;
    // Six words are the shortest form, with one extension. The range of power is checked here
    // because the table itself takes any integer.
    if (a.size() < 6 || a[1] != "add" || !id_of(a[2], &fid) || a[3].empty() ||
        !number_of(a[4], &power) || power > 31)
        return usage();
    DbTxn txn;
    if (!txn.ok()) return failed("database busy");
    db_exec("INSERT OR REPLACE INTO filetypes(id, typename, power) VALUES(?, ?, ?)",
            {fid, a[3], power});
    // The old extensions go first: new ones are numbered from 0 again and would collide with them
    // on (type, seq). With i starting at 5, the first extension gets seq 0.
    db_exec("DELETE FROM filetype_exts WHERE type = ?", {fid});
    for (size_t i = 5; i < a.size(); ++i)
        db_exec("INSERT INTO filetype_exts(type, seq, ext) VALUES(?, ?, ?)",
                {fid, static_cast<int64_t>(i - 5), a[i]});
    return txn.commit() ? kOk : failed("can't store the file type");
}

// Album settings of `album add` and `album set`: the column each sets and whether it is a
// number; PHOTO takes @FILE.
struct AlbumField {
    const char* name;
    const char* column;
    bool number;
};
// A new setting needs a row here and a column in the albums table. The number flag selects the
// check: NBFILES=abc is refused, while a text setting such as ACTIVE is stored as typed. PHOTO is
// also known by name to album_fields, which loads its file.
constexpr AlbumField kAlbumFields[] = {
    {"NAME", "name", false},      {"ACTIVE", "active", false},   {"AUTOSYNC", "autosync", false},
    {"AGROUP", "agroup", false},  {"COMMENT", "comment", false}, {"NBFILES", "nbfiles", true},
    {"SIZE", "size", true},       {"CREATE", "created", true},   {"UPDATE", "updated", true},
    {"PHOTO", "photo", false},
};

// NAME=VALUE arguments from first on into (column, value) pairs.
bool album_fields(const std::vector<std::string>& a, size_t first,
                  std::vector<std::pair<const char*, DbValue>>* out, std::string* err) {
    for (size_t i = first; i < a.size(); ++i) {
        // Splits at the first equals sign, so COMMENT=a=b sets the comment to "a=b". A setting
        // given twice is kept twice and applied in order, so the last one wins.
        size_t eq = a[i].find('=');
        std::string k = eq == std::string::npos ? a[i] : a[i].substr(0, eq);
        std::string v = eq == std::string::npos ? "" : a[i].substr(eq + 1);
        const AlbumField* f = nullptr;
        for (const AlbumField& c : kAlbumFields)
            if (k == c.name) f = &c;
        // A known name without an equals sign is refused as well; NAME= with nothing after it is a
        // setting with an empty value.
        if (!f || eq == std::string::npos) {
            *err = "unknown album setting " + a[i];
            return false;
        }
        int64_t n = 0;
        if (f->number) {
            if (!number_of(v, &n)) {
                *err = k + " takes a whole number";
                return false;
            }
            out->emplace_back(f->column, n);
        } else if (k == "PHOTO") {
            std::string hex;
            if (!photo_file(v, &hex, err)) return false;
            out->emplace_back(f->column, hex);
        } else {
            out->emplace_back(f->column, v);
        }
    }
    return true;
}

// Runs inside the caller's transaction and stops at the first failure. Some columns may be changed
// by then, so the caller must return without committing.
bool apply_album_fields(int64_t album, const std::vector<std::pair<const char*, DbValue>>& set) {
    for (const auto& [column, value] : set) {
        // Column names come from kAlbumFields, never from the command line.
        std::string sql = std::string("UPDATE albums SET ") + column + " = ? WHERE id = ?";
        if (!db_exec(sql.c_str(), {value, album})) return false;
    }
    return true;
}

int album_add(const std::vector<std::string>& a) {
    int64_t gid = 0, owner = 0;
    if (a.size() < 5 || !id_of(a[2], &gid) || !id_of(a[3], &owner)) return usage();
    std::vector<std::pair<const char*, DbValue>> set;
    std::string err;
    // Arguments are parsed, and a photo is read, before the transaction opens: a typing error or a
    // slow file does not hold the writers' lock.
    if (!album_fields(a, 4, &set, &err)) return failed(err);
    bool named = false;
    for (const auto& s : set) named = named || std::string(s.first) == "name";
    if (!named) return failed("an album needs NAME=");
    DbTxn txn;
    if (!txn.ok()) return failed("database busy");
    if (!db_int("SELECT COUNT(*) FROM groups WHERE id = ?", {gid}, 0))
        return failed("no group " + a[2]);
    if (!db_int("SELECT COUNT(*) FROM users WHERE id = ?", {owner}, 0))
        return failed("no user " + a[3]);
    const int64_t now = time(nullptr);
    // The row is inserted with an empty name because the real one follows with the other settings,
    // which need the new id. CREATE= and UPDATE= then overwrite the times set here.
    if (!db_exec("INSERT INTO albums(grp, owner, name, created, updated) VALUES(?, ?, '', ?, ?)",
                 {gid, owner, now, now}))
        return failed("can't add the album");
    int64_t album = db_last_id();
    if (!apply_album_fields(album, set) || !txn.commit()) return failed("can't store the album");
    // Printed after the commit, so a script that reads an id can rely on the album being stored.
    printf("%lld\n", static_cast<long long>(album));
    return kOk;
}

int album_set(const std::vector<std::string>& a) {
    int64_t album = 0;
    if (a.size() < 4 || !id_of(a[2], &album)) return usage();
    std::vector<std::pair<const char*, DbValue>> set;
    std::string err;
    if (!album_fields(a, 3, &set, &err)) return failed(err);
    DbTxn txn;
    if (!txn.ok()) return failed("database busy");
    if (!db_int("SELECT COUNT(*) FROM albums WHERE id = ?", {album}, 0))
        return failed("no album " + a[2]);
    // The && order matters: the commit is reached only when each setting was applied. The updated
    // time does not move unless UPDATE= is given.
    return apply_album_fields(album, set) && txn.commit() ? kOk : failed("can't store the album");
}

int album_subscriber(const std::vector<std::string>& a) {
    int64_t album = 0, uid = 0;
    if (a.size() < 4 || !id_of(a[2], &album) || !id_of(a[3], &uid)) return usage();
    int64_t sdate = time(nullptr);
    DbValue host = nullptr;
    std::string active = "1", autosync = "0";
    std::vector<std::pair<std::string, std::string>> further;
    for (size_t i = 4; i < a.size(); ++i) {
        size_t eq = a[i].find('=');
        std::string k = a[i].substr(0, eq), v = eq == std::string::npos ? "" : a[i].substr(eq + 1);
        int64_t n = 0;
        if (eq == std::string::npos) return usage();
        // A value that fails its check falls through the tests below to the final refusal, so
        // SDATE=x is reported as an unknown setting and the changed sdate is not used.
        if (k == "SDATE" && number_of(v, &sdate)) continue;
        if (k == "HOST" && id_of(v, &n)) {
            host = n;
            continue;
        }
        if (k == "ACTIVE") {
            active = v;
            continue;
        }
        if (k == "AUTOSYNC") {
            autosync = v;
            continue;
        }
        if (k == "AGROUP" || k == "PATH" || k == "TODOWNLOAD") {
            further.emplace_back(k, v);
            continue;
        }
        return failed("unknown subscriber setting " + a[i]);
    }
    DbTxn txn;
    if (!txn.ok()) return failed("database busy");
    if (!db_int("SELECT COUNT(*) FROM albums WHERE id = ?", {album}, 0))
        return failed("no album " + a[2]);
    if (!db_int("SELECT COUNT(*) FROM users WHERE id = ?", {uid}, 0))
        return failed("no user " + a[3]);
    // Replaces the whole row of this album and user: a setting left out of the command returns to
    // its default and does not keep its earlier value. Repeating the command with ACTIVE=0 alone
    // resets autosync to "0" and the host to null.
    if (!db_exec("INSERT OR REPLACE INTO album_subscribers(album, user, sdate, host, active, "
                 "autosync) VALUES(?, ?, ?, ?, ?, ?)",
                 {album, uid, sdate, host, active, autosync}))
        return failed("can't store the subscriber");
    std::string why;
    // These settings are stored after the subscriber's row but under the same transaction, so a
    // refusal here also drops the row just written.
    if (!standin_subscriber_settings(album, uid, further, &why)) return failed(why);
    return txn.commit() ? kOk : failed("can't store the subscriber");
}

// album pack ALBUM HOST PATHNAME [PARAM= USERNAME= HOSTNAME=], or the older form
// album pack ALBUM PATHNAME HOST=N [PARAM=]: prints the pack id. USERNAME and HOSTNAME replace
// the names ALBUM_GETINFO gives for the pack's host.
int album_pack(const std::vector<std::string>& a) {
    int64_t album = 0, host = 0;
    if (a.size() < 5 || !id_of(a[2], &album)) return usage();
    // The host first, unless the fourth word is a setting.
    const bool host_first = a[4].find('=') == std::string::npos || a[4].rfind("/", 0) == 0;
    std::string pathname = host_first ? a[4] : a[3];
    if (host_first && !id_of(a[3], &host)) return usage();
    if (pathname.empty()) return usage();
    // Null means not given. ALBUM_GETINFO then looks the names up from the host's settings, so a
    // plain pack follows later changes of these.
    DbValue param = nullptr, username = nullptr, hostname = nullptr;
    for (size_t i = host_first ? 5 : 4; i < a.size(); ++i) {
        const size_t eq = a[i].find('=');
        const std::string k = a[i].substr(0, eq), v = eq == std::string::npos ? "" : a[i].substr(eq + 1);
        if (eq == std::string::npos) return usage();
        // HOST= belongs to the older form: given after a leading host, or with a bad number, it
        // matches none of the tests below and ends in the usage text.
        if (k == "HOST" && !host_first && id_of(v, &host)) continue;
        if (k == "PARAM") param = v;
        else if (k == "USERNAME") username = v;
        else if (k == "HOSTNAME") hostname = v;
        else return usage();
    }
    // Reached with 0 when the older form came without HOST=.
    if (!host) return usage();
    DbTxn txn;
    if (!txn.ok()) return failed("database busy");
    if (!db_int("SELECT COUNT(*) FROM albums WHERE id = ?", {album}, 0))
        return failed("no album " + a[2]);
    if (!db_exec("INSERT INTO album_packs(album, pathname, host, param, username, hostname) "
                 "VALUES(?, ?, ?, ?, ?, ?)",
                 {album, pathname, host, param, username, hostname}))
        return failed("can't add the pack");
    int64_t pack = db_last_id();
    if (!txn.commit()) return failed("can't store the pack");
    printf("%lld\n", static_cast<long long>(pack));
    return kOk;
}

// Reads without a transaction of its own and prints NAME=value lines, then the rows of the related
// tables. Null columns are left out, so an album without a photo has no PHOTO line.
int album_show(const std::vector<std::string>& a) {
    int64_t album = 0;
    if (a.size() != 3 || !id_of(a[2], &album)) return usage();
    std::vector<DbRow> rows;
    album_rows("id = ?", {album}, &rows);
    if (rows.empty()) return failed("no album " + a[2]);
    for (size_t i = 0; i < std::size(kAlbumProps); ++i)
        if (!db_is_null(rows[0][i]))
            printf("%s=%s\n", kAlbumProps[i], db_as_text(rows[0][i]).c_str());
    // Index 12 is grp, the column of kAlbumColumns that has no entry in kAlbumProps.
    printf("GROUPID=%s\n", db_as_text(rows[0][12]).c_str());
    printf("NOTIFICATIONS=%lld\n",
           static_cast<long long>(
               db_int("SELECT COUNT(*) FROM album_notifications WHERE album = ?", {album}, 0)));
    db_print_query("SUBSCRIBER",
                   "SELECT user, sdate, COALESCE(host, ''), active, autosync FROM album_subscribers "
                   "WHERE album = ? ORDER BY user",
                   {album});
    db_print_query("PACK",
                   "SELECT id, host, pathname, COALESCE(param, '') FROM album_packs WHERE album = ? "
                   "ORDER BY id",
                   {album});
    // The photo's size as WxH, "-" for a file without one.
    db_print_query("FILE",
                   "SELECT f.pack, f.dirname, f.filename, f.size, CASE WHEN f.photo_w IS NULL "
                   "THEN '-' ELSE f.photo_w || 'x' || f.photo_h END FROM album_files f "
                   "JOIN album_packs p ON p.id = f.pack WHERE p.album = ? ORDER BY f.pack, f.seq",
                   {album});
    standin_album_show_rights(album);
    standin_album_show_files(album);
    standin_album_show_subscriptions(album);
    return kOk;
}

}  // namespace

void standin_register_album_transactions(void) {
    // Comes first, so that the tables exist before a handler can be called.
    album_schema();
    standin_add("FILETYPE_LIST_ALL", filetype_list_all);
    standin_add("EXTTYPE_PER_CATEGORYID", exttype_per_categoryid);
    standin_add("ALBUM_LIST", album_list);
    standin_add("ALBUM_REMOVE", album_remove);
    standin_add("ALBUM_MODIFY", album_modify);
    standin_add("ALBUM_CREATE", standin_album_create);
    standin_add("ALBUM_GETINFO", standin_album_getinfo);
    standin_add("ALBUM_LIST_OF_SUBSCRIBERS", album_list_of_subscribers);
    // Registered differently from the others because this request comes from a host and brings a
    // further block, which the handler fetches with standin_further_row.
    standin_add_host_block("ALBUM_UPDATE_FILES", album_update_files);
}

// Gives the handlers for creating, describing and changing albums the same access check as those
// here, since group_user itself is visible in this file alone. A result of 0 obliges the caller to
// return *answered.
uint32_t standin_album_group_user(PTRANS t, uint32_t cert, uint32_t group, int* answered) {
    return group_user(t, cert, group, answered);
}

int standin_album_refuse(PTRANS t, const std::string& text) {
    return refuse(t, text);
}

bool standin_host_of_user(int64_t host, uint32_t uid) {
    // The range is checked before the cast to 32 bits: 4294967297 would otherwise turn into host 1
    // and be judged by that host's owner.
    if (host <= 0 || host > UINT32_MAX) return false;
    const std::string owner = db_host_setting(static_cast<uint32_t>(host), "USER");
    // A host without a user belongs to nobody. The uid passed in must not be 0, as 0 is also what
    // an e-mail without an account yields; callers take it from group_user after testing it.
    return !owner.empty() && standin_user_id(owner.c_str()) == uid;
}

// Tells which settings standin_profile_set accepts, so the two have to be extended together.
// PRIVACY is listed although it has no column in the profile table.
bool standin_profile_field(const std::string& name) {
    return name == "PSEUDO" || name == "FIRSTNAME" || name == "LASTNAME" || name == "PHOTO" ||
           name == "PRIVACY";
}

int standin_profile_set(const std::string& email, const std::string& name,
                        const std::string& value) {
    static const std::map<std::string, const char*> kColumns = {
        {"PSEUDO", "pseudo"}, {"FIRSTNAME", "firstname"}, {"LASTNAME", "lastname"},
        {"PHOTO", "photo"}};
    // Leaves before the column lookup, because privacy is stored elsewhere and would be refused as
    // unknown by the table above.
    if (name == "PRIVACY") return standin_privacy_set(email, value);
    auto it = kColumns.find(name);
    if (it == kColumns.end()) return failed("unknown user setting " + name);
    std::string v = value, err;
    if (name == "PHOTO" && !photo_file(value, &v, &err)) return failed(err);
    // The UPDATE below changes nothing for a user without a profile row, so one is made first. OR
    // IGNORE keeps the fields of an existing row.
    db_exec("INSERT OR IGNORE INTO user_profiles(email) VALUES(?)", {email});
    // The column comes from the fixed table above.
    std::string sql =
        std::string("UPDATE user_profiles SET ") + it->second + " = ? WHERE email = ?";
    return db_exec(sql.c_str(), {v, email}) ? kOk : failed("can't change " + name);
}

// Returns false, with *status untouched, when the command is not one of these, so the caller can
// try others. True means the command was handled, even if it failed; *status then tells how. The
// list must hold at least one word, as a[0] is read without a test.
bool standin_admin_albums(const std::vector<std::string>& a, int* status) {
    // Every command may meet the album tables (user set PHOTO=): they exist from the first.
    album_schema();
    const std::string sub = a.size() >= 2 ? a[1] : "";
    // For group just the users subcommand is taken here; another group command is left to the
    // caller. A bare `album` has an empty sub, matches no branch below and gets the usage text.
    if (!((a[0] == "group" && sub == "users") || a[0] == "filetype" || a[0] == "album"))
        return false;
    if (a[0] == "group")
        *status = group_users(a);
    else if (a[0] == "filetype")
        *status = filetype_add(a);
    else if (sub == "add")
        *status = album_add(a);
    else if (sub == "set")
        *status = album_set(a);
    else if (sub == "subscriber")
        *status = album_subscriber(a);
    else if (sub == "pack")
        *status = album_pack(a);
    else if (sub == "show")
        *status = album_show(a);
    else
        *status = usage();
    return true;
}
